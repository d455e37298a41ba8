// An attempt's changes as a user handles them, in Chromium against the real
// backend: the fake agent (a CLAUDE_CODE profile) commits changes in the
// worktree; the user reads the live diff, renames the branch, pushes to a
// bare origin on disk, merges into the base branch, changes the target
// branch, rebases into a conflict, opens the file in the editor, aborts,
// resolves and continues, creates a pull request and reads its comments,
// runs a script and a command in the terminal, and starts an attempt from an
// open pull request. The origin lies under a path that names
// GitHub, and gh, the editor and the browser opener are fakes on PATH; the
// backend's login shell reads no profile, so that PATH is the one it keeps.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { seriousViolations, startHarness, fakeAgentPath } from './harness.mjs';

const tools = mkdtempSync(join(tmpdir(), 'zq-changes-tools-'));
const opened = join(tools, 'opened.txt');
const signedOut = join(tools, 'signed-out');
const prUrl = 'https://github.com/acme/shop/pull/7';

function script(name, text) {
  writeFileSync(join(tools, name), `#!/bin/sh\n${text}\n`);
  chmodSync(join(tools, name), 0o755);
}
script('shell', '[ "$1" = "-l" ] && shift\nexec /bin/bash --noprofile --norc "$@"');
script('code', `printf '%s\\n' "$@" >> '${opened}'`);
script('xdg-open', 'exit 0');
script(
  'gh',
  `case "$1 $2" in
  "repo view") echo '{"owner":{"login":"acme"},"name":"shop","url":"https://github.com/acme/shop"}' ;;
  "pr create")
    if [ -e '${signedOut}' ]; then echo 'To get started with GitHub CLI, please run:  gh auth login' >&2; exit 4; fi
    echo 'Creating pull request'; echo '${prUrl}' ;;
  "pr list")
    case "$6" in
      open) echo '[{"number":9,"url":"https://github.com/acme/shop/pull/9","title":"Fix the docs","headRefName":"contrib","baseRefName":"main"}]' ;;
      *) echo '[]' ;;
    esac ;;
  "pr checkout") git fetch -q origin contrib && git checkout -q -B contrib FETCH_HEAD ;;
  "pr view")
    case "$3" in
      http*) echo '{"number":7,"url":"${prUrl}","state":"OPEN","mergedAt":null,"mergeCommit":null}' ;;
      *) echo '{"comments":[{"id":"IC_1","author":{"login":"ann"},"authorAssociation":"MEMBER","body":"Looks **good** to me.","createdAt":"2026-01-02T10:00:00Z","url":"${prUrl}#c1"}]}' ;;
    esac ;;
  "api "*) echo '[]' ;;
  *) echo "fake gh: unexpected $*" >&2; exit 1 ;;
esac`,
);

let h;
const saved = { PATH: process.env.PATH, SHELL: process.env.SHELL };
before(async () => {
  process.env.PATH = `${tools}:${process.env.PATH}`;
  process.env.SHELL = join(tools, 'shell');
  h = await startHarness();
});
after(async () => {
  await h?.close();
  Object.assign(process.env, saved);
  rmSync(tools, { recursive: true, force: true });
});

const session = 'fake-session';
const print = (json) => ({ action: 'print', json });
const result = print({ type: 'result', subtype: 'success', is_error: false, duration_ms: 10, result: 'Done.', num_turns: 1, session_id: session });
// An agent run that makes the given shell commands in its worktree, then ends.
const agentRuns = (commands) => [
  { action: 'await_prompt' },
  print({ type: 'system', subtype: 'init', session_id: session, cwd: '.', tools: ['Bash'], model: 'claude-fake' }),
  { action: 'run', argv: ['sh', '-c', `{ [ -e .git ] || cd shop; } && ${commands}`] },
  result,
];
const commit = (message) => `git add -A && git -c user.name=A -c user.email=a@e commit -q -m '${message}'`;

function plays(file, actions) {
  writeFileSync(`${file}.new`, actions.map((a) => JSON.stringify(a)).join('\n') + '\n');
  renameSync(`${file}.new`, file);
}

