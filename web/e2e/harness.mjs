// One real backend (the sanitized zelqo-desktop of the build tree, serving
// the built web UI) over a temporary home and data directory, one Debian
// Chromium driven by playwright-core, and helpers to act as a second client
// of the API and to make real git repositories. One harness per test file;
// every test opens pages of its own in the one browser.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { chromium } from 'playwright-core';

const chromiumPath = process.env.ZQ_CHROMIUM ?? '/usr/bin/chromium';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run through ctest`);
  return value;
}

// The backend's log (its standard error), drained as it comes so the
// backend never blocks on it, the last part kept for failure messages.
function followLog(child) {
  const log = { text: '', waiters: [] };
  child.stderr.on('data', (chunk) => {
    log.text = (log.text + chunk.toString()).slice(-200_000);
    log.waiters = log.waiters.filter((w) => !w());
  });
  child.once('exit', (code) => {
    for (const w of log.waiters) w(code);
    log.waiters = [];
  });
  // Resolves with the first match of `pattern` in the log.
  log.wait = (pattern, what) =>
    new Promise((resolve, reject) => {
      const check = (exited) => {
        const m = pattern.exec(log.text);
        if (m) resolve(m);
        else if (exited !== undefined) reject(new Error(`zelqo-desktop ended (${exited}) before ${what}:\n${log.text}`));
        return !!m || exited !== undefined;
      };
      if (!check()) log.waiters.push(check);
    });
  return log;
}

async function tokenOf(root) {
  const port = join(root, 'zelqo', 'zelqo.port');
  for (let i = 0; !existsSync(port); i++) {
    if (i > 1500) throw new Error('zelqo-desktop wrote no port file');
    await delay(20);
  }
  return readFileSync(join(root, 'zelqo', 'zelqo.token'), 'utf8').trim();
}

// `extraEnv` reaches the backend, e.g. the address of a fake shared service;
// `firstRun` starts it with onboarding not yet done.
// The project's fake agent program, which plays a scenario file.
export function fakeAgentPath() {
  return resolve(required('ZQ_TEST_BIN_DIR'), 'tests/support/fake_agent/fake_agent');
}

export async function startHarness({ extraEnv = {}, firstRun = false } = {}) {
  // Absolute: the backend runs in the test's own directory.
  const bin = resolve(required('ZQ_TEST_BIN_DIR'), 'src/desktop/zelqo-desktop');
  const dist = resolve(required('ZQ_WEB_DIST'));
  const root = mkdtempSync(join(tmpdir(), 'zq-web-e2e-'));
  const home = join(root, 'home');
  mkdirSync(home);
  const env = {
      ...process.env,
      HOME: home,
      ZQ_DATA_DIR: join(root, 'data'),
      XDG_RUNTIME_DIR: root,
      XDG_CONFIG_HOME: join(home, '.config'),
      TMPDIR: root,
      PORT: '0',
      ZQ_FRONTEND_DIR: dist,
      ZQ_LOG: 'info',
      ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
  };
  for (const name of ['HOST', 'ZELQO_WORKTREE_ID', 'ZQ_SHARED_API_BASE', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
  Object.assign(env, extraEnv);
  if (!firstRun) writeOnboardedSettings(env.ZQ_DATA_DIR);
  const child = spawn(bin, ['--headless'], { cwd: root, env, stdio: ['ignore', 'ignore', 'pipe'] });
  const log = followLog(child);
  const link = (await log.wait(/one-time link[^:]*: (http:\/\/\S+)/, 'the one-time link'))[1];
  const origin = new URL(link).origin;
  // The token file is written right after that line, then the port file.
  const token = await tokenOf(root);
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });

  // A second client of the API: what another program or an agent's tool does.
  async function api(method, path, body) {
    const res = await fetch(origin + path, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    const reply = await res.json();
    if (!reply.success) throw new Error(`${method} ${path}: ${res.status} ${reply.message}`);
    return reply.data;
  }

  let repos = 0;
  // A git repository with one commit, under the test's home.
  function gitRepo(name = `repo${++repos}`) {
    const dir = join(home, 'code', name);
    mkdirSync(dir, { recursive: true });
    const git = (...args) =>
      execFileSync('git', args, {
        cwd: dir,
        env: { ...process.env, HOME: home, GIT_AUTHOR_NAME: 'T', GIT_AUTHOR_EMAIL: 't@e', GIT_COMMITTER_NAME: 'T', GIT_COMMITTER_EMAIL: 't@e' },
      });
    git('init', '-q', '-b', 'main');
    writeFileSync(join(dir, 'README.md'), `# ${name}\n`);
    mkdirSync(join(dir, 'src'));
    writeFileSync(join(dir, 'src', 'main.c'), 'int main(void) { return 0; }\n');
    git('add', '.');
    git('commit', '-q', '-m', 'first');
    return dir;
  }

  async function project(name, repoDir = gitRepo()) {
    return api('POST', '/api/projects', { name, repositories: [{ display_name: name, git_repo_path: repoDir }] });
  }

  // A signed-in page: a fresh browser context that went through the one-time link flow once,
  // then shares its session cookie with every page of the context.
  let session = null;
  async function page(path = '/') {
    if (!session) {
      session = await browser.newContext({ viewport: { width: 1400, height: 900 } });
      const first = await session.newPage();
      await first.goto(link);
      await first.close();
    }
    const p = await session.newPage();
    const errors = [];
    p.on('pageerror', (e) => errors.push(e));
    p.errors = errors;
    await p.goto(origin + path);
    return p;
  }

  async function close() {
    await browser.close().catch(() => {});
    child.kill('SIGTERM');
    await Promise.race([new Promise((r) => child.once('exit', r)), delay(10000)]);
    if (child.exitCode === null) child.kill('SIGKILL');
    rmSync(root, { recursive: true, force: true });
  }

  return { origin, token, api, gitRepo, project, page, browser, close, home, log };
}

