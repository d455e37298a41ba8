// An attempt as a user runs it, in Chromium against the real backend with
// the fake agent as a CLAUDE_CODE profile asking before each tool: started
// from the task’s panel over two repositories, each from its own base
// branch (after a refused start), its conversation arriving
// live, one tool approved and one denied with a reason, a follow-up sent,
// the run stopped, and the accessibility check of the attempt screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { renameSync, writeFileSync } from 'node:fs';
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

const session = 'fake-session';
const print = (json) => ({ action: 'print', json });
const assistant = (id, text) =>
  print({
    type: 'assistant',
    message: { id, type: 'message', role: 'assistant', model: 'claude-fake', content: [{ type: 'text', text }] },
    session_id: session,
    uuid: `uuid-${id}`,
  });
const opening = [
  { action: 'await_prompt' },
  print({ type: 'system', subtype: 'init', session_id: session, cwd: '.', tools: ['Bash'], model: 'claude-fake' }),
];
const ask = (n, command) => ({
  action: 'can_use_tool',
  request_id: `req-${n}`,
  tool_name: 'Bash',
  input: { command },
  tool_use_id: `toolu_${n}`,
});
const result = print({
  type: 'result',
  subtype: 'success',
  is_error: false,
  duration_ms: 10,
  result: 'Done.',
  num_turns: 1,
  session_id: session,
});

// The scenario the agent plays next, replaced whole: a running agent may still read the old one.
function plays(file, actions) {
  writeFileSync(`${file}.new`, actions.map((a) => JSON.stringify(a)).join('\n') + '\n');
  renameSync(`${file}.new`, file);
}

test('an attempt started, its tools answered, a follow-up sent and the run stopped', async () => {
  const scenario = join(h.home, 'scenario.jsonl');
  plays(scenario, [
    ...opening,
    assistant('msg-1', 'Looking at **the code**.'),
    ask(1, 'echo hello'),
    print({
      type: 'user',
      message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 'toolu_1', content: 'hello', is_error: false }] },
      session_id: session,
      uuid: 'uuid-user-1',
    }),
    ask(2, 'rm -rf build'),
    assistant('msg-2', 'All done here.'),
    result,
  ]);
  const fake = fakeAgentPath();
  const profiles = JSON.parse((await h.api('GET', '/api/profiles')).content);
  profiles.executors.CLAUDE_CODE.FAKE = {
    CLAUDE_CODE: { base_command_override: `'${fake}' --scenario '${scenario}'`, approvals: true },
  };
  await h.api('PUT', '/api/profiles', profiles);
  const repo = h.gitRepo('shop');
  execFileSync('git', ['branch', 'gone'], { cwd: repo });
  const project = await h.project('Shop', repo);
  // A second repository, with a branch of its own to start from.
  const docs = h.gitRepo('docs');
  execFileSync('git', ['branch', 'drafts'], { cwd: docs });
  await h.api('POST', `/api/projects/${project.id}/repositories`, { display_name: 'Docs', git_repo_path: docs });
  const task = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Tidy the build' });

  const page = await h.page(`/projects/${project.id}/tasks/${task.id}`);
  const panel = page.getByRole('complementary', { name: 'Tidy the build' });
  await panel.getByRole('button', { name: 'Start an attempt' }).click();
  const dialog = page.getByRole('dialog', { name: 'Start an attempt' });
  // A base branch deleted while the dialog was open: the start is refused with the API's reason.
  const base = dialog.getByLabel('Base branch of Shop');
  await base.locator('option', { hasText: 'gone' }).waitFor({ state: 'attached' });
  await base.selectOption('gone');
  execFileSync('git', ['branch', '-D', 'gone'], { cwd: repo });
  await dialog.getByRole('button', { name: 'Start' }).click();
  const refusal = await dialog.getByRole('alert').innerText();
  assert.match(refusal, /gone/);
  await base.selectOption('main');
  await dialog.getByLabel('Base branch of Docs').selectOption('drafts');
  await dialog.getByLabel('Agent').selectOption('CLAUDE_CODE');
  await dialog.getByLabel('Variant').selectOption('FAKE');
  // No agent's program is installed in the test's home: the dialog says so and what to do.
  await dialog.getByRole('status', { name: 'On this machine' }).filter({ hasText: 'Not found on this machine' }).waitFor();
  await dialog.getByRole('button', { name: 'Start' }).click();

  await page.waitForURL(/\/attempts\/[0-9a-f-]+$/);
  await page.getByRole('heading', { name: 'Attempt at “Tidy the build”' }).waitFor();
  const attemptId = page.url().split('/').at(-1);
  const targets = (await h.api('GET', `/api/task-attempts/${attemptId}/repos`)).map((r) => r.target_branch).sort();
  assert.deepEqual(targets, ['drafts', 'main']);
  const log = page.getByRole('log', { name: 'Conversation' });
  await log.locator('strong', { hasText: 'the code' }).waitFor();
  const first = log.getByRole('group', { name: 'Approval of Bash' });
  await log.getByText('echo hello').waitFor();
  await first.getByRole('button', { name: 'Approve' }).click();
  await log.locator('pre', { hasText: 'hello' }).waitFor();

  await log.getByText('rm -rf build').waitFor();
  await log.getByRole('button', { name: 'Deny with a reason' }).click();
  await log.getByLabel('Why Bash is denied').fill('keep the build');
  await log.getByRole('button', { name: 'Deny', exact: true }).click();
  await log.getByText('Denied: keep the build').waitFor();
  await log.getByText('All done here.').waitFor();
  assert.deepEqual(await seriousViolations(page, '.attempt'), [], 'the attempt screen');
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'attempt.png') });

  // The follow-up runs until stopped.
  plays(scenario, [...opening, assistant('msg-3', 'Second turn under way.'), { action: 'hang' }]);
  const box = page.getByLabel('Follow-up message');
  const send = page.getByRole('button', { name: 'Send', exact: true });
  await box.fill('Now the docs, please.');
  // Enabled once the first run ended.
  await send.and(page.locator(':enabled')).waitFor();
  await send.click();
  await log.getByText('Second turn under way.').waitFor();
  await log.getByText('Looking at').waitFor();
  await page.getByRole('button', { name: 'Stop', exact: true }).click();
  await page.getByRole('button', { name: 'Stop', exact: true }).waitFor({ state: 'detached' });

  // The address is bookmarkable: a reload shows the same conversation.
  await page.reload();
  await log.getByText('Second turn under way.').waitFor();
  assert.deepEqual(page.errors, []);
});
