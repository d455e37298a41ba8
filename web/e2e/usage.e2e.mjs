// Token usage as a user reads it, in Chromium against the real backend:
// a price and a budget set, an attempt of the fake agent that reports its
// tokens, its figures in the totals, the chart and the tables, the budget's
// warning on its task; provider quotas from a preset; the AI interaction log
// filtered and a trace opened; the accessibility check of every tab.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import { claudeTurn, fakeClaude, seriousViolations, startHarness } from './harness.mjs';

let h;
let plays;
before(async () => {
  h = await startHarness();
  plays = await fakeClaude(h);
});
after(async () => {
  await h?.close();
});

test('an attempt’s tokens show in the usage charts and tables, with its budget’s warning', async () => {
  const page = await h.page('/usage/costs');
  const prices = page.getByRole('region', { name: 'Model prices' });
  await prices.getByRole('button', { name: 'Add price' }).click();
  let dialog = page.getByRole('dialog', { name: 'Add price' });
  await dialog.getByLabel('Provider').fill('anthropic');
  await dialog.getByLabel('Model').fill('claude-fake');
  await dialog.getByLabel('Input per 1M').fill('3');
  await dialog.getByLabel('Output per 1M').fill('15');
  await dialog.getByRole('button', { name: 'Add price' }).click();
  await prices.getByRole('rowheader', { name: 'claude-fake' }).waitFor();
  await prices.getByRole('button', { name: 'Edit price of claude-fake' }).click();
  dialog = page.getByRole('dialog', { name: 'Edit price of claude-fake' });
  await dialog.getByLabel('Output per 1M').fill('12');
  await dialog.getByRole('button', { name: 'Save price of claude-fake' }).click();
  await prices.getByRole('cell', { name: '$12.00' }).waitFor();

  const budgets = page.getByRole('region', { name: 'Budget policies' });
  await budgets.getByRole('button', { name: 'Add policy' }).click();
  dialog = page.getByRole('dialog', { name: 'Add policy' });
  await dialog.getByLabel('Name').fill('Tight');
  await dialog.getByLabel('Max tokens per task').fill('1000');
  // Above the built-in default policy, which would otherwise decide.
  await dialog.getByLabel('Priority').fill('10');
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the budget dialog');
  await dialog.getByRole('button', { name: 'Add policy' }).click();
  await budgets.getByRole('rowheader', { name: 'Tight' }).waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the prices and budgets tab');

  // An attempt whose agent reports 1200 tokens in and 340 out.
  plays(claudeTurn('Tidied.', { input_tokens: 1200, output_tokens: 340 }));
  const project = await h.project('Shop');
  const [repo] = await h.api('GET', `/api/projects/${project.id}/repositories`);
  const task = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Tidy the build' });
  await h.api('POST', '/api/task-attempts', {
    task_id: task.id,
    executor_profile_id: { executor: 'CLAUDE_CODE', variant: null },
    repos: [{ repo_id: repo.id, target_branch: 'main' }],
  });
  for (let i = 0; !(await h.api('GET', `/api/tokens/records?task_id=${task.id}`)).length; i++) {
    if (i > 300) throw new Error('no token usage was recorded');
    await delay(100);
  }

  await page.getByRole('link', { name: 'Overview' }).click();
  const figures = page.getByRole('definition');
  await figures.filter({ hasText: '1,540' }).first().waitFor();
  const chart = page.getByRole('img', { name: /Tokens per day .* 1,540 in all/ });
  await chart.locator('canvas').first().waitFor();
  const byAgent = page.getByRole('region', { name: 'By agent' });
  assert.match(await byAgent.getByRole('row', { name: /CLAUDE_CODE/ }).innerText(), /1,540\s+1,200\s+340/);
  const byTask = page.getByRole('region', { name: 'By task' });
  const row = byTask.getByRole('row', { name: /Tidy the build/ });
  await row.getByText('Over budget: Task tokens 1540 exceeds budget 1000').waitFor();
  await page.getByRole('region', { name: 'By project' }).getByRole('rowheader', { name: 'Shop' }).waitFor();
  await page.getByRole('region', { name: 'Recent interactions' }).getByRole('cell', { name: 'CLAUDE_CODE' }).waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the overview tab');
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'usage.png'), fullPage: true });

  // Loosened, the budget lets the task go on.
  await page.getByRole('link', { name: 'Prices and budgets' }).click();
  await budgets.getByRole('button', { name: 'Edit policy Tight' }).click();
  dialog = page.getByRole('dialog', { name: 'Edit policy Tight' });
  await dialog.getByLabel('Max tokens per task').fill('100000');
  await dialog.getByRole('button', { name: 'Save policy' }).click();
  await budgets.getByRole('cell', { name: '100,000' }).waitFor();
  await page.getByRole('link', { name: 'Overview' }).click();
  await row.getByText('Within budget').waitFor();

  const scenario = page.getByRole('region', { name: 'Scenario of a prompt' });
  await page.getByRole('link', { name: 'Prices and budgets' }).click();
  await scenario.getByLabel('Prompt').fill('Fix the failing unit test in the parser');
  await scenario.getByRole('button', { name: 'Detect' }).click();
  await scenario.getByRole('status').waitFor();

  await page.getByRole('link', { name: 'Analysis' }).click();
  await page.getByRole('region', { name: 'Weekly report' }).getByText(/Estimated savings/).waitFor();
  await page.getByRole('region', { name: 'Usage analysis' }).getByText('Interactions').first().waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the analysis tab');
  assert.deepEqual(page.errors, []);
});