// Runs axe-core in the page; the violations that are serious or critical.
export async function seriousViolations(page, selector) {
  const source = readFileSync(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
  await page.addScriptTag({ content: source });
  const result = await page.evaluate(async (sel) => {
    // eslint-disable-next-line no-undef
    const r = await axe.run(sel ? document.querySelector(sel) : document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ') + ' :: ' + (n.failureSummary || '')).slice(0, 3) }));
  }, selector);
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

// A data directory whose settings say the first run is over, as most tests
// want the board at once; `startHarness({ firstRun: true })` leaves it fresh.
function writeOnboardedSettings(dataDir) {
  mkdirSync(dataDir, { recursive: true });
  const settings = {
    config_version: 'v9',
    theme: 'SYSTEM',
    executor_profile: { executor: 'CLAUDE_CODE' },
    disclaimer_acknowledged: true,
    onboarding_acknowledged: true,
    notifications: { sound_enabled: true, push_enabled: true, sound_file: 'COW_MOOING' },
    editor: { editor_type: 'VS_CODE', custom_command: null, remote_ssh_host: null, remote_ssh_user: null },
    github: { pat: null, oauth_token: null, username: null, primary_email: null, default_pr_base: 'main' },
    analytics_enabled: true,
    show_release_notes: false,
  };
  writeFileSync(join(dataDir, 'config.json'), JSON.stringify(settings, null, 2));
}

// The fake agent as every CLAUDE_CODE run's program (its default variant, which
// assistants and the built-in assistant use too), playing the scenario file
// that `plays` writes. Returns that `plays`.
export async function fakeClaude(h, scenario = join(h.home, 'scenario.jsonl')) {
  const fake = fakeAgentPath();
  const profiles = JSON.parse((await h.api('GET', '/api/profiles')).content);
  const variants = profiles.executors.CLAUDE_CODE;
  variants.DEFAULT = { CLAUDE_CODE: { ...variants.DEFAULT?.CLAUDE_CODE, base_command_override: `'${fake}' --scenario '${scenario}'` } };
  await h.api('PUT', '/api/profiles', profiles);
  // Replaced whole: a running agent may still read the old one.
  return (actions) => {
    writeFileSync(`${scenario}.new`, actions.map((a) => JSON.stringify(a)).join('\n') + '\n');
    renameSync(`${scenario}.new`, scenario);
  };
}

// A Claude Code turn of the fake agent: the prompt read, the text said, the
// tokens reported as the program reports them, and the turn's result.
export function claudeTurn(text, usage) {
  const session = 'fake-session';
  const print = (json) => ({ action: 'print', json });
  return [
    { action: 'await_prompt' },
    print({ type: 'system', subtype: 'init', session_id: session, cwd: '.', tools: [], model: 'claude-fake' }),
    print({
      type: 'assistant',
      message: { id: 'msg-1', type: 'message', role: 'assistant', model: 'claude-fake', content: [{ type: 'text', text }] },
      session_id: session,
      uuid: 'uuid-1',
    }),
    ...(usage
      ? [print({ type: 'stream_event', event: { type: 'message_delta', delta: { stop_reason: 'end_turn' }, usage }, session_id: session, uuid: 'uuid-2' })]
      : []),
    print({ type: 'result', subtype: 'success', is_error: false, duration_ms: 10, result: text, num_turns: 1, session_id: session }),
  ];
}