let fixture;
// One project "Shop" whose repository has a bare origin on disk, and the fake agent's profile.
async function shop() {
  if (fixture) return fixture;
  const scenario = join(h.home, 'scenario.jsonl');
  plays(scenario, agentRuns('true'));
  const fake = fakeAgentPath();
  const profiles = JSON.parse((await h.api('GET', '/api/profiles')).content);
  profiles.executors.CLAUDE_CODE.FAKE = { CLAUDE_CODE: { base_command_override: `'${fake}' --scenario '${scenario}'` } };
  await h.api('PUT', '/api/profiles', profiles);
  const repoDir = h.gitRepo('shop');
  const origin = join(h.home, 'remotes', 'github.com', 'acme', 'shop.git');
  mkdirSync(origin, { recursive: true });
  execFileSync('git', ['init', '-q', '--bare', origin]);
  execFileSync('git', ['remote', 'add', 'origin', origin], { cwd: repoDir });
  execFileSync('git', ['push', '-q', 'origin', 'main'], { cwd: repoDir });
  const project = await h.project('Shop', repoDir);
  const [repo] = await h.api('GET', `/api/projects/${project.id}/repositories`);
  fixture = { scenario, repoDir, origin, project, repo };
  return fixture;
}

// A task whose attempt's agent ran `commands`; the page of that attempt, its changes shown.
async function attemptThat(title, commands) {
  const { scenario, project, repo } = await shop();
  plays(scenario, agentRuns(commands));
  const task = await h.api('POST', '/api/tasks', { project_id: project.id, title });
  const attempt = await h.api('POST', '/api/task-attempts', {
    task_id: task.id,
    executor_profile_id: { executor: 'CLAUDE_CODE', variant: 'FAKE' },
    repos: [{ repo_id: repo.id, target_branch: 'main' }],
  });
  const page = await h.page(`/projects/${project.id}/tasks/${task.id}/attempts/${attempt.id}`);
  const panels = page.getByRole('complementary', { name: 'Attempt tools' });
  await panels.getByRole('tab', { name: 'Changes' }).waitFor();
  return { page, panels, attempt, task };
}

// Until the attempt's agent run has ended: the script routes refuse to start beside it.
async function untilIdle(task) {
  for (;;) {
    const [a] = await h.api('GET', `/api/task-attempts/with-status?task_id=${task.id}`);
    if (!a.is_running) return;
    await new Promise((r) => setTimeout(r, 50));
  }
}

const git = (cwd, ...args) =>
  execFileSync('git', args, { cwd, env: { ...process.env, GIT_AUTHOR_NAME: 'T', GIT_AUTHOR_EMAIL: 't@e', GIT_COMMITTER_NAME: 'T', GIT_COMMITTER_EMAIL: 't@e' } })
    .toString()
    .trim();