test('a provider quota made from a preset shows its utilization; agent programs are scanned', async () => {
  const page = await h.page('/usage/quotas');
  await page.getByText('No provider quotas set.').waitFor();
  await page.getByRole('button', { name: 'Add quota' }).click();
  const dialog = page.getByRole('dialog', { name: 'Add quota' });
  await dialog.getByLabel('Start from a plan').selectOption({ label: 'anthropic · Pro ($20/mo)' });
  assert.equal(await dialog.getByLabel('Plan', { exact: true }).inputValue(), 'pro');
  await dialog.getByRole('button', { name: 'Add quota' }).click();
  const quotas = page.getByRole('region', { name: 'Provider quotas' });
  await quotas.getByRole('rowheader', { name: 'anthropic' }).waitFor();
  await page.getByRole('region', { name: 'Utilization' }).getByRole('rowheader', { name: 'anthropic' }).waitFor();

  await quotas.getByRole('checkbox', { name: 'Enable quota of anthropic' }).click();
  await page.waitForFunction(() => document.querySelector('input[aria-label="Enable quota of anthropic"]')?.checked === false, null, { polling: 100 });
  assert.equal((await h.api('GET', '/api/quotas'))[0].enabled, false);

  await page.getByRole('button', { name: 'Scan for agent programs' }).click();
  await page.getByRole('table', { name: 'Agent programs' }).getByRole('rowheader').first().waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the quotas tab');
  assert.deepEqual(page.errors, []);
});

test('the AI interaction log is filtered and a trace shows its steps', async () => {
  await h.api('POST', '/api/ai-logs/batch', [
    { event_category: 'prompt', event_type: 'user_prompt', status: 'ok', trace_id: 'trace-one', input_data: 'Tidy the build' },
    { event_category: 'tool_call', event_type: 'Bash', status: 'ok', duration_ms: 42, trace_id: 'trace-one', input_data: 'make clean' },
    { event_category: 'tool_call', event_type: 'Edit', status: 'error', error_message: 'file is read-only' },
  ]);
  const page = await h.page('/usage/log');
  const log = page.getByRole('table', { name: 'AI interaction log' });
  await log.getByRole('cell', { name: 'user_prompt' }).waitFor();
  await page.getByLabel('Category').selectOption('tool_call');
  await page.getByRole('button', { name: 'Filter' }).click();
  await log.getByRole('cell', { name: 'user_prompt' }).waitFor({ state: 'detached' });
  await log.getByText('file is read-only').waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the log tab');

  await log.getByRole('button', { name: 'trace-one' }).click();
  const steps = page.getByRole('dialog', { name: 'Steps of trace trace-one' });
  const items = steps.getByRole('listitem');
  await items.nth(1).waitFor();
  assert.match(await items.nth(0).innerText(), /prompt\s+user_prompt/);
  assert.match(await items.nth(1).innerText(), /tool_call\s+Bash/);
  await steps.getByText('Input').nth(1).click();
  await steps.getByText('make clean').waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the trace dialog');
  await steps.getByRole('button', { name: 'Close' }).click();

  // Entries from before tomorrow: all of them.
  const tomorrow = new Date(Date.now() + 86_400_000).toISOString().slice(0, 10);
  await page.getByLabel('Entries before').fill(tomorrow);
  await page.getByRole('button', { name: 'Delete older entries' }).click();
  await page.getByRole('dialog', { name: 'Delete older entries' }).getByRole('button', { name: 'Delete' }).click();
  await page.getByText(/\d+ entries deleted/).waitFor();
  await page.getByText('No interactions match.').waitFor();
  assert.deepEqual(page.errors, []);
});
