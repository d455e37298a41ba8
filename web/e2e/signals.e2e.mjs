// Signal monitors as a user runs them, in Chromium against the real backend
// and the project's own skill host: a monitor made with a rule, scanned now
// through the skill tool that watches its source, its events shown with the
// severities the rule gave, scanned again without repeats, triaged, and the
// monitor changed; a work-item integration connected.
import assert from 'node:assert/strict';
import { cpSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

let h;
before(async () => {
  process.env.ZQ_SKILL_HOST_ENTRY = fileURLToPath(new URL('../../packages/skill-host/index.js', import.meta.url));
  h = await startHarness();
  cpSync(fileURLToPath(new URL('./fakes/garden-feed', import.meta.url)), join(h.home, '.zelqo', 'extensions', 'garden-feed'), {
    recursive: true,
  });
  // The backend starts its skill host once it is up: reload when the host runs.
  for (let waited = 0; ; waited += 100) {
    try {
      await h.api('POST', '/api/skills/reload', {});
      break;
    } catch (e) {
      if (!e.message.endsWith('skill host not started') || waited >= 20_000) throw e;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
});
after(async () => {
  await h?.close();
});

test('a signal monitor scanned, its events classified by its rule, then triaged', async () => {
  const project = await h.project('Roses');
  const page = await h.page(`/signals?project=${project.id}`);
  await page.getByText('No monitors in this project yet.').waitFor();
  const form = page.getByRole('form', { name: 'New monitor' });
  await form.getByLabel('Name').fill('Rose bed');
  await form.getByLabel('What it watches', { exact: false }).fill('feed');
  await form.getByLabel('Configuration for the scanning tool (JSON)').fill('{"bed": "roses"}');
  await form.getByRole('button', { name: 'Add a rule' }).click();
  await form.getByLabel('Pattern of rule 1').fill('Aphids');
  await form.getByLabel('Field of rule 1').selectOption('title');
  await form.getByLabel('Severity of rule 1').selectOption('high');
  await form.getByRole('button', { name: 'Create monitor' }).click();
  const monitor = page.getByRole('region', { name: 'Rose bed' });
  await monitor.getByRole('button', { name: 'Scan Rose bed now' }).waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the signal monitors');

  await monitor.getByRole('button', { name: 'Scan Rose bed now' }).click();
  const events = monitor.getByRole('table', { name: 'Events of Rose bed' });
  await events.getByText('Aphids on the roses').waitFor();
  await monitor.getByRole('status', { name: 'Last scan' }).getByText('Last scan finished', { exact: false }).waitFor();
  const rows = async () =>
    (await events.getByRole('row').allTextContents()).slice(1).map((r) => r.replace(/\s+/g, ' ').trim());
  assert.equal((await rows()).length, 2);
  const [stored] = await h.api('GET', `/api/signal-monitors?project_id=${project.id}`);
  const byTitle = Object.fromEntries((await h.api('GET', `/api/signal-events?monitor_id=${stored.id}`)).map((e) => [e.title, e]));
  assert.equal(byTitle['Aphids on the roses'].severity, 'high', 'the rule replaced the suggestion');
  assert.equal(byTitle['Tomatoes ripe'].severity, 'low', 'no rule matched: the suggestion stays');
  assert.ok(stored.last_scan_at && stored.cron_job_id);
  const job = await h.api('GET', `/api/cron/jobs/${stored.cron_job_id}`);
  assert.deepEqual([job.handler_kind, JSON.parse(job.payload_json).monitor_id], ['signal_scanner', stored.id]);
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the events');

  // A second scan finds the same items and adds nothing.
  await monitor.getByRole('button', { name: 'Scan Rose bed now' }).click();
  await monitor.getByRole('button', { name: 'Scan Rose bed now' }).waitFor();
  assert.equal((await h.api('GET', `/api/signal-events?monitor_id=${stored.id}`)).length, 2);
  assert.equal((await rows()).length, 2);

  await events.getByLabel('Status of Aphids on the roses').selectOption('triaged');
  await page.waitForFunction(
    async (id) => {
      const r = await fetch(`/api/signal-events?monitor_id=${id}`).then((x) => x.json());
      return r.data.some((e) => e.title === 'Aphids on the roses' && e.status === 'triaged');
    },
    stored.id,
  );

  const inbox = page.getByRole('list', { name: 'Events of every monitor' });
  await inbox.getByText('Tomatoes ripe').waitFor();
  await inbox.getByText('Aphids on the roses').waitFor({ state: 'detached' });

  await monitor.getByRole('button', { name: 'Edit', exact: true }).click();
  const edit = monitor.getByRole('form', { name: 'Edit Rose bed' });
  await edit.getByLabel('Name').fill('Rose beds');
  await edit.getByLabel('Enabled').uncheck();
  await edit.getByRole('button', { name: 'Save' }).click();
  const renamed = page.getByRole('region', { name: 'Rose beds' });
  await renamed.getByText('off', { exact: true }).waitFor();
  const [changed] = await h.api('GET', `/api/signal-monitors?project_id=${project.id}`);
  assert.deepEqual([changed.name, changed.enabled, JSON.parse(changed.classification_rules_json).rules.length], ['Rose beds', false, 1]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a work-item integration connected, its token never shown back', async () => {
  const page = await h.page('/work-items');
  await page.getByRole('heading', { name: 'Work items', level: 2 }).waitFor();
  await page.getByText('No global integration yet.').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the work items');
  const form = page.getByRole('form', { name: 'Yunxiao DevOps integration' });
  await form.getByLabel('Organization id').fill('org-1');
  await form.getByLabel('Project (space) id').fill('space-1');
  await form.getByLabel('Access token').fill('pt-secret-value');
  await form.getByRole('button', { name: 'Connect' }).click();
  await form.getByRole('button', { name: 'Remove the integration' }).waitFor();
  assert.equal(await form.getByLabel('New access token (empty keeps the stored one)').inputValue(), '');
  const [config] = await h.api('GET', '/api/collab/config');
  assert.deepEqual([config.organization_id, config.space_id, config.project_id], ['org-1', 'space-1', null]);
  assert.ok(!JSON.stringify(config).includes('pt-secret-value'), 'the token is not sent back');
  assert.ok(!(await page.content()).includes('pt-secret-value'));
  await form.getByRole('button', { name: 'Remove the integration' }).click();
  await page.getByRole('dialog', { name: 'Remove the integration' }).getByRole('button', { name: 'Delete' }).click();
  await page.getByText('No global integration yet.').waitFor();
  assert.deepEqual(await h.api('GET', '/api/collab/config'), []);
  await page.close();
});
