// Shared work as a user does it, in Chromium against the real backend whose
// shared-service client points at a loopback fake of the service: signing in
// through the browser hand-off (refused once, then done), an organization
// made, its members' roles and invitations, a shared project's issues
// listed, filtered, created and changed, a local attempt linked to one, a
// local project moved into the organization, and what the screens say when
// the service is out of reach, after signing out, and when there is none.
import assert from 'node:assert/strict';
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startFakeSharedService } from './fake_shared_service.mjs';
import { seriousViolations, startHarness, fakeAgentPath } from './harness.mjs';

let h;
let fake;
let acme;
let garden;
before(async () => {
  fake = await startFakeSharedService();
  acme = fake.addOrganization('Acme', 'acme');
  garden = fake.addProject(acme.id, 'Shared garden');
  fake.addIssue({ project_id: garden.id, status_id: fake.statusesOf(garden.id)[0].id, title: 'Fix the gate' });
  h = await startHarness({ extraEnv: { ZQ_SHARED_API_BASE: fake.baseUrl } });
});
after(async () => {
  await h?.close();
  await fake?.close();
});

const topBar = (page) => page.getByRole('banner');

test('signing in through the browser: refused by the provider, then signed in', async () => {
  const page = await h.page('/');
  await topBar(page).getByRole('link', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Account' }).waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the account screen, signed out');

  fake.denyNextSignIn();
  const refused = page.waitForEvent('popup');
  await page.getByRole('button', { name: 'Sign in with GitHub' }).click();
  await refused;
  await page.getByRole('alert').getByText('Signing in failed: OAuth authorization failed: access_denied').waitFor();

  const popup = page.waitForEvent('popup');
  await page.getByRole('button', { name: 'Sign in with GitHub' }).click();
  await page.getByRole('status').getByText('Finish signing in with github').waitFor();
  const window = await popup;
  await topBar(page).getByRole('link', { name: 'Signed in as ann' }).waitFor();
  // The sign-in window is gone once the sign-in is saved.
  if (!window.isClosed()) await window.waitForEvent('close');
  const profile = page.getByRole('definition').filter({ hasText: 'ann@example.com' });
  await profile.waitFor();
  const redeem = fake.requests.filter((r) => r.path === '/v1/oauth/web/redeem');
  assert.equal(redeem.length, 1);
  assert.equal(redeem[0].body.app_verifier.length, 64);
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the account screen, signed in');
  assert.deepEqual(page.errors, []);
});

test('an organization made, switched to, its members and invitations', async () => {
  const page = await h.page('/');
  await page.getByRole('navigation', { name: 'Projects' }).getByRole('link', { name: 'Shared work' }).click();
  await page.getByRole('heading', { name: 'Organizations' }).waitFor();
  await page.getByRole('link', { name: 'Acme' }).waitFor();
  await page.getByRole('button', { name: 'Switch to Acme' }).click();
  await page.getByRole('listitem').filter({ hasText: 'Acme' }).getByText('Current').waitFor();

  await page.getByLabel('Organization name').fill('Beta Team');
  await page.getByRole('button', { name: 'Create organization' }).click();
  await page.getByRole('heading', { name: 'Beta Team' }).waitFor();
  await page.getByText('Current').waitFor();
  assert.equal(await page.getByLabel('Role of Ann').inputValue(), 'ADMIN');

  const invite = page.getByRole('form', { name: 'Invite someone' });
  await invite.getByLabel('E-mail').fill('bob@example.com');
  await invite.getByLabel('Role').selectOption('ADMIN');
  await invite.getByRole('button', { name: 'Send invitation' }).click();
  const bob = page.getByRole('listitem').filter({ hasText: 'bob@example.com' });
  await bob.getByText('Waiting').waitFor();
  await page.getByLabel('E-mail').fill('cy@example.com');
  await invite.getByRole('button', { name: 'Send invitation' }).click();
  const cy = page.getByRole('listitem').filter({ hasText: 'cy@example.com' });
  await cy.getByRole('button', { name: 'Revoke the invitation of cy@example.com' }).click();
  await cy.getByText('Declined').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'an organization');

  // Bob's invitation taken up with its code: the signed-in user joins as the invitation says.
  const code = (await bob.innerText()).match(/code: (\S+)/)[1];
  await page.getByRole('navigation', { name: 'Shared work' }).getByRole('link', { name: 'Account' }).click();
  await page.getByLabel('Invitation code').fill(code);
  await page.getByRole('button', { name: 'Look up' }).click();
  await page.getByText('Invitation to beta-team as Admin.').waitFor();
  await page.getByRole('button', { name: 'Accept' }).click();
  await page.getByRole('heading', { name: 'Beta Team' }).waitFor();
  await page.getByRole('listitem').filter({ hasText: 'bob@example.com' }).getByText('Accepted').waitFor();

  // A second member: made an admin, then removed.
  const beta = (await h.api('GET', '/api/organizations')).organizations.find((o) => o.name === 'Beta Team');
  fake.addMember(beta.id, 'dee@example.com');
  await page.reload();
  await page.getByLabel('Role of dee@example.com').selectOption('ADMIN');
  await assertEventually(() => fake.memberRole(beta.id, 'dee@example.com') === 'ADMIN', 'dee made an admin');
  await page.getByRole('button', { name: 'Remove dee@example.com' }).click();
  await page.getByRole('row', { name: /dee@example.com/ }).waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});

