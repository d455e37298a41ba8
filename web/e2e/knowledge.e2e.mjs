// Memory and the code index as a user works them, in Chromium against the
// real backend: an entry kept, found by its words, changed and deleted; a
// full scan followed, paused, resumed and cancelled; a PageIndex built with
// its progress shown, then searched. The summaries come
// from a stand-in coding agent installed as "claude" on the backend's PATH.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness } from './harness.mjs';

const fakes = mkdtempSync(join(tmpdir(), 'zq-knowledge-fakes-'));
const gate = join(fakes, 'let-the-build-finish');
let h;
before(async () => {
  const bin = join(fakes, 'bin');
  mkdirSync(bin);
  const agent = fileURLToPath(new URL('./fakes/summary-agent.mjs', import.meta.url));
  writeFileSync(join(bin, 'claude'), `#!/bin/sh\nexec '${process.execPath}' '${agent}' "$@"\n`);
  chmodSync(join(bin, 'claude'), 0o755);
  // The backend inherits these; only the summary program comes from the test.
  process.env.PATH = `${bin}:${process.env.PATH}`;
  process.env.FAKE_SUMMARY_GATE = gate;
  delete process.env.ZELQO_LLM_AGENT;
  h = await startHarness();
});
after(async () => {
  await h?.close();
  rmSync(fakes, { recursive: true, force: true });
});

test('a memory entry kept, found by its words, changed and deleted', async () => {
  const project = await h.project('Garden');
  const page = await h.page(`/memory?project=${project.id}`);
  await page.getByRole('heading', { name: 'Memory', exact: true }).waitFor();
  const form = page.getByRole('form', { name: 'New entry' });
  await form.getByLabel('Title').fill('Watering');
  await form.getByLabel('Category').selectOption('decision');
  await form.getByLabel('Text').fill('Water the tomatoes every morning before nine.');
  await form.getByRole('button', { name: 'Keep in memory' }).click();
  const entries = page.getByRole('list', { name: 'Memory entries' });
  await entries.getByText('Water the tomatoes every morning before nine.').waitFor();
  const stored = await h.api('GET', `/api/memory/unified/entries?scope=project&project_id=${project.id}`);
  assert.deepEqual(stored.map((e) => [e.title, e.category, e.scope]), [['Watering', 'decision', 'project']]);

  // Found by a word of it, and only in its own project's memory.
  const search = page.getByRole('search', { name: 'Search memory' });
  await search.getByLabel('Words to find').fill('tomatoes');
  await search.getByRole('button', { name: 'Search', exact: true }).click();
  const hits = page.getByRole('list', { name: 'Search results' });
  await hits.getByText('Watering').waitFor();
  await hits.getByText('by words').waitFor();
  await search.getByLabel('Words to find').fill('cucumbers');
  await search.getByRole('button', { name: 'Search', exact: true }).click();
  await page.getByText('Nothing found.').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the memory screen');

  await entries.getByRole('button', { name: 'Edit Watering' }).click();
  const edit = page.getByRole('form', { name: 'Edit the entry' });
  await edit.getByLabel('Text').fill('Water the tomatoes every evening.');
  await edit.getByRole('button', { name: 'Save' }).click();
  await entries.getByText('Water the tomatoes every evening.').waitFor();
  const [changed] = await h.api('GET', `/api/memory/unified/entries?scope=project&project_id=${project.id}`);
  assert.equal(changed.text, 'Water the tomatoes every evening.');

  await entries.getByRole('button', { name: 'Delete Watering' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete the memory entry' });
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the delete dialog');
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await page.getByText('No entries kept here yet.').waitFor();
  assert.deepEqual(await h.api('GET', `/api/memory/unified/entries?scope=project&project_id=${project.id}`), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a full scan followed as it runs, paused, resumed and cancelled', async () => {
  // The scan's summaries wait on the held-back summary program: it stays running.
  const repo = h.gitRepo('hedges');
  const project = await h.project('Hedges', repo);
  const page = await h.page(`/memory?project=${project.id}`);
  const scan = page.getByRole('region', { name: 'Full scan' });
  await scan.getByText('No scan is running for this project.').waitFor();
  await scan.getByRole('button', { name: 'Start a full scan' }).click();
  await scan.getByText('Scan running', { exact: false }).waitFor();
  await scan.getByRole('progressbar', { name: 'Scan progress' }).waitFor();
  await scan.getByRole('button', { name: 'Pause' }).click();
  await scan.getByText('Scan paused', { exact: false }).waitFor();
  await scan.getByRole('button', { name: 'Resume' }).click();
  await scan.getByText('Scan running', { exact: false }).waitFor();
  await scan.getByRole('button', { name: 'Cancel the scan' }).click();
  await scan.getByText('Scan cancelled', { exact: false }).waitFor();
  await scan.getByRole('button', { name: 'Start a full scan' }).waitFor();
  assert.equal(await h.api('GET', `/api/memory/scan-sessions/active?project_id=${project.id}`), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a PageIndex built with its progress shown, then searched', async () => {
  const repo = h.gitRepo('orchard');
  await h.project('Orchard', repo);
  const page = await h.page(`/code-index?repo=${encodeURIComponent(repo)}`);
  await page.getByRole('heading', { name: 'PageIndex' }).waitFor();
  await page.getByRole('button', { name: 'Build the index' }).click();
  // The summary program is held back: the build shows itself under way.
  const progress = page.getByRole('status', { name: 'Index build' });
  await progress.getByText('Building…').waitFor();
  await progress.getByRole('progressbar', { name: 'Build progress' }).waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the code index while building');
  writeFileSync(gate, '');
  await progress.getByText('Index built.').waitFor();

  const search = page.getByRole('search', { name: 'Search the code index' });
  await search.getByLabel('Question about the code').fill('Where does the program start?');
  await search.getByRole('button', { name: 'Search', exact: true }).click();
  const results = page.getByRole('region', { name: 'Code index results' });
  await results.getByText('src/main.c', { exact: false }).first().waitFor();
  assert.deepEqual(page.errors, []);
  await page.close();
});
