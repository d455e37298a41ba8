// Talking to an agent as a user does, in Chromium against the real backend
// with the fake agent as a CLAUDE_CODE profile that asks before each tool:
// every kind of entry arriving live, a plan answered, a follow-up made from a
// slash command with an image attached, a message queued behind a waiting
// tool and sent when the run ends, the task's move to review and back, the
// runs and their raw output, the draft kept across a reload, a run stopped,
// a review interrupted by a message sent at once, and the accessibility
// check of the screen.
import assert from 'node:assert/strict';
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
const message = (id, content, extra = {}) =>
  print({
    type: 'assistant',
    message: { id, type: 'message', role: 'assistant', model: 'claude-fake', content },
    session_id: session,
    uuid: `uuid-${id}`,
    ...extra,
  });
const toolResult = (id, content, isError = false) =>
  print({
    type: 'user',
    message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: id, content, is_error: isError }] },
    session_id: session,
    uuid: `uuid-result-${id}`,
  });
const opening = [
  { action: 'answer_initialize', commands: [{ name: 'compact', description: 'Summarize the conversation' }, { name: 'review' }] },
  { action: 'await_prompt' },
  print({ type: 'system', subtype: 'init', session_id: session, cwd: '.', tools: ['Bash'], model: 'claude-fake' }),
];
const ask = (n, tool, input) => ({ action: 'can_use_tool', request_id: `req-${n}`, tool_name: tool, input, tool_use_id: `toolu_${n}` });
const result = print({ type: 'result', subtype: 'success', is_error: false, duration_ms: 10, result: 'Done.', num_turns: 1, session_id: session });
const longOutput = Array.from({ length: 60 }, (_, i) => `line ${i + 1}`).join('\n');

// The scenario the agent plays next, replaced whole: a running agent may still read the old one.
function plays(file, actions) {
  writeFileSync(`${file}.new`, actions.map((a) => JSON.stringify(a)).join('\n') + '\n');
  renameSync(`${file}.new`, file);
}

// A one-pixel PNG.
const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

// Holds the agent until the test lets it go on.
const waitFor = (file) => ({ action: 'run', argv: ['sh', '-c', `while [ ! -e '${file}' ]; do sleep 0.05; done`] });