test('a shared project’s issues listed, filtered, created and changed, and an attempt linked', async () => {
  const attempt = await localAttempt();
  const page = await h.page(`/remote/organizations/${acme.id}/projects`);
  await page.getByRole('heading', { name: 'Shared projects of Acme' }).waitFor();
  await page.getByRole('link', { name: 'Shared garden' }).click();
  await page.getByRole('heading', { name: 'Issues of Shared garden' }).waitFor();
  const issues = page.getByRole('table', { name: 'Issues' });
  await issues.getByRole('row', { name: /Fix the gate/ }).getByRole('cell', { name: 'To do' }).waitFor();

  const form = page.getByRole('form', { name: 'New issue' });
  await form.getByLabel('Title').fill('Water the roses');
  await form.getByLabel('Status').selectOption({ label: 'In progress' });
  await form.getByLabel('Priority').selectOption('high');
  await form.getByLabel('Description').fill('Every morning.');
  await form.getByRole('button', { name: 'Create issue' }).click();
  await issues.getByRole('row', { name: /Water the roses/ }).getByRole('cell', { name: 'High' }).waitFor();
  const made = fake.issues.find((i) => i.title === 'Water the roses');
  assert.equal(made.description, 'Every morning.');

  const filters = page.getByRole('search', { name: 'Filter issues' });
  await filters.getByLabel('Priority').selectOption('high');
  await issues.getByRole('row', { name: /Fix the gate/ }).waitFor({ state: 'detached' });
  await filters.getByLabel('Priority').selectOption('');
  await filters.getByLabel('Status').selectOption({ label: 'Done' });
  await page.getByText('No issues match.').waitFor();
  await filters.getByLabel('Status').selectOption('');
  await filters.getByLabel('Search issues').fill('gate');
  await issues.getByRole('row', { name: /Water the roses/ }).waitFor({ state: 'detached' });
  await filters.getByLabel('Search issues').fill('');
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the issues');

  await issues.getByRole('button', { name: 'Water the roses' }).click();
  const dialog = page.getByRole('dialog', { name: /Water the roses/ });
  await dialog.getByLabel('Status').selectOption({ label: 'Done' });
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.getByRole('status').getByText('Saved').waitFor();
  const done = fake.statusesOf(garden.id).find((s) => s.name === 'Done');
  assert.equal(fake.issues.find((i) => i.title === 'Water the roses').status_id, done.id);

  await dialog.getByText('No attempt is linked to this issue.').waitFor();
  await dialog.getByLabel('Attempt', { exact: true }).selectOption(attempt.id);
  await dialog.getByRole('button', { name: 'Link attempt' }).click();
  await dialog.getByRole('button', { name: /^Unlink / }).waitFor();
  const mirror = fake.workspaces.find((w) => w.local_workspace_id === attempt.id);
  assert.equal(mirror.issue_id, made.id);
  assert.equal(mirror.project_id, garden.id);
  assert.deepEqual(await seriousViolations(page, 'dialog'), [], 'the issue dialog');
  await dialog.getByRole('button', { name: 'Close' }).click();
  await issues.getByRole('row', { name: /Done/ }).filter({ hasText: 'Water the roses' }).waitFor();
  assert.deepEqual(page.errors, []);
});

