// The settings as a user keeps them, in Chromium against the real backend:
// a setting refused where it is, then saved and seen after a reload; an
// agent variant added, refused while invalid, then used by an attempt; an
// MCP server written into the agent's own file under the temporary home,
// and a model of its own; a theme made and activated; a backup taken and
// restored; the server logs; and the accessibility check of every section
// and dialog.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness, fakeAgentPath } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

test('a setting refused at its field, then saved and seen after a reload', async () => {
  const page = await h.page('/settings');
  const form = page.getByRole('form', { name: 'General' });
  await form.waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the general settings');
  const prefix = form.getByLabel('Branch prefix');
  await prefix.fill('team/wide');
  await form.getByRole('button', { name: 'Save settings' }).click();
  await form.getByRole('alert').getByText('Invalid git branch prefix. Must be a valid git branch name component without slashes.').waitFor();
  assert.equal(await prefix.getAttribute('aria-invalid'), 'true');
  assert.equal((await h.api('GET', '/api/info')).config.git_branch_prefix, 'zelqo', 'nothing saved');

  await prefix.fill('team');
  await form.getByLabel('Colour scheme').selectOption('DARK');
  await form.getByLabel('Share anonymous usage data').uncheck();
  await form.getByRole('button', { name: 'Save settings' }).click();
  await page.getByRole('status').getByText('Settings saved').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark', 'the look follows at once');

  await page.reload();
  await form.getByLabel('Branch prefix').waitFor();
  assert.equal(await form.getByLabel('Branch prefix').inputValue(), 'team');
  assert.equal(await form.getByLabel('Colour scheme').inputValue(), 'DARK');
  assert.equal(await form.getByLabel('Share anonymous usage data').isChecked(), false);
  const saved = (await h.api('GET', '/api/info')).config;
  assert.deepEqual([saved.git_branch_prefix, saved.theme, saved.analytics_enabled], ['team', 'DARK', false]);

  // The language changes the whole interface at once.
  await form.getByLabel('Language', { exact: true }).selectOption('ZH_HANS');
  await form.getByRole('button', { name: 'Save settings' }).click();
  await page.getByRole('heading', { name: '设置' }).waitFor();
  await page.getByRole('navigation', { name: '设置分区' }).getByRole('link', { name: '智能体' }).waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the settings in Chinese');
  await h.api('PUT', '/api/config', { ...saved, theme: 'SYSTEM', language: 'BROWSER' });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a variant added, refused while invalid, then used by an attempt', async () => {
  const scenario = join(h.home, 'scenario.jsonl');
  const session = 'fake-session';
  const lines = [
    { action: 'await_prompt' },
    { action: 'print', json: { type: 'system', subtype: 'init', session_id: session, cwd: '.', tools: [], model: 'claude-fake' } },
    {
      action: 'print',
      json: {
        type: 'assistant',
        message: { id: 'm1', type: 'message', role: 'assistant', model: 'claude-fake', content: [{ type: 'text', text: 'Variant at work.' }] },
        session_id: session,
        uuid: 'u1',
      },
    },
    {
      action: 'print',
      json: { type: 'result', subtype: 'success', is_error: false, duration_ms: 5, result: 'Done.', num_turns: 1, session_id: session },
    },
  ];
  writeFileSync(scenario, lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  const fake = fakeAgentPath();

  const page = await h.page('/settings/agents?agent=CLAUDE_CODE');
  // The whole document as text: what is no profiles document is refused in the API's words.
  const raw = page.getByRole('region', { name: 'Profiles document (JSON)' });
  await raw.getByRole('textbox').fill('{"executors": {"CLAUDE": {}}}');
  await raw.getByRole('button', { name: 'Save document' }).click();
  assert.match(await raw.getByRole('alert').innerText(), /^Invalid executor profiles format: /);
  await raw.getByRole('button', { name: 'Discard changes' }).click();

  const variants = page.getByRole('region', { name: 'Variants of CLAUDE_CODE' });
  await variants.getByLabel('New variant').fill('fake');
  await variants.getByRole('button', { name: 'Add variant' }).click();
  assert.equal(await variants.getByLabel('Variant', { exact: true }).inputValue(), 'FAKE');
  const add = async (name, value) => {
    const form = variants.getByRole('form', { name: 'Add setting' });
    await form.getByLabel('Setting').fill(name);
    await form.getByLabel('Value (JSON or text)').fill(value);
    await form.getByRole('button', { name: 'Add setting' }).click();
  };
  await add('plan', 'sometimes');
  await variants.getByRole('button', { name: 'Save variants' }).click();
  const refusal = await variants.getByRole('alert').innerText();
  assert.match(refusal, /^Invalid executor profiles format: /);
  assert.ok(!JSON.parse((await h.api('GET', '/api/profiles')).content).executors.CLAUDE_CODE.FAKE, 'nothing saved');

  await variants.getByRole('button', { name: 'Remove plan' }).click();
  await add('base_command_override', `'${fake}' --scenario '${scenario}'`);
  await add('approvals', 'true');
  assert.equal(await variants.getByLabel('Value of approvals').isChecked(), true);
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the agents screen');
  await variants.getByRole('button', { name: 'Save variants' }).click();
  await page.getByRole('status').getByText('Agent profiles saved').waitFor();
  const stored = JSON.parse((await h.api('GET', '/api/profiles')).content).executors.CLAUDE_CODE.FAKE;
  assert.deepEqual(stored.CLAUDE_CODE.approvals, true);

  const project = await h.project('Garden');
  const task = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Try the variant' });
  await page.goto(`${h.origin}/projects/${project.id}/tasks/${task.id}`);
  await page.getByRole('complementary', { name: 'Try the variant' }).getByRole('button', { name: 'Start an attempt' }).click();
  const dialog = page.getByRole('dialog', { name: 'Start an attempt' });
  await dialog.getByLabel('Agent').selectOption('CLAUDE_CODE');
  await dialog.getByLabel('Variant').selectOption('FAKE');
  await dialog.getByRole('button', { name: 'Start' }).click();
  await page.getByRole('log', { name: 'Conversation' }).getByText('Variant at work.').waitFor();
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an agent’s MCP server lands in its own file, and a model of its own is added', async () => {
  const page = await h.page('/settings/agents?agent=CLAUDE_CODE');
  const mcp = page.getByRole('region', { name: 'MCP servers of CLAUDE_CODE' });
  const form = mcp.getByRole('form', { name: 'Add MCP server' });
  await form.getByLabel('Server name').fill('notes');
  await form.getByLabel('Server configuration (JSON)').fill('{"command": "npx", "args": ["-y", "notes-mcp"]}');
  // Not JSON: refused before it reaches the file.
  await form.getByLabel('Server configuration (JSON)').fill('{"command": ');
  await form.getByRole('button', { name: 'Add MCP server' }).click();
  await mcp.getByRole('alert').getByText('The configuration is not JSON.').waitFor();
  await form.getByLabel('Server configuration (JSON)').fill('{"command": "npx", "args": ["-y", "notes-mcp"]}');
  await form.getByRole('button', { name: 'Add MCP server' }).click();
  await page.getByRole('status').getByText('Added 1 MCP server(s)').waitFor();
  await mcp.getByText('notes', { exact: true }).waitFor();

  const { mcp_config, config_path } = await h.api('GET', '/api/mcp-config?executor=CLAUDE_CODE');
  assert.ok(config_path.startsWith(h.home), `${config_path} is under the temporary home`);
  let servers = JSON.parse(readFileSync(config_path, 'utf8'));
  for (const key of mcp_config.servers_path) servers = servers[key];
  assert.deepEqual(servers.notes, { command: 'npx', args: ['-y', 'notes-mcp'] });

  await mcp.getByRole('button', { name: 'Remove notes' }).click();
  await mcp.getByText('No MCP servers.').waitFor();

  // Models of the same agent: one of the user's added, a second alike refused, then removed.
  const models = page.getByRole('region', { name: 'Models of CLAUDE_CODE' });
  const addModel = models.getByRole('form', { name: 'Add model' });
  for (let i = 0; i < 2; i++) {
    await addModel.getByLabel('Model id').fill('claude-local');
    await addModel.getByLabel('Shown as').fill('Local Claude');
    await addModel.getByRole('button', { name: 'Add model' }).click();
  }
  await models.getByRole('alert').getByText("Model 'claude-local' already exists for executor 'CLAUDE_CODE'").waitFor();
  const listed = await h.api('GET', '/api/models?executor=CLAUDE_CODE');
  assert.deepEqual(listed.filter((m) => !m.is_builtin).map((m) => m.model_id), ['claude-local']);
  await models.getByRole('button', { name: 'Remove Local Claude' }).click();
  await models.getByText('Local Claude').waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a theme made, customized, activated and deleted', async () => {
  const page = await h.page('/settings/themes');
  await page.getByLabel('Name of the new theme').fill('Forest');
  await page.getByRole('button', { name: 'New theme' }).click();
  const editor = page.getByRole('form', { name: 'Theme Forest' });
  await editor.getByLabel('background', { exact: true }).fill('#f4fbf5');
  await editor.getByLabel('foreground', { exact: true }).fill('#102a18');
  await editor.getByLabel('Text font (one installed on this machine)').fill('DejaVu Serif');
  const png = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64',
  );
  await editor.getByLabel(/Upload a picture/).setInputFiles({ name: 'leaf (1).png', mimeType: 'image/png', buffer: png });
  await editor.getByText('leaf__1_.png').waitFor();
  await editor.getByRole('button', { name: 'Save theme' }).click();
  const card = page.getByRole('listitem', { name: 'Forest' });
  await card.getByText('1 decoration').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the themes screen');

  await card.getByRole('button', { name: 'Activate Forest' }).click();
  await card.getByText('Active', { exact: true }).waitFor();
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--background') === '#f4fbf5');
  // Its picture is drawn in its corner, from the asset the upload stored.
  const picture = page.locator('img[src="/api/theme/assets/leaf__1_.png"][style*="position: fixed"]');
  await page.waitForFunction((img) => img.complete && img.naturalWidth === 1, await picture.elementHandle());
  assert.match(await page.evaluate(() => document.body.style.fontFamily), /^"DejaVu Serif", /);
  const file = await h.api('GET', '/api/theme');
  assert.equal(file.themes.find((t) => t.id === file.active_theme_id)?.name, 'Forest');
  assert.equal(file.themes[0].decorations[0].content, 'leaf__1_.png');

  await card.getByRole('button', { name: 'Delete Forest' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete theme' });
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the delete dialog');
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await card.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--background') === '');
  assert.equal((await h.api('GET', '/api/theme')).active_theme_id, null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a backup taken and restored, with the restart it needs said', async () => {
  const page = await h.page('/settings/operations');
  const backups = page.getByRole('region', { name: 'Database backups' });
  // The copy the first start took stands for this version: deleted, the next one is new.
  for (const old of await h.api('GET', '/api/backup/list')) {
    await backups.getByRole('row').filter({ hasText: old.filename }).getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog', { name: 'Delete backup' }).getByRole('button', { name: 'Delete' }).click();
    await backups.getByText(old.filename, { exact: true }).waitFor({ state: 'detached' });
  }
  await backups.getByText('No backups yet.').waitFor();
  await backups.getByRole('button', { name: 'Back up now' }).click();
  await backups.getByRole('cell', { name: /^db_v.*\.sqlite\.gz$/ }).waitFor();
  const [made] = await h.api('GET', '/api/backup/list');
  const row = backups.getByRole('row').filter({ hasText: made.filename });
  await row.waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the operations screen');

  await row.getByRole('button', { name: 'Restore' }).click();
  const dialog = page.getByRole('dialog', { name: 'Restore backup' });
  await dialog.getByText('Zelqo works on the restored data only after a restart.', { exact: false }).waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the restore dialog');
  await dialog.getByRole('button', { name: 'Restore' }).click();
  await backups.getByRole('status').getByText('Database restored. Please restart the application.', { exact: false }).waitFor();
  assert.deepEqual((await h.api('GET', '/api/backup/list')).map((b) => b.filename), [made.filename], 'the backup stays');

  // The security check and the set-up check answer in place.
  const security = page.getByRole('form', { name: 'Security check' });
  await security.getByLabel('Worktree').fill(join(h.home, 'wt'));
  await security.getByRole('radio', { name: 'File path written' }).check();
  await security.getByLabel('File path written').last().fill('/etc/passwd');
  await security.getByRole('button', { name: 'Check' }).click();
  await security.getByRole('status').getByText("Needs your approval: Path '/etc/passwd' is outside allowed directories").waitFor();
  const crash = page.getByRole('form', { name: 'Report a crash' });
  await crash.getByLabel('What failed').fill('TypeError');
  await crash.getByLabel('Error message').fill('x is undefined');
  await crash.getByRole('button', { name: 'Send report' }).click();
  await crash.getByRole('status').getByText('Report handed over. Thank you.').waitFor();
  await page.getByRole('link', { name: 'Set-up' }).click();
  await page.getByText(/^Found, version \d/).waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the set-up screen');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the server logs by day and over a range', async () => {
  // The backend serves the daily files of the logs folder beside where it runs.
  const logs = join(h.home, '..', 'logs');
  mkdirSync(logs, { recursive: true });
  writeFileSync(join(logs, 'server.log.2026-12-27'), 'first day\n');
  writeFileSync(join(logs, 'server.log.2026-12-28'), 'second day\n');
  const page = await h.page('/settings/operations');
  const region = page.getByRole('region', { name: 'Server logs' });
  const day = region.getByRole('link', { name: 'Log of 2026-12-28' });
  await day.waitFor();
  const one = await page.request.get(h.origin + (await day.getAttribute('href')));
  assert.equal(await one.text(), 'second day\n');
  await region.getByLabel('From').fill('2026-12-27');
  await region.getByLabel('To').fill('2026-12-28');
  const range = await page.request.get(
    h.origin + (await region.getByRole('link', { name: 'Download the days between' }).getAttribute('href')),
  );
  const joined = await range.text();
  assert.ok(joined.indexOf('first day') >= 0 && joined.indexOf('first day') < joined.indexOf('second day'), joined);
  assert.deepEqual(page.errors, []);
  await page.close();
});
