// Projects as a user keeps them, in Chromium against the real backend: one
// made through the folder browser, renamed, its repositories and their
// scripts, deleted with its consequences said; and the settings' language
// and theme taking effect.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

test('a project through the folder browser, its settings and scripts, then deleted', async () => {
  const repo = h.gitRepo('garden');
  const extra = h.gitRepo('tools');
  const page = await h.page('/projects/new');
  await page.getByRole('button', { name: 'Browse folders' }).click();
  await page.getByRole('button', { name: 'code', exact: true }).click();
  await page.getByRole('listitem').filter({ hasText: 'garden' }).getByRole('button', { name: 'Add repository' }).click();
  await page.getByLabel('Name').fill('Garden');
  await page.getByRole('button', { name: 'Create project' }).click();
  await page.getByRole('region', { name: 'Board of Garden' }).waitFor();
  const [project] = await h.api('GET', '/api/projects');
  const [linked] = await h.api('GET', `/api/projects/${project.id}/repositories`);
  assert.equal(linked.path, repo);
  await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Water the plants' });

  await page.getByRole('link', { name: 'Project settings' }).click();
  await page.getByRole('heading', { name: 'Project settings' }).waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the settings');
  await page.getByLabel('Name').fill('Garden beds');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByRole('navigation', { name: 'Projects' }).getByRole('link', { name: 'Garden beds' }).waitFor();

  const scripts = page.getByRole('form', { name: 'Scripts of garden' });
  await scripts.getByLabel('Set-up script').fill('npm ci');
  await scripts.getByLabel('Dev server script').fill('npm run dev');
  await scripts.getByLabel('Files copied into new worktrees (comma-separated)').fill('.env');
  await scripts.getByRole('button', { name: 'Save scripts' }).click();
  await page.getByRole('status').getByText('Saved').first().waitFor();
  const stored = await h.api('GET', `/api/repos/${linked.id}`);
  assert.deepEqual([stored.setup_script, stored.dev_server_script, stored.copy_files], ['npm ci', 'npm run dev', '.env']);

  await page.getByRole('button', { name: '+ Add repository' }).click();
  await page.getByLabel('Path').fill(extra);
  await page.getByRole('button', { name: 'Add repository', exact: true }).last().click();
  await page.getByRole('form', { name: 'Scripts of tools' }).waitFor();
  await page.getByRole('button', { name: 'Remove tools from the project' }).click();
  await page.getByRole('form', { name: 'Scripts of tools' }).waitFor({ state: 'detached' });
  // A folder that is no repository: the API's refusal in its own words.
  await page.getByRole('button', { name: '+ Add repository' }).click();
  await page.getByLabel('Path').fill(h.home);
  await page.getByRole('button', { name: 'Add repository', exact: true }).last().click();
  await page.getByRole('alert').getByText('The specified directory is not a git repository').waitFor();

  await page.getByRole('button', { name: 'Delete project' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete project' });
  await confirm.getByText('Its 1 tasks, their attempts, worktrees and running agents go with it.', { exact: false }).waitFor();
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('heading', { name: 'Welcome to Zelqo' }).waitFor();
  assert.deepEqual(await h.api('GET', '/api/projects'), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the language and the theme of the settings', async () => {
  const project = await h.project('Settings');
  const info = await h.api('GET', '/api/info');
  await h.api('PUT', '/api/config', { ...info.config, language: 'ZH_HANS', theme: 'DARK' });
  try {
    const page = await h.page(`/projects/${project.id}`);
    await page.getByRole('region', { name: '待办', exact: true }).waitFor();
    await page.getByRole('navigation', { name: '项目' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-Hans');
    assert.deepEqual(await seriousViolations(page, '.app'), [], 'the dark board');
    await page.close();
    // A language without a catalog of its own is shown in English.
    await h.api('PUT', '/api/config', { ...info.config, language: 'JA', theme: 'LIGHT' });
    const again = await h.page(`/projects/${project.id}`);
    await again.getByRole('region', { name: 'To do', exact: true }).waitFor();
    assert.equal(await again.evaluate(() => document.documentElement.dataset.theme), 'light');
    await again.close();
  } finally {
    await h.api('PUT', '/api/config', info.config);
  }
});