test('a local project moved into an organization, with its tasks, and linked to it', async () => {
  const orchard = await h.project('Orchard');
  await h.api('POST', '/api/tasks', { project_id: orchard.id, title: 'Prune the trees' });
  await h.api('POST', '/api/tasks', { project_id: orchard.id, title: 'Pick the apples' });
  const page = await h.page('/remote/migrate');
  await page.getByRole('heading', { name: 'Move projects into an organization' }).waitFor();
  await page.getByLabel('Organization', { exact: true }).selectOption({ label: 'Acme' });
  await page.getByRole('checkbox', { name: 'Orchard' }).check();
  await page.getByRole('button', { name: 'Move projects' }).click();
  const report = page.getByRole('region', { name: 'Moved' });
  await report.getByRole('row', { name: /^Tasks/ }).waitFor();
  assert.deepEqual(
    await report.getByRole('row', { name: /^Projects/ }).getByRole('cell').allInnerTexts(),
    ['1', '1', '0', '0'],
  );
  assert.deepEqual(
    await report.getByRole('row', { name: /^Tasks/ }).getByRole('cell').allInnerTexts(),
    ['2', '2', '0', '0'],
  );
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'the migration report');
  const sent = fake.batches.get('issues').flatMap((b) => b.items.map((i) => i.title)).sort();
  assert.deepEqual(sent, ['Pick the apples', 'Prune the trees']);

  await report.getByRole('link', { name: 'Shared projects' }).click();
  const row = page.getByRole('row', { name: /Orchard/ });
  await row.getByRole('link', { name: 'Orchard' }).nth(1).waitFor();
  await row.getByRole('link', { name: 'Orchard' }).first().click();
  await page.getByRole('table', { name: 'Issues' }).getByRole('button', { name: 'Prune the trees' }).waitFor();
  assert.deepEqual(page.errors, []);
});

test('the service out of reach, then signed out: each said plainly', async () => {
  await fake.close();
  const page = await h.page('/remote/organizations');
  await page.getByRole('alert').getByText(/The shared service cannot be reached right now/).waitFor({ timeout: 60_000 });
  await page.getByRole('navigation', { name: 'Shared work' }).getByRole('link', { name: 'Account' }).click();
  await page.getByRole('button', { name: 'Sign out' }).click();
  await topBar(page).getByRole('link', { name: 'Sign in' }).waitFor();
  await page.getByRole('navigation', { name: 'Shared work' }).getByRole('link', { name: 'Organizations' }).click();
  await page.getByRole('alert').getByText('You are signed out of the shared service. Sign in to see shared work.').waitFor();
  assert.deepEqual(await seriousViolations(page, '.app'), [], 'signed out');
  assert.deepEqual(page.errors, []);
});

test('without a shared service: no sign-in offered, and said so', async () => {
  const alone = await startHarness();
  try {
    const page = await alone.page('/remote');
    await page.getByRole('alert').getByText('No shared service is set up for this installation').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Sign in with GitHub' }).count(), 0);
    assert.equal(await topBar(page).getByRole('link', { name: 'Sign in' }).count(), 0);
    await page.getByRole('navigation', { name: 'Shared work' }).getByRole('link', { name: 'Organizations' }).click();
    await page.getByRole('alert').getByText('No shared service is set up for this installation').waitFor();
    assert.deepEqual(page.errors, []);
  } finally {
    await alone.close();
  }
});

async function assertEventually(check, what) {
  for (let i = 0; i < 200; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`never: ${what}`);
}

// An attempt of a local task, run by the fake agent to its end.
async function localAttempt() {
  const scenario = join(h.home, 'scenario.jsonl');
  const lines = [
    { action: 'await_prompt' },
    { action: 'print', json: { type: 'result', subtype: 'success', is_error: false, duration_ms: 1, result: 'Done.', num_turns: 1, session_id: 's' } },
  ];
  writeFileSync(`${scenario}.new`, lines.map((l) => JSON.stringify(l)).join('\n') + '\n');
  renameSync(`${scenario}.new`, scenario);
  const agent = fakeAgentPath();
  const profiles = JSON.parse((await h.api('GET', '/api/profiles')).content);
  profiles.executors.CLAUDE_CODE.FAKE = { CLAUDE_CODE: { base_command_override: `'${agent}' --scenario '${scenario}'` } };
  await h.api('PUT', '/api/profiles', profiles);
  const project = await h.project('Garden beds');
  const [repo] = await h.api('GET', `/api/projects/${project.id}/repositories`);
  const task = await h.api('POST', '/api/tasks', { project_id: project.id, title: 'Plant tulips' });
  return h.api('POST', '/api/task-attempts', {
    task_id: task.id,
    executor_profile_id: { executor: 'CLAUDE_CODE', variant: 'FAKE' },
    repos: [{ repo_id: repo.id, target_branch: 'main' }],
  });
}