test('a conversation: every entry live, plans and tools answered, messages queued, the run stopped', async () => {
  const scenario = join(h.home, 'scenario.jsonl');
  const gate = join(h.home, 'gate');
  plays(scenario, [
    ...opening,
    message('m1', [
      { type: 'thinking', thinking: 'Where does the build live?' },
      { type: 'text', text: 'Looking at **the code**.' },
    ]),
    message('m2', [{ type: 'tool_use', id: 't-read', name: 'Read', input: { file_path: 'src/main.c' } }]),
    message('m3', [{ type: 'tool_use', id: 't-grep', name: 'Grep', input: { pattern: 'TODO' } }]),
    message('m4', [{ type: 'tool_use', id: 't-fetch', name: 'WebFetch', input: { url: 'https://example.com/docs', prompt: 'read' } }]),
    message('m5', [
      {
        type: 'tool_use',
        id: 't-todo',
        name: 'TodoWrite',
        input: { todos: [{ content: 'Mend the makefile', status: 'in_progress', activeForm: 'Fixing' }] },
      },
    ]),
    message('m6', [
      { type: 'tool_use', id: 't-task', name: 'Task', input: { description: 'Survey the tests', prompt: 'look', subagent_type: 'explorer' } },
    ]),
    ask(1, 'Edit', { file_path: 'src/main.c', old_string: 'return 0;', new_string: 'return 1;' }),
    toolResult('toolu_1', 'The file was edited.'),
    waitFor(gate),
    ask(2, 'Bash', { command: 'seq 60' }),
    toolResult('toolu_2', longOutput),
    ask(3, 'Bash', { command: 'rm -rf build' }),
    ask(4, 'ExitPlanMode', { plan: '1. Fix the **build**\n2. Run the tests' }),
    message('m7', [{ type: 'text', text: 'Please sign in again.' }], { error: 'authentication_failed' }),
    message('m8', [{ type: 'text', text: 'All done here.' }]),
    result,
  ]);
  const fake = fakeAgentPath();
  const profiles = JSON.parse((await h.api('GET', '/api/profiles')).content);
  profiles.executors.CLAUDE_CODE.DEFAULT = {
    CLAUDE_CODE: { base_command_override: `'${fake}' --scenario '${scenario}'`, approvals: true },
  };
  await h.api('PUT', '/api/profiles', profiles);
  const project = await h.project('Shop');
  const [repo] = await h.api('GET', `/api/projects/${project.id}/repositories`);
  const task = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Fix the build' });
  const attempt = await h.api('POST', '/api/task-attempts', {
    task_id: task.id,
    executor_profile_id: { executor: 'CLAUDE_CODE', variant: null },
    repos: [{ repo_id: repo.id, target_branch: 'main' }],
  });

  const page = await h.page(`/projects/${project.id}/tasks/${task.id}/attempts/${attempt.id}`);
  const log = page.getByRole('log', { name: 'Conversation' });
  await log.locator('strong', { hasText: 'the code' }).waitFor();
  await log.getByText('Where does the build live?').waitFor();
  for (const [kind, subject] of [
    ['Read', 'src/main.c'],
    ['Search', 'TODO'],
    ['Fetch', 'https://example.com/docs'],
    ['Sub-agent', 'Survey the tests'],
  ]) {
    await log.locator('article', { has: page.getByRole('heading', { name: kind }) }).getByText(subject).first().waitFor();
  }
  await log.locator('li', { hasText: 'in_progress' }).getByText('Mend the makefile').waitFor();

  // The edit shows its diff before it is approved; the task waits in review meanwhile.
  const edit = log.locator('article', { has: page.getByRole('group', { name: 'Approval of Edit' }) });
  await edit.locator('.diff-add', { hasText: '+return 1;' }).waitFor();
  await page.getByRole('status').filter({ hasText: 'In review' }).waitFor();
  await edit.getByRole('button', { name: 'Approve' }).click();
  await page.getByRole('status').filter({ hasText: 'In progress' }).waitFor();
  writeFileSync(gate, '');

  // A long output is folded, with its exit status.
  const seq = log.locator('article', { has: page.getByRole('group', { name: 'Approval of Bash' }) });
  await seq.getByText('seq 60').waitFor();
  await seq.getByRole('button', { name: 'Approve' }).click();
  const folded = log.locator('details', { hasText: 'Show the output (60 lines)' });
  await folded.waitFor();
  assert.equal(await folded.locator('pre').isVisible(), false);
  await folded.locator('summary').click();
  await folded.getByText('line 60').waitFor();

  await log.getByText('rm -rf build').waitFor();
  await log.getByRole('button', { name: 'Deny with a reason' }).click();
  await log.getByLabel('Why Bash is denied').fill('keep the build');
  await log.getByRole('button', { name: 'Deny', exact: true }).click();
  await log.getByText('Denied: keep the build').waitFor();

  const plan = log.getByRole('group', { name: 'Approval of the plan' });
  await log.locator('strong', { hasText: 'build' }).waitFor();
  await plan.getByRole('button', { name: 'Approve the plan' }).click();
  await plan.waitFor({ state: 'detached' });

  // A sign-in failure says what fixes it: for this agent, its own command line.
  const setup = log.getByRole('alert').filter({ hasText: 'Please sign in again.' });
  await setup.getByText('Sign in through the agent’s own command line').waitFor();
  await log.getByText('All done here.').waitFor();
  await page.getByRole('status').filter({ hasText: 'In review' }).waitFor();
  assert.deepEqual(await seriousViolations(page, '.attempt'), [], 'the attempt screen');

  // The runs and the raw output of the picked one.
  const runs = page.getByRole('list', { name: 'Runs' });
  await runs.getByRole('button', { name: /Run 1: agent/ }).click();
  await page.getByRole('log', { name: 'Raw output' }).getByText('"type":"assistant"').first().waitFor();

  // The next message from a slash command, with an image attached; the second run waits on a tool.
  plays(scenario, [
    ...opening,
    message('m9', [{ type: 'text', text: 'Compacting now.' }]),
    ask(5, 'Bash', { command: 'make docs' }),
    result,
  ]);
  const box = page.getByLabel('Follow-up message');
  await box.fill('/');
  const commands = page.getByRole('listbox', { name: 'Slash commands' });
  await commands.getByRole('option', { name: /compact/ }).waitFor();
  await box.pressSequentially('comp');
  await commands.getByRole('option').first().filter({ hasText: 'compact' }).waitFor();
  await box.press('Enter');
  assert.equal(await box.inputValue(), '/compact ');
  await page.getByLabel('Attach images').setInputFiles({ name: 'dot.png', mimeType: 'image/png', buffer: png });
  await page.getByRole('list', { name: 'Attached images' }).getByText('dot.png').waitFor();
  assert.match(await box.inputValue(), /^\/compact \n!\[dot\.png\]\(\.zelqo-images\/[^)]+\)\n$/);
  await page.getByRole('button', { name: 'Send', exact: true }).click();
  await log.getByText('Compacting now.').waitFor();
  const image = log.locator('img[alt="dot.png"]');
  await image.waitFor();
  assert.match(await image.getAttribute('src'), new RegExp(`^/api/task-attempts/${attempt.id}/images/file/`));

  // While it waits, a message is queued, taken back, queued again, and sent when the run ends.
  await log.getByText('make docs').waitFor();
  plays(scenario, [...opening, message('m10', [{ type: 'text', text: 'Third turn under way.' }]), { action: 'hang' }]);
  await box.fill('Never mind.');
  await page.getByRole('button', { name: 'Queue', exact: true }).click();
  const queued = page.getByRole('status').filter({ hasText: 'Queued until the agent is done: Never mind.' });
  await queued.waitFor();
  await page.getByRole('button', { name: 'Cancel the queued message' }).click();
  await queued.waitFor({ state: 'detached' });
  await box.fill('Then the changelog.');
  await page.getByRole('button', { name: 'Queue', exact: true }).click();
  await page.getByRole('status').filter({ hasText: 'Then the changelog.' }).waitFor();
  await log.getByRole('button', { name: 'Approve' }).click();
  await log.getByText('Third turn under way.').waitFor();
  await runs.getByRole('button', { name: /Run 3: agent/ }).waitFor();

  // A draft outlives a reload; the third run is stopped.
  const saved = page.waitForResponse((r) => r.url().includes('/api/scratch/DRAFT_FOLLOW_UP/') && r.request().method() === 'PUT');
  await box.fill('A thought for later');
  await saved;
  await page.getByRole('button', { name: 'Stop', exact: true }).click();
  await runs.getByText('Stopped').waitFor();
  await page.reload();
  await log.getByText('Third turn under way.').waitFor();
  // The earlier runs are read back in pages as the view reaches them.
  await log.evaluate((el) => (el.scrollTop = 0));
  await log.getByText('Where does the build live?').waitFor();
  assert.equal(await page.getByLabel('Follow-up message').inputValue(), 'A thought for later');
  assert.deepEqual(await seriousViolations(page, '.attempt'), [], 'the attempt screen after the runs');

  // A review, the draft as its extra words, interrupted by a message sent at once.
  plays(scenario, [...opening, message('m11', [{ type: 'text', text: 'Reviewing the changes.' }]), { action: 'hang' }]);
  await page.getByRole('button', { name: 'Ask for a review' }).click();
  await log.getByText('Reviewing the changes.').waitFor();
  await log.getByText('Please review the code changes.').waitFor();
  await log.getByText('A thought for later').waitFor();
  plays(scenario, [...opening, message('m12', [{ type: 'text', text: 'Sent at once.' }]), result]);
  await box.fill('Stop reviewing, fix the tests.');
  await page.getByRole('button', { name: 'Send now', exact: true }).click();
  await log.getByText('Sent at once.').waitFor();
  await log.getByText('Stop reviewing, fix the tests.').waitFor();
  assert.deepEqual(page.errors, []);
});
