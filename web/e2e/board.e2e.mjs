// The board as a user works it, in Chromium against the real backend: a
// project from a repository on disk, tasks created, edited, moved by pointer
// and keyboard, an image, a tag, a dependency, a second client's changes
// arriving live, a reload, deletion, and the accessibility check.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

// The smallest PNG: one transparent pixel.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
);

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

const column = (page, name) => page.getByRole('region', { name, exact: true });
const card = (scope, title) => scope.getByRole('button', { name: title, exact: true });

async function tasksOf(projectId) {
  return h.api('GET', `/api/tasks?project_id=${projectId}`);
}

test('a project from a repository on disk, then its first task with an image and a tag', async () => {
  const repo = h.gitRepo('shop');
  await h.api('POST', '/api/tags', { tag_name: 'checklist', content: '- [ ] tests pass' });
  const page = await h.page('/');
  await page.getByRole('link', { name: '+ Create project' }).click();
  await page.getByLabel('Name').fill('Shop');
  // The repository from the list of those found nearby.
  await page.getByRole('button', { name: 'shop', exact: true }).click();
  await page.getByRole('button', { name: 'Remove shop from the project' }).waitFor();
  await page.getByRole('button', { name: 'Create project' }).click();

  const board = page.getByRole('region', { name: 'Board of Shop' });
  await board.waitFor();
  for (const name of ['To do', 'In progress', 'In review', 'Done', 'Cancelled']) await column(page, name).waitFor();
  await page.getByRole('navigation', { name: 'Projects' }).getByRole('link', { name: 'Shop' }).waitFor();

  await page.keyboard.press('c');
  const dialog = page.getByRole('dialog', { name: 'Create task' });
  await dialog.getByLabel('Title').fill('Add a checkout page');
  await dialog.getByRole('textbox', { name: 'Description' }).fill('The cart needs a **checkout**.\n');
  await dialog.getByLabel('Insert tag').selectOption({ label: 'checklist' });
  await dialog.locator('input[type=file]').setInputFiles({ name: 'sketch.png', mimeType: 'image/png', buffer: png });
  await page.waitForFunction(() => document.querySelector('dialog[open] textarea')?.value.includes('/api/images/'));
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the task dialog');
  await dialog.getByRole('button', { name: 'Create task' }).click();

  const panel = page.getByRole('complementary', { name: 'Add a checkout page' });
  await panel.waitFor();
  await panel.getByRole('img', { name: 'sketch.png' }).first().waitFor();
  await panel.getByText('tests pass').waitFor();
  await card(column(page, 'To do'), 'Add a checkout page').waitFor();
  const [task] = await tasksOf((await h.api('GET', '/api/projects'))[0].id);
  assert.match(task.description, /checkout\*\*[\s\S]*- \[ \] tests pass[\s\S]*!\[sketch\.png\]\(\/api\/images\//);
  assert.equal((await h.api('GET', `/api/images/task/${task.id}`)).length, 1, 'the image is linked to the task');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('edit, move by pointer and keyboard, depend, follow another client, reload, delete', async () => {
  const project = await h.project('Live');
  const first = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Write the parser' });
  const second = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Ship the release' });
  const page = await h.page(`/projects/${project.id}`);
  const todo = column(page, 'To do');
  await card(todo, 'Write the parser').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the board');

  // Edit through the panel.
  await card(todo, 'Write the parser').click();
  await page.waitForURL(`**/projects/${project.id}/tasks/${first.id}`);
  const panel = page.getByRole('complementary', { name: 'Write the parser' });
  await panel.getByRole('button', { name: 'Edit task' }).click();
  const editor = page.getByRole('dialog', { name: 'Edit task' });
  await editor.getByLabel('Title').fill('Write the JSON parser');
  await editor.getByLabel('Planned date').fill('2027-01-15');
  await editor.getByRole('button', { name: 'Save' }).click();
  await card(todo, 'Write the JSON parser').waitFor();
  await page.getByRole('complementary', { name: 'Write the JSON parser' }).getByText('2027-01-15').waitFor();

  // A dependency: the release waits for the parser.
  await card(todo, 'Ship the release').click();
  const releasePanel = page.getByRole('complementary', { name: 'Ship the release' });
  await releasePanel.getByLabel('Add a task this one waits for').selectOption({ label: 'Write the JSON parser' });
  await releasePanel.getByRole('button', { name: '+' }).click();
  await releasePanel.getByRole('link', { name: 'Write the JSON parser' }).waitFor();
  await card(todo, 'Ship the release').getByText('Blocked by 1').waitFor();
  // The other way round would be a cycle, refused before it is made.
  await card(todo, 'Write the JSON parser').click();
  const parserPanel = page.getByRole('complementary', { name: 'Write the JSON parser' });
  await parserPanel.getByLabel('Add a task this one waits for').selectOption({ label: 'Ship the release' });
  await parserPanel.getByRole('button', { name: '+' }).click();
  await page.getByRole('alert').filter({ hasText: 'cycle' }).waitFor();
  await parserPanel.getByRole('button', { name: 'Close panel' }).click();

  // Drag with the pointer into In progress.
  const from = await card(todo, 'Write the JSON parser').boundingBox();
  const to = await column(page, 'In progress').boundingBox();
  // The card moves at once; the task's new status is saved after.
  const saved = page.waitForResponse((r) => r.url().endsWith(`/api/tasks/${first.id}`) && r.request().method() === 'PUT');
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 20, from.y + from.height / 2, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + 80, { steps: 8 });
  await page.mouse.up();
  await card(column(page, 'In progress'), 'Write the JSON parser').waitFor();
  await saved;
  assert.equal((await h.api('GET', `/api/tasks/${first.id}`)).status, 'inprogress');

  // With the keyboard: space picks up, two steps right, space drops; each
  // step once the screen reader's announcement says the last one was taken.
  const release = card(todo, 'Ship the release');
  const said = (text) => page.locator('[aria-live]').getByText(text, { exact: true }).waitFor({ state: 'attached' });
  await release.focus();
  await page.keyboard.press('Space');
  await said('“Ship the release” is over To do.');
  await page.keyboard.press('ArrowRight');
  await said('“Ship the release” is over In progress.');
  await page.keyboard.press('ArrowRight');
  await said('“Ship the release” is over In review.');
  const dropped = page.waitForResponse((r) => r.url().endsWith(`/api/tasks/${second.id}`) && r.request().method() === 'PUT');
  await page.keyboard.press('Space');
  await card(column(page, 'In review'), 'Ship the release').waitFor();
  await dropped;
  assert.equal((await h.api('GET', `/api/tasks/${second.id}`)).status, 'inreview');

  // Another client's changes arrive without a reload.
  const third = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Made by an agent' });
  await card(todo, 'Made by an agent').waitFor();
  await h.api('PUT', `/api/tasks/${third.id}`, { title: 'Renamed by an agent', status: 'done' });
  await card(column(page, 'Done'), 'Renamed by an agent').waitFor();

  // A reload shows the same board.
  await page.reload();
  await card(column(page, 'In progress'), 'Write the JSON parser').waitFor();
  await card(column(page, 'In review'), 'Ship the release').getByText('Blocked by 1').waitFor();
  await card(column(page, 'Done'), 'Renamed by an agent').waitFor();

  // Delete, after saying what goes with it.
  await card(column(page, 'Done'), 'Renamed by an agent').click();
  await page.getByRole('complementary', { name: 'Renamed by an agent' }).getByRole('button', { name: 'Delete task' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete task' });
  await confirm.getByText('Its attempts, their worktrees and processes go with it.', { exact: false }).waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the confirmation');
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await card(column(page, 'Done'), 'Renamed by an agent').waitFor({ state: 'detached' });
  assert.equal((await tasksOf(project.id)).length, 2);
  assert.deepEqual(page.errors, []);
  await page.close();
});
