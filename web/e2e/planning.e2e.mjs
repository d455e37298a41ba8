// Scheduling and execution plans as a user works with them, in Chromium
// against the real backend: a scheduled job created, paused and run by hand
// with its run log; a plan built with three nodes, a dependency refused as a
// cycle, its diagram drawn, its execution started and followed live as its
// nodes move; and the accessibility check of each screen.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

let h;
let project;
before(async () => {
  h = await startHarness();
  project = await h.project('Shop');
});
after(async () => {
  await h?.close();
});

test('a scheduled job is created, paused and run by hand', async () => {
  // A plan not yet executing: its scheduler's run ends "ok", skipping it.
  const idle = await h.api('POST', '/api/execution-plans', { project_id: project.id, title: 'Idle plan' });
  const page = await h.page('/schedules');
  await page.getByRole('heading', { name: 'Scheduled jobs' }).waitFor();
  await page.getByRole('button', { name: 'Add job' }).click();
  const dialog = page.getByRole('dialog', { name: 'New scheduled job' });
  await dialog.getByLabel('Name').fill('Idle plan check');
  await dialog.getByLabel('Does').selectOption('plan_scheduler');
  await dialog.getByRole('textbox', { name: 'Seconds' }).fill('0');
  await dialog.getByLabel('Payload (JSON)').fill(JSON.stringify({ plan_id: idle.id }));
  await dialog.getByRole('button', { name: 'Add job' }).click();
  assert.match(await dialog.getByRole('alert').innerText(), /positive number of seconds/);
  await dialog.getByRole('textbox', { name: 'Seconds' }).fill('86400');
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the new-job dialog');
  await dialog.getByRole('button', { name: 'Add job' }).click();

  const row = page.getByRole('row', { name: /Idle plan check/ });
  await row.getByText('every 86400 s').waitFor();
  await row.getByText('Active').waitFor();
  await row.getByRole('button', { name: 'Pause Idle plan check' }).click();
  await row.getByText('Paused').waitFor();

  // A paused job still runs when asked to; its log shows how it ended.
  await row.getByRole('button', { name: 'Run now: Idle plan check' }).click();
  const logs = page.getByRole('list', { name: 'Run log of Idle plan check' });
  await logs.getByText('OK').waitFor();
  await logs.getByText(/Plan phase is 'specify'/).waitFor();
  assert.equal((await h.api('GET', '/api/cron/jobs')).find((j) => j.name === 'Idle plan check').enabled, false);

  await row.getByRole('button', { name: 'Edit Idle plan check' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit Idle plan check' });
  await edit.getByRole('textbox', { name: 'Seconds' }).fill('600');
  await edit.getByRole('button', { name: 'Save job' }).click();
  await row.getByText('every 600 s').waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the schedules screen');
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'schedules.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
});

test('a planned, recurring task is listed with its schedule', async () => {
  const when = new Date(Date.now() + 7 * 86_400_000).toISOString();
  await h.api('POST', '/api/tasks', {
    project_id: project.id,
    title: 'Rotate the logs',
    planned_time: when,
    recurrence_rule: JSON.stringify({ type: 'weekly' }),
  });
  await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Unplanned work' });
  const page = await h.page('/schedules');
  const table = page.getByRole('table', { name: 'Planned and recurring tasks' });
  const row = table.getByRole('row', { name: /Rotate the logs/ });
  await row.getByRole('cell', { name: 'Shop' }).waitFor();
  await row.getByText('{"type":"weekly"}').waitFor();
  assert.equal(await table.getByRole('row', { name: /Unplanned work/ }).count(), 0);
  await row.getByRole('link', { name: 'Rotate the logs' }).click();
  await page.waitForURL(/\/projects\/[0-9a-f-]+\/tasks\/[0-9a-f-]+$/);
  assert.deepEqual(page.errors, []);
});

test('a plan is built, a cycle refused, its diagram drawn, and its execution followed', async () => {
  const page = await h.page('/plans');
  await page.getByLabel('Title').fill('Launch');
  await page.getByLabel('Description').first().fill('Get the shop live');
  assert.deepEqual(await seriousViolations(page), [], 'the plans screen');
  await page.getByRole('button', { name: 'Create plan' }).click();
  await page.getByRole('heading', { name: 'Launch', level: 1 }).waitFor();

  const nodes = page.getByRole('region', { name: 'Nodes' });
  for (const title of ['Design', 'Build', 'Ship']) {
    await nodes.getByLabel('Title').fill(title);
    await nodes.getByRole('button', { name: 'Add node' }).click();
    await nodes.getByRole('rowheader', { name: title }).waitFor();
  }
  const edges = page.getByRole('region', { name: 'Dependencies' });
  const link = async (from, to) => {
    await edges.getByLabel('First').selectOption({ label: from });
    await edges.getByLabel('Then').selectOption({ label: to });
    await edges.getByRole('button', { name: 'Add dependency' }).click();
  };
  await link('Design', 'Build');
  await edges.getByRole('listitem').filter({ hasText: 'Design' }).waitFor();
  await link('Build', 'Ship');
  await edges.getByRole('button', { name: 'Delete dependency Build → Ship' }).waitFor();
  await link('Ship', 'Design');
  await edges.getByRole('alert').getByText('Adding this edge would create a cycle').waitFor();
  assert.equal(await edges.getByRole('listitem').count(), 2);

  // A node renamed and the plan retitled.
  await nodes.getByRole('button', { name: 'Edit node Ship' }).click();
  const node = page.getByRole('dialog', { name: 'Edit node Ship' });
  await node.getByLabel('Title').fill('Ship it');
  await node.getByRole('button', { name: 'Save node' }).click();
  await nodes.getByRole('rowheader', { name: 'Ship it' }).waitFor();
  await edges.getByRole('button', { name: 'Delete dependency Build → Ship it' }).waitFor();

  // The diagram, drawn from the API's Mermaid text, names every node.
  const diagram = page.getByRole('img', { name: 'Diagram of Launch' });
  await diagram.locator('svg').waitFor();
  for (const title of ['Design', 'Build', 'Ship it']) await diagram.locator('svg').getByText(title).first().waitFor();
  await page.getByRole('button', { name: 'Mind map' }).click();
  await diagram.locator('svg').getByText('Launch').first().waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the plan screen');

  // Started: the scheduler moves the first node at once, the next as soon as the first is done.
  await page.getByLabel('Check every (seconds)').fill('1');
  await page.getByRole('button', { name: 'Start execution' }).click();
  await page.getByRole('status').getByText('Following the execution live').waitFor();
  const status = (title) => nodes.getByLabel(`Status of ${title}`);
  const becomes = (title, value) =>
    page.waitForFunction(([t, v]) => document.querySelector(`select[aria-label="Status of ${t}"]`)?.value === v, [title, value], { polling: 100 });
  await becomes('Design', 'in_progress');
  assert.equal(await status('Build').inputValue(), 'pending');
  await status('Design').selectOption('completed');
  await becomes('Build', 'in_progress');
  assert.equal(await status('Ship it').inputValue(), 'pending');
  await page.getByRole('region', { name: 'Scheduler runs' }).getByText('OK').first().waitFor();
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'plan.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
});

test('an SDD tree is imported as a plan that executes', async () => {
  const page = await h.page('/plans');
  const form = page.getByRole('form', { name: 'Import an SDD tree' });
  const tree = form.getByLabel('SDD tree (JSON)');
  await tree.fill('{"title": ');
  await form.getByRole('button', { name: 'Import' }).click();
  await form.getByRole('alert').getByText('The SDD tree must be JSON.').waitFor();
  await tree.fill(
    JSON.stringify({
      title: 'Checkout',
      description: 'Card payments',
      nodes: [
        { id: 'spec', title: 'Payment spec', node_type: 'spec', children: [{ id: 'api', title: 'Payment API', node_type: 'task' }] },
        { id: 'ui', title: 'Payment form', node_type: 'task' },
      ],
      edges: [{ from: 'api', to: 'ui', type: 'blocks' }],
    }),
  );
  await form.getByRole('button', { name: 'Import' }).click();
  await page.getByRole('heading', { name: 'Checkout', level: 1 }).waitFor();
  const nodes = page.getByRole('region', { name: 'Nodes' });
  for (const title of ['Payment spec', 'Payment API', 'Payment form']) await nodes.getByRole('rowheader', { name: title }).waitFor();
  await nodes.getByRole('row', { name: /Payment API/ }).getByRole('cell', { name: 'Payment spec' }).waitFor();
  await page.getByRole('region', { name: 'Dependencies' }).getByRole('button', { name: 'Delete dependency Payment API → Payment form' }).waitFor();
  await page.getByText('Executing', { exact: true }).first().waitFor();
  assert.deepEqual(page.errors, []);
});
