// The assistant as a user works with it, in Chromium against the real
// backend with the fake agent as the CLAUDE_CODE program: a chat with Zelqo
// whose answer proposes an assistant, which is then created from the chat;
// an assistant made with the form, given a schedule that is run by hand and
// shows its run; a memory kept; a request of an assistant answered from the
// queue; and the accessibility check of each screen.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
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

test('a chat with Zelqo proposes an assistant that the user then creates', async () => {
  const answer = {
    message: 'I can set up a **reviewer** for you.',
    actions: [{ type: 'create_assistant', data: { name: 'Reviewer', goal: 'Review open changes', executor_profile_id: 'CLAUDE_CODE' } }],
  };
  plays(claudeTurn('```json\n' + JSON.stringify(answer) + '\n```'));
  const page = await h.page('/assistant');
  const chat = page.getByRole('log', { name: 'Conversation with Zelqo' });
  await page.getByLabel('Message to Zelqo').fill('I need someone to review my changes');
  await page.getByRole('button', { name: 'Send' }).click();
  await chat.getByText('I need someone to review my changes').waitFor();
  await chat.locator('strong', { hasText: 'reviewer' }).waitFor();
  assert.equal(await chat.getByText('"actions"').count(), 0, 'the answer is shown as its message');
  assert.deepEqual(await seriousViolations(page), [], 'the assistant home');
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'assistant-chat.png'), fullPage: true });

  await chat.getByRole('button', { name: 'Do it: Create the assistant “Reviewer”' }).click();
  await chat.getByText('Done', { exact: true }).waitFor();
  await page.getByRole('link', { name: 'Open Reviewer' }).waitFor();

  // The conversation is stored: a reload shows both sides of it.
  await page.reload();
  await chat.getByText('I need someone to review my changes').waitFor();
  await chat.locator('strong', { hasText: 'reviewer' }).waitFor();
  assert.deepEqual(page.errors, []);
});

test('an assistant created, scheduled, run by hand from its schedule, and its run shown', async () => {
  plays(claudeTurn('Release notes written.'));
  const page = await h.page('/assistant');
  await page.getByRole('button', { name: 'New assistant' }).click();
  const dialog = page.getByRole('dialog', { name: 'New assistant' });
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.getByRole('alert').getByText('An assistant needs a name.').waitFor();
  await dialog.getByLabel('Name').fill('Release notes');
  await dialog.getByLabel('Goal').fill('Write the release notes of the week');
  await dialog.getByLabel('Responsibilities (one a line)').fill('Read merged changes\nWrite notes');
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the new-assistant dialog');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await page.getByRole('heading', { name: 'Release notes', level: 1 }).waitFor();
  assert.equal(await page.getByLabel('Responsibilities (one a line)').inputValue(), 'Read merged changes\nWrite notes');

  // A schedule the API refuses says why; a good one is listed.
  const schedules = page.getByRole('region', { name: 'Schedules' });
  await schedules.getByLabel('Schedule name').fill('Weekly notes');
  await schedules.getByLabel('Repeats').selectOption('cron');
  await schedules.getByLabel('Minute hour day month weekday').fill('0 9 * *');
  await schedules.getByRole('button', { name: 'Add schedule' }).click();
  assert.match(await schedules.getByRole('alert').innerText(), /five fields/);
  await schedules.getByLabel('Minute hour day month weekday').fill('0 9 * * 5');
  await schedules.getByRole('button', { name: 'Add schedule' }).click();
  const list = schedules.getByRole('list', { name: 'Schedules' });
  await list.getByText('cron 0 9 * * 5').waitFor();

  await list.getByRole('button', { name: 'Run now: Weekly notes' }).click();
  const runs = page.getByRole('list', { name: 'Runs' });
  const scheduled = runs.locator('summary').filter({ hasText: 'Scheduled' });
  await scheduled.filter({ hasText: 'Completed' }).waitFor();
  await scheduled.click();
  await runs.locator('pre', { hasText: 'You are **Release notes**' }).waitFor();

  // A run started by hand is listed too.
  plays(claudeTurn('Second run.'));
  await page.getByRole('button', { name: 'Run now', exact: true }).click();
  await runs.locator('summary').filter({ hasText: 'By hand' }).waitFor();

  // What the assistant remembers.
  const memories = page.getByRole('region', { name: 'Memories' });
  await memories.getByLabel('Key').fill('tone');
  await memories.getByLabel('Value', { exact: true }).fill('Short and friendly');
  await memories.getByRole('button', { name: 'Add memory' }).click();
  await memories.getByRole('cell', { name: 'Short and friendly' }).waitFor();
  await memories.getByRole('button', { name: 'Edit memory tone' }).click();
  await memories.getByRole('textbox', { name: 'Edit memory tone' }).fill('Short, friendly, with links');
  await memories.getByRole('button', { name: 'Save memory' }).click();
  await memories.getByRole('cell', { name: 'Short, friendly, with links' }).waitFor();

  assert.deepEqual(await seriousViolations(page), [], 'the assistant screen');
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'assistant.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
});

test('a request of an assistant is approved from the queue with its content edited', async () => {
  const [assistant] = (await h.api('GET', '/api/ai-agent/assistants')).filter((a) => a.name === 'Reviewer');
  const request = await h.api('POST', '/api/ai-agent/approvals', {
    assistant_id: assistant.id,
    action_type: 'send_message',
    action_summary: 'Post the review summary',
    action_detail: 'To the team channel',
    editable_content: 'Looks good.',
  });
  const page = await h.page('/assistant');
  await page.getByRole('link', { name: '1 request waiting' }).click();
  const item = page.getByRole('article', { name: 'Request “Post the review summary”' });
  await item.getByText('From Reviewer').waitFor();
  await item.getByLabel('Content (you may edit it before approving)').fill('Looks good, ship it.');
  assert.deepEqual(await seriousViolations(page), [], 'the approval queue');
  await item.getByRole('button', { name: 'Approve' }).click();
  await page.getByText('No request is waiting for you.').waitFor();
  const answered = await h.api('GET', `/api/ai-agent/approvals/${request.id}`);
  assert.equal(answered.status, 'approved');
  assert.equal(answered.edited_content, 'Looks good, ship it.');
  assert.deepEqual(page.errors, []);
});
