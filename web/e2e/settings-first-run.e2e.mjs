// A new user's first run, in Chromium against the real backend over a fresh
// data directory: the disclaimer, the choice about usage data, the machine's
// check with the first agent, then the first project and its board.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness({ firstRun: true });
});
after(async () => {
  await h?.close();
});

test('a fresh data directory goes through the first run to the board', async () => {
  const fresh = (await h.api('GET', '/api/info')).config;
  assert.equal(fresh.onboarding_acknowledged, false);
  // Found by the project set-up the disclaimer starts.
  h.gitRepo('found');

  const page = await h.page('/projects/new');
  await page.waitForURL(/\/onboarding$/);
  await page.getByRole('heading', { name: 'Welcome to Zelqo' }).waitFor();
  assert.deepEqual(await seriousViolations(page), [], 'the disclaimer');
  await page.getByRole('button', { name: 'I understand' }).click();

  await page.getByRole('heading', { name: 'Usage data' }).waitFor();
  await page.getByLabel('Share anonymous usage data').uncheck();
  await page.getByRole('button', { name: 'Continue' }).click();

  await page.getByRole('heading', { name: 'Your machine' }).waitFor();
  await page.getByText(/^Found, version \d/).waitFor();
  await page.getByRole('radio', { name: 'Codex' }).check();
  assert.deepEqual(await seriousViolations(page), [], 'the environment check');
  await page.getByRole('button', { name: 'Continue' }).click();

  await page.getByRole('heading', { name: 'Your first project' }).waitFor();
  await h.log.wait(/Auto-created project 'found'/, 'the project set-up');
  const repo = h.gitRepo('orchard');
  await page.getByRole('button', { name: 'Create a project' }).click();
  await page.waitForURL(/\/projects\/new$/);
  await page.getByLabel('Path').fill(repo);
  await page.getByRole('button', { name: 'Add repository', exact: true }).last().click();
  await page.getByLabel('Name').fill('Orchard');
  await page.getByRole('button', { name: 'Create project' }).click();
  await page.getByRole('region', { name: 'Board of Orchard' }).waitFor();

  const config = (await h.api('GET', '/api/info')).config;
  assert.deepEqual(
    [config.disclaimer_acknowledged, config.onboarding_acknowledged, config.analytics_enabled, config.executor_profile.executor],
    [true, true, false, 'CODEX'],
  );
  assert.ok(config.detected_browser_locale, 'the browser told its language');
  const names = (await h.api('GET', '/api/projects')).map((p) => p.name).sort();
  assert.deepEqual(names, ['Orchard', 'found']);

  // Done once: a reload stays on the board.
  await page.reload();
  await page.getByRole('region', { name: 'Board of Orchard' }).waitFor();
  assert.deepEqual(page.errors, []);
});