test('the live diff read, the branch renamed, pushed to origin and merged into main', async () => {
  const { repoDir, origin } = await shop();
  const { page, panels, attempt } = await attemptThat(
    'Add a helper',
    `printf '# shop\\n\\nA small shop.\\n' > README.md && printf 'int twice(int x) { return 2 * x; }\\n' > src/util.c && ` +
      `seq 1 6000 > numbers.txt && echo R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7 | base64 -d > logo.gif && ${commit('Add a helper')}`,
  );
  const tree = panels.getByRole('navigation', { name: 'Changed files' });
  await tree.getByRole('button', { name: /util\.c/ }).waitFor();
  await panels.getByText('4 changed files').waitFor();
  // A binary file and a very large diff are folded.
  await tree.getByRole('button', { name: /logo\.gif/ }).click();
  await panels.getByText('Binary file: its contents are not shown.').waitFor();
  // An image is shown from the worktree as it is.
  const preview = panels.getByRole('img', { name: 'Preview of shop/logo.gif' });
  await preview.waitFor();
  await page.waitForFunction((img) => img.complete, await preview.elementHandle());
  assert.equal(await preview.evaluate((img) => img.naturalWidth), 1);
  await tree.getByRole('button', { name: /numbers\.txt/ }).click();
  await panels.getByText('This diff is large (6000 lines).').waitFor();
  await panels.getByRole('button', { name: 'Show the diff' }).click();
  await panels.getByRole('region', { name: 'Diff of shop/numbers.txt' }).getByText('5', { exact: true }).first().waitFor();
  await tree.getByRole('button', { name: /util\.c/ }).click();
  const lines = panels.getByRole('region', { name: 'Diff of shop/src/util.c' });
  await lines.getByText('int twice(int x) { return 2 * x; }').waitFor();
  await tree.getByRole('button', { name: /README\.md/ }).click();
  const readme = panels.getByRole('region', { name: 'Diff of shop/README.md' });
  await readme.getByText('A small shop.').waitFor();
  await panels.getByRole('button', { name: 'Side by side' }).click();
  assert.equal(await panels.getByRole('button', { name: 'Side by side' }).getAttribute('aria-pressed'), 'true');
  await readme.getByText('A small shop.').waitFor();

  const status = panels.getByRole('list', { name: 'Status of Shop' });
  await status.getByText('1 commit ahead').waitFor();
  await status.getByText('0 commits behind main').waitFor();
  assert.deepEqual(await seriousViolations(page, '.attempt-panels'), [], 'the changes panel');
  await page.screenshot({ path: join(process.env.ZQ_SCREENSHOTS ?? h.home, 'changes.png') });

  // A name of the user's own for the branch, in the repository as on the screen.
  const head = git(repoDir, 'rev-parse', attempt.branch);
  await panels.getByRole('button', { name: 'Rename', exact: true }).click();
  const rename = page.getByRole('dialog', { name: 'Rename the attempt’s branch' });
  await rename.getByLabel('New branch name').fill('bad..name');
  await rename.getByRole('button', { name: 'Rename' }).click();
  await rename.getByRole('alert').filter({ hasText: 'git does not accept this as a branch name.' }).waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the rename dialog');
  await rename.getByLabel('New branch name').fill(' tidy/helper ');
  await rename.getByRole('button', { name: 'Rename' }).click();
  await panels.getByText('tidy/helper', { exact: true }).waitFor();
  assert.equal(git(repoDir, 'rev-parse', 'tidy/helper'), head);
  assert.throws(() => git(repoDir, 'rev-parse', '--verify', '--quiet', attempt.branch));

  await panels.getByRole('button', { name: 'Push' }).click();
  await panels.getByRole('status').filter({ hasText: 'Pushed.' }).waitFor();
  assert.equal(git(origin, 'rev-parse', 'tidy/helper'), git(repoDir, 'rev-parse', 'tidy/helper'));

  await panels.getByRole('button', { name: 'Merge into main' }).click();
  const dialog = page.getByRole('dialog', { name: 'Merge Shop into main' });
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the merge dialog');
  await dialog.getByRole('button', { name: 'Merge', exact: true }).click();
  await panels.getByRole('status').filter({ hasText: 'Merged into main.' }).waitFor();
  assert.equal(git(repoDir, 'show', 'main:src/util.c'), 'int twice(int x) { return 2 * x; }');
  assert.match(git(repoDir, 'log', '-1', '--format=%s', 'main'), /Add a helper/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a new target branch, a rebase onto main into a conflict, the file opened in the editor, aborted; then resolved and continued', async () => {
  const { repoDir } = await shop();
  const { page, panels, attempt } = await attemptThat(
    'Rename the shop',
    `printf '# The corner shop\\n' > README.md && ${commit('Rename the shop')}`,
  );
  await panels.getByRole('navigation', { name: 'Changed files' }).getByRole('button', { name: /README\.md/ }).waitFor();
  // Meanwhile main moves on with another title; release stays where main was.
  git(repoDir, 'branch', 'release');
  writeFileSync(join(repoDir, 'README.md'), '# The big shop\n');
  git(repoDir, 'commit', '-q', '-am', 'Another title');
  const status = panels.getByRole('list', { name: 'Status of Shop' });
  await status.getByText('1 commit behind main').waitFor();

  // Against release the branch is up to date, until it is rebased onto main.
  await panels.getByRole('button', { name: 'Change', exact: true }).click();
  const target = page.getByRole('dialog', { name: 'Target branch of Shop' });
  await target.getByLabel('Target branch').locator('option', { hasText: 'release' }).waitFor({ state: 'attached' });
  await target.getByLabel('Target branch').selectOption('release');
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the target-branch dialog');
  await target.getByRole('button', { name: 'Change target' }).click();
  await status.getByText('0 commits behind release').waitFor();

  await panels.getByRole('button', { name: 'Rebase' }).click();
  const dialog = page.getByRole('dialog', { name: 'Rebase Shop' });
  assert.equal(await dialog.getByLabel('Onto the branch').inputValue(), 'release');
  await dialog.getByLabel('Onto the branch').selectOption('main');
  await dialog.getByText('The attempt will target main from now on.').waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the rebase dialog');
  await dialog.getByRole('button', { name: 'Rebase' }).click();
  await panels.getByRole('alert').filter({ hasText: /conflicts/ }).waitFor();
  const conflicts = panels.getByRole('group', { name: 'Conflicts' });
  await conflicts.getByText('A rebase is in progress.').waitFor();
  await conflicts.getByText('README.md').waitFor();
  assert.deepEqual(await seriousViolations(page, '.attempt-panels'), [], 'the conflict flow');

  await conflicts.getByRole('listitem').filter({ hasText: 'README.md' }).getByRole('button', { name: 'Open in editor' }).click();
  await page.getByText('Opened in your editor').waitFor();
  assert.match(readFileSync(opened, 'utf8'), /\/shop\/README\.md$/m);

  await conflicts.getByRole('button', { name: 'Abort rebase' }).click();
  await conflicts.waitFor({ state: 'detached' });
  const worktree = readFileSync(opened, 'utf8').trim().split('\n').at(-1).replace(/\/README\.md$/, '');
  assert.equal(readFileSync(join(worktree, 'README.md'), 'utf8'), '# The corner shop\n');
  assert.equal(existsSync(join(git(worktree, 'rev-parse', '--git-dir'), 'rebase-merge')), false);
  assert.equal(git(worktree, 'rev-parse', '--abbrev-ref', 'HEAD'), attempt.branch);

  // Again, and this time the conflict resolved in the worktree and the rebase continued.
  await panels.getByRole('button', { name: 'Rebase' }).click();
  await page.getByRole('dialog', { name: 'Rebase Shop' }).getByRole('button', { name: 'Rebase' }).click();
  await conflicts.getByText('README.md').waitFor();
  writeFileSync(join(worktree, 'README.md'), '# The big corner shop\n');
  git(worktree, 'add', 'README.md');
  await conflicts.getByText('No file is in conflict.').waitFor();
  await conflicts.getByRole('button', { name: 'Continue rebase' }).click();
  await conflicts.waitFor({ state: 'detached' });
  await panels.getByRole('list', { name: 'Status of Shop' }).getByText('0 commits behind main').waitFor();
  assert.equal(git(worktree, 'log', '-2', '--format=%s'), 'Rename the shop\nAnother title');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a pull request created on the host, its comments read; scripts, the dev server and a terminal command run', async () => {
  const { repo } = await shop();
  const { page, panels, task } = await attemptThat('Document the shop', `printf 'Open daily.\\n' > HOURS.md && ${commit('Hours')}`);
  await panels.getByRole('navigation', { name: 'Changed files' }).getByRole('button', { name: /HOURS\.md/ }).waitFor();

  await panels.getByRole('button', { name: 'Create pull request' }).click();
  const dialog = page.getByRole('dialog', { name: 'Pull request of Shop' });
  const title = dialog.getByRole('textbox', { name: 'Title' });
  assert.equal(await title.inputValue(), 'Document the shop');
  await title.fill('  ');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.getByText('A pull request needs a title.').waitFor();
  assert.equal(await title.getAttribute('aria-invalid'), 'true');
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the pull-request dialog');
  await title.fill('Document the opening hours');
  await dialog.getByRole('textbox', { name: 'Description' }).fill('Adds **HOURS.md**.');
  // Signed out of gh: the refusal in words, and the set-up that would mend it (it needs Homebrew, absent here).
  writeFileSync(signedOut, '');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await dialog.getByRole('alert').filter({ hasText: 'You are not signed in to GitHub on the command line.' }).waitFor();
  await dialog.getByRole('button', { name: 'Set up the GitHub CLI' }).click();
  await dialog.getByRole('alert').filter({ hasText: 'Homebrew is not installed' }).waitFor();
  rmSync(signedOut);
  await dialog.getByRole('button', { name: 'Create' }).click();
  await panels.getByRole('status').filter({ hasText: `Pull request created: ${prUrl}` }).waitFor();
  const link = panels.getByRole('link', { name: 'Pull request #7' });
  assert.equal(await link.getAttribute('href'), prUrl);
  await panels.getByText('Open', { exact: true }).waitFor();
  await panels.getByRole('button', { name: 'Comments' }).click();
  await panels.locator('strong', { hasText: 'good' }).waitFor();
  await panels.getByText('ann').waitFor();
  // An open pull request stands in the way of a direct merge: the API's own words say so.
  await panels.getByRole('button', { name: 'Merge into main' }).click();
  await page.getByRole('dialog', { name: 'Merge Shop into main' }).getByRole('button', { name: 'Merge', exact: true }).click();
  await panels.getByRole('alert').filter({ hasText: 'Cannot merge directly when a pull request is open' }).waitFor();

  await untilIdle(task);
  await h.api('PUT', `/api/repos/${repo.id}`, { setup_script: 'echo "set-up ran in $(basename "$PWD")"' });
  await panels.getByRole('tab', { name: 'Scripts' }).click();
  await panels.getByRole('button', { name: 'Run set-up script' }).click();
  await panels.getByRole('log', { name: 'Output of Set-up script' }).getByText('set-up ran in shop').waitFor();
  await panels.getByRole('listitem').filter({ hasText: 'Set-up script' }).getByText('Done').waitFor();
  assert.deepEqual(await seriousViolations(page, '.attempt-panels'), [], 'the scripts panel');
  // The dev server runs until stopped.
  await h.api('PUT', `/api/repos/${repo.id}`, { dev_server_script: 'echo dev server up; exec sleep 600' });
  await panels.getByRole('button', { name: 'Start dev server' }).click();
  await panels.getByRole('log', { name: 'Output of Dev server' }).getByText('dev server up').waitFor();
  const devServer = panels.getByRole('listitem').filter({ hasText: 'Dev server' });
  await devServer.getByText('Running').waitFor();
  await devServer.getByRole('button', { name: 'Stop Dev server' }).click();
  await devServer.getByText('Stopped').waitFor();

  await panels.getByRole('tab', { name: 'Terminal' }).click();
  const terminal = panels.getByRole('region', { name: 'Terminal' });
  await terminal.getByText('Shell in the worktree').waitFor();
  await terminal.getByRole('textbox', { name: 'Terminal input' }).focus();
  await page.keyboard.type('echo zelqo-$((6*7)) in $(basename "$PWD")\n');
  await terminal.getByText('zelqo-42 in shop').first().waitFor();
  assert.deepEqual(await seriousViolations(page, '.attempt-panels'), [], 'the terminal');
  // Other panels leave the shell running.
  await panels.getByRole('tab', { name: 'Changes' }).click();
  await panels.getByRole('tab', { name: 'Terminal' }).click();
  await terminal.getByText('zelqo-42 in shop').first().waitFor();
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an attempt from an open pull request of the repository', async () => {
  const { repoDir } = await shop();
  // Someone else's branch on the origin, with a pull request for it on the host.
  const tree = git(repoDir, 'rev-parse', 'main^{tree}');
  const contributed = git(repoDir, 'commit-tree', tree, '-p', 'main', '-m', 'Fix the docs');
  git(repoDir, 'push', '-q', 'origin', `${contributed}:refs/heads/contrib`);
  const { page, panels } = await attemptThat('Anything', 'true');
  await panels.getByRole('button', { name: 'Attempt from a pull request' }).click();
  const dialog = page.getByRole('dialog', { name: 'Open pull requests of Shop' });
  await dialog.getByRole('link', { name: '#9 Fix the docs' }).waitFor();
  assert.deepEqual(await seriousViolations(page, 'dialog[open]'), [], 'the pull-request list');
  await dialog.getByLabel('Run the set-up script in the new worktree').uncheck();
  await dialog.getByRole('button', { name: 'Start an attempt from #9' }).click();
  await page.getByRole('heading', { name: 'Attempt at “Fix the docs”' }).waitFor();
  await page.getByText('contrib', { exact: true }).first().waitFor();
  const attempt = page.url().split('/').at(-1);
  const [repoStatus] = await h.api('GET', `/api/task-attempts/${attempt}/branch-status`);
  assert.equal(repoStatus.head_oid, contributed);
  assert.deepEqual(page.errors, []);
  await page.close();
});
