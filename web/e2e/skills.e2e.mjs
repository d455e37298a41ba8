// Skills as a user manages them, in Chromium against the real backend and
// the project's own skill host: a plugin loaded, its account token entered
// and never shown back, its stored values, its page in its sandboxed frame
// reaching its own storage but none of the API's routes, then published; a
// workspace's own plugins loading only once their directory is allowed; the
// marketplace refusing a catalog that is not served over https.
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

const plugin = fileURLToPath(new URL('./fakes/garden-notes', import.meta.url));
let h;
before(async () => {
  process.env.ZQ_SKILL_HOST_ENTRY = fileURLToPath(new URL('../../packages/skill-host/index.js', import.meta.url));
  h = await startHarness();
  cpSync(plugin, join(h.home, '.zelqo', 'extensions', 'garden-notes'), { recursive: true });
});
after(async () => {
  await h?.close();
});

test('a plugin loaded, its token kept secret, its page framed away from the API', async () => {
  const page = await h.page('/skills');
  await page.getByRole('heading', { name: 'Skills', exact: true }).waitFor();
  await page.getByRole('button', { name: 'Reload plugins' }).click();
  const installed = page.getByRole('list', { name: 'Installed skills' });
  await installed.getByRole('link', { name: 'Garden notes' }).waitFor();
  await installed.getByText('Tools: garden_note').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the skills screen');
  await installed.getByRole('link', { name: 'Garden notes' }).click();
  await page.getByRole('heading', { name: 'Garden notes', level: 2 }).waitFor();

  // An account's token goes in and is never shown again.
  const secret = 'secret-token-value';
  const add = page.getByRole('form', { name: 'Add an account' });
  await add.getByLabel('Account id').fill('main');
  await add.getByLabel('Token').fill(secret);
  await add.getByRole('button', { name: 'Save account' }).click();
  const accounts = page.getByRole('list', { name: 'Accounts' });
  await accounts.getByText('Token stored').waitFor();
  assert.equal(await add.getByLabel('Token').inputValue(), '');
  assert.ok(!(await page.content()).includes(secret), 'the token is not on the page');

  const store = page.getByRole('form', { name: 'Store a value' });
  await store.getByLabel('Key').fill('greeting');
  await store.getByLabel('Value').fill('hello from the beds');
  await store.getByRole('button', { name: 'Store' }).click();
  await page.getByRole('list', { name: 'Stored values' }).getByText('greeting').waitFor();

  const frame = page.frameLocator('iframe[title="Page of Garden notes"]');
  await frame.getByRole('heading', { name: 'Garden notes' }).waitFor();
  await frame.getByRole('button', { name: 'Probe' }).click();
  const probes = frame.getByRole('list', { name: 'Probes' });
  await probes.getByText('done: yes').waitFor();
  const answers = await probes.getByRole('listitem').allTextContents();
  assert.deepEqual(answers, [
    'own storage: hello from the beds',
    'info: refused',
    'token: refused',
    'credentials: refused',
    'parent: refused',
    'done: yes',
  ]);
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the skill screen');

  await page.getByText('Its files').click();
  await page.getByText('zelqo.plugin.json').waitFor();
  await page.getByText('Personalization of its panel').click();
  const personal = page.getByRole('form', { name: 'Personalization of its panel' });
  await personal.getByLabel('Custom CSS').fill('h1 { color: green; }');
  await personal.getByRole('button', { name: 'Save personalization' }).click();
  await personal.getByRole('button', { name: 'Reset to the skill’s own' }).waitFor();
  assert.equal((await h.api('GET', '/api/skills/garden-notes/personalization')).custom_css, 'h1 { color: green; }');

  // Published: a draft described, then submitted for review.
  const publishing = page.getByRole('region', { name: 'Publishing' });
  await publishing.getByRole('button', { name: 'Start a publication' }).click();
  const draft = publishing.getByRole('form', { name: 'What the marketplace shows' });
  await draft.getByLabel('Description').fill('Notes for every bed of the garden.');
  await draft.getByLabel('Tags (comma-separated)').fill('garden, notes');
  await draft.getByRole('button', { name: 'Save the draft' }).click();
  await page.getByRole('status').getByText('Saved').first().waitFor();
  await publishing.getByRole('button', { name: 'Submit for review' }).click();
  await publishing.getByText('Publication: submitted').waitFor();
  const publication = await h.api('GET', '/api/publishing/skill/garden-notes');
  assert.deepEqual([publication.description, JSON.parse(publication.tags)], ['Notes for every bed of the garden.', ['garden', 'notes']]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a workspace's plugins load only once its directory is allowed", async () => {
  const repo = h.gitRepo('beds');
  await h.project('Beds', repo);
  const own = join(repo, '.zelqo', 'extensions', 'bed-planner');
  mkdirSync(own, { recursive: true });
  cpSync(join(plugin, 'index.js'), join(own, 'index.js'));
  writeFileSync(join(own, 'zelqo.plugin.json'), JSON.stringify({ id: 'bed-planner', name: 'Bed planner', version: '0.1.0' }));

  const page = await h.page('/skills');
  const consent = page.getByRole('region', { name: 'Workspace plugins' });
  await consent.getByLabel('Directory').selectOption(repo);
  await consent.getByRole('button', { name: 'Refuse its plugins' }).click();
  await page.getByRole('list', { name: 'Loading diagnostics' }).getByText('have not been allowed', { exact: false }).waitFor();
  const installed = page.getByRole('list', { name: 'Installed skills' });
  assert.equal(await installed.getByRole('link', { name: 'Bed planner' }).count(), 0);

  await consent.getByRole('list', { name: 'Workspace plugins' }).getByRole('button', { name: 'Allow its plugins' }).click();
  await installed.getByRole('link', { name: 'Bed planner' }).waitFor();
  const [stored] = await h.api('GET', '/api/skills/workspace-consent');
  assert.equal(stored.allowed, true);
  await page.close();
});

test('the marketplace refuses a catalog that is not served over https', async () => {
  const page = await h.page('/marketplace');
  await page.getByRole('heading', { name: 'Marketplace' }).waitFor();
  await page.getByText('The catalog is empty here: sync it first.').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the marketplace');
  const sync = page.getByRole('form', { name: 'Sync the catalog' });
  await sync.getByLabel('Catalog address (optional)').fill('http://192.0.2.1/catalog.json');
  await sync.getByRole('button', { name: 'Sync the catalog' }).click();
  await page.getByRole('alert').getByText('catalog address must use https').waitFor();
  assert.deepEqual(await h.api('GET', '/api/marketplace/installed'), []);
  await page.close();
});

test('the MCP servers screen and the create-skill dialog', async () => {
  const page = await h.page('/mcp');
  await page.getByRole('heading', { name: 'MCP servers', level: 2 }).waitFor();
  await page.getByText('No servers here: sync the registry first.').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the MCP servers');
  const sync = page.getByRole('form', { name: 'Sync the registry' });
  await sync.getByLabel('Registry address (optional)').fill('http://192.0.2.1/registry.json');
  await sync.getByRole('button', { name: 'Sync the registry' }).click();
  await page.getByRole('alert').waitFor();

  await page.goto(`${h.origin}/skills`);
  await page.getByRole('button', { name: 'Create a skill' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create a skill' });
  await dialog.getByLabel('Skill id').waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the create-skill dialog');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
  await page.close();
});
