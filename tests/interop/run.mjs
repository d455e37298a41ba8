#!/usr/bin/env node
// The interop run: each chosen agent and version driven through the real
// backend, in parallel, each run in a temporary directory of its own (HOME,
// data, runtime and temp directories, repositories, captures) that is
// removed when the run passes and kept, named in its line, when it fails.
//   node run.mjs --modules DIR --backend BIN [agent[@version]...]
// Prints one line per run and a closing "N passed, N failed".
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as delay } from 'node:timers/promises';
import { runsOf } from './agents.mjs';
import { startBackend, conversation } from './backend.mjs';
import { startModelService, TASK_MARK, FOLLOW_UP_MARK, TEXTS, NOTE } from './model_service.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const REPO = 'interop-app';
const DENIAL = 'not in this run, please';

function parseArgs(argv) {
  const out = { names: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--modules') out.modules = argv[++i];
    else if (argv[i] === '--backend') out.backend = argv[++i];
    else out.names.push(argv[i]);
  }
  if (!out.modules || !out.backend) throw new Error('usage: run.mjs --modules DIR --backend BIN [agent[@version]...]');
  return out;
}

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

class Failure extends Error {}
function check(ok, what) { if (!ok) throw new Failure(what); }

const typeOf = (e) => e.entry_type?.type;
const statusOf = (e) => e.entry_type?.status?.status;
const textIs = (t) => (e) => typeOf(e) === 'assistant_message' && e.content?.trim() === t;
const isShell = (e) => typeOf(e) === 'tool_use' && JSON.stringify(e.entry_type.action_type ?? {}).includes('shell.txt');
const isEdit = (e) => typeOf(e) === 'tool_use' && e.entry_type.action_type?.action === 'file_edit' &&
  JSON.stringify(e.entry_type.action_type).includes('notes.txt');
const brief = (entries) => entries.map((e) => `${typeOf(e)}${statusOf(e) ? `(${statusOf(e)})` : ''}: ${String(e.content ?? '').slice(0, 120).replace(/\s+/g, ' ')}`).join('\n  ');

async function eventually(what, ms, probe) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Failure(`${what} (waited ${ms / 1000} s)`);
    await delay(250);
  }
}

// One run of one agent and version.
class Run {
  constructor({ agent, version, spec }, opts) {
    Object.assign(this, { agent, version, spec, opts });
    this.name = `${agent} ${version}`;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), `zq-interop-${agent}-${version}-`));
    for (const d of ['home', 'noauth-home', 'data', 'runtime', 'tmp', 'repos', 'capture']) fs.mkdirSync(this.dir(d), { mode: 0o700 });
    this.notes = [];
  }
  dir(...p) { return path.join(this.root, ...p); }

  // The environment of the backend (and so of everything it starts): this
  // run's directories only, no key of any model service.
  backendEnv() {
    const home = this.dir('home');
    return { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: home, USER: os.userInfo().username,
      XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local/share'), XDG_STATE_HOME: path.join(home, '.local/state'),
      XDG_RUNTIME_DIR: this.dir('runtime'), TMPDIR: this.dir('tmp'), ZQ_DATA_DIR: this.dir('data'),
      PORT: '0', HOST: '127.0.0.1', npm_config_cache: path.join(home, '.npm') };
  }

  homeEnv(home) {
    return { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_DATA_HOME: path.join(home, '.local/share'), XDG_STATE_HOME: path.join(home, '.local/state') };
  }

  writeProfiles() {
    const defaults = JSON.parse(fs.readFileSync(path.join(here, '../../src/executors/profiles/defaults/default_profiles.json'), 'utf8'));
    const exec = this.spec.executor;
    const builtIn = (variant) => defaults.executors[exec][variant][exec];
    const program = path.join(this.opts.modules, this.spec.versions[this.version]);
    const wrapped = (capture) => ['node', path.join(here, 'wrap.mjs'), this.dir('capture', capture), program, ...(this.spec.args ?? [])].join(' ');
    const noAuthHome = this.dir('noauth-home');
    const extra = this.spec.config ?? {};
    const variants = {
      INTEROP: { ...builtIn('DEFAULT'), ...extra, base_command_override: wrapped('agent.jsonl'), env: this.spec.env(this.model.url, this) },
      INTEROP_NOAUTH: { ...builtIn('DEFAULT'), base_command_override: wrapped('noauth.jsonl'),
        env: { ...this.homeEnv(noAuthHome), ...(this.spec.noAuthEnv?.(this) ?? {}) } },
    };
    if (this.spec.approvalVariant !== null)
      variants.INTEROP_APPROVALS = { ...(this.spec.approvalConfig ? { ...builtIn('DEFAULT'), ...this.spec.approvalConfig } : builtIn(this.spec.approvalVariant ?? 'APPROVALS')),
        ...extra, base_command_override: wrapped('agent.jsonl'), env: this.spec.env(this.model.url, this) };
    const executors = { [exec]: Object.fromEntries(Object.entries(variants).map(([k, v]) => [k, { [exec]: v }])) };
    fs.writeFileSync(this.dir('data', 'profiles.json'), JSON.stringify({ executors }, null, 2));
  }

  makeRepo() {
    const repo = this.dir('repos', REPO);
    fs.mkdirSync(repo);
    git(repo, 'init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(repo, 'README.md'), '# interop\n');
    git(repo, 'add', '.');
    git(repo, 'commit', '-q', '-m', 'first');
    return repo;
  }

  async start() {
    const home = this.dir('home');
    fs.writeFileSync(path.join(home, '.gitconfig'), '[user]\n\tname = Interop\n\temail = interop@zelqo.invalid\n');
    this.repo = this.makeRepo();
    this.model = await startModelService({ logFile: this.dir('capture', 'model.jsonl'), repoName: REPO, worktrees: this.dir('tmp') + '/' });
    this.spec.prepare?.(this, home);
    this.writeProfiles();
    this.api = await startBackend({ binary: this.opts.backend, env: this.backendEnv(), cwd: this.root,
      logFile: this.dir('capture', 'backend.log'), runtimeDir: this.dir('runtime') });
    const project = await this.api.call('POST', '/api/projects',
      { name: 'interop', repositories: [{ display_name: REPO, git_repo_path: this.repo }] });
    this.projectId = project.id;
    const repos = await this.api.call('GET', `/api/projects/${project.id}/repositories`);
    this.repoId = repos[0].repo_id ?? repos[0].id;
  }

  profile(variant) { return { executor: this.spec.executor, variant }; }

  async processOf(sessionId, after = new Set()) {
    return eventually('the agent run never started', 60_000, async () => {
      const list = await this.api.call('GET', `/api/execution-processes?session_id=${sessionId}`);
      return list.find((p) => p.run_reason === 'codingagent' && !after.has(p.id));
    });
  }

  // Follows a run's conversation to its end, answering each approval with
  // the next of `answers`; returns its entries.
  async follow(processId, label, answers = []) {
    // Until the child is spawned the run's row has no stream yet and its socket answers 404.
    let ws = null;
    await eventually(`${label}: the conversation socket never opened`, 60_000, async () => {
      try {
        ws = await this.api.socket(`/api/execution-processes/${processId}/normalized-logs/ws`);
      } catch (e) {
        if (!/: 404 /.test(e.message)) throw e;
      }
      return ws;
    });
    const frames = [];
    const answered = new Set();
    const deadline = Date.now() + 240_000;
    try {
      for (;;) {
        const text = await ws.next(deadline - Date.now());
        if (text === null) throw new Failure(`${label}: the conversation did not end (${ws.closed ? 'socket closed' : 'timed out'})`);
        frames.push(text);
        if (text === '{"finished":true}') break;
        for (const e of conversation([text])) {
          const id = e.entry_type?.status?.approval_id;
          if (statusOf(e) !== 'pending_approval' || !id || answered.has(id)) continue;
          answered.add(id);
          // Past the scripted answers (a commit the agent was reminded of) every call is approved.
          const answer = answers.shift() ?? { status: 'approved' };
          this.approvals.push({ tool: e.entry_type.tool_name, action: e.entry_type.action_type, answer });
          await this.api.call('POST', `/api/approvals/${id}/respond`, { execution_process_id: processId, status: answer });
        }
      }
    } finally {
      ws.close();
    }
    fs.writeFileSync(this.dir('capture', `${label}.frames.jsonl`), frames.join('\n') + '\n');
    const entries = conversation(frames);
    this.notes.push(`${label} entries:\n  ${brief(entries)}`);
    return entries;
  }

  async attempt(title, variant, answers) {
    const task = await this.api.call('POST', '/api/tasks', { project_id: this.projectId, title, description: `${TASK_MARK}: ${title}` });
    const ws = await this.api.call('POST', '/api/task-attempts',
      { task_id: task.id, executor_profile_id: this.profile(variant), repos: [{ repo_id: this.repoId, target_branch: 'main' }] });
    const sessionId = await eventually('the attempt opened no session', 60_000, async () =>
      (await this.api.call('GET', `/api/sessions?workspace_id=${ws.id}`))[0]?.id);
    const process = await this.processOf(sessionId);
    const entries = await this.follow(process.id, variant.toLowerCase(), answers);
    return { task, workspace: ws, sessionId, process, entries };
  }

  // Waits for the run's end and its after-run steps: the process ended and
  // the task moved to review.
  async settled(run) {
    const process = await eventually('the run did not end', 60_000, async () => {
      const p = await this.api.call('GET', `/api/execution-processes/${run.process.id}`);
      return p.status !== 'running' && p;
    });
    check(process.status === 'completed', `the run ended ${process.status} (exit ${process.exit_code})`);
    await eventually(`the task is not in review`, 30_000, async () =>
      (await this.api.call('GET', `/api/tasks/${run.task.id}`)).status === 'inreview');
    const attempt = await this.api.call('GET', `/api/task-attempts/${run.workspace.id}`);
    return attempt.branch;
  }

  branchFile(branch, file) {
    try { return git(this.repo, 'show', `${branch}:${file}`); } catch { return null; }
  }

  modelRequests() {
    return fs.readFileSync(this.dir('capture', 'model.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  }

  // Error entries fail the run but leave the other checks to run.
  noErrors(entries, label) {
    const errors = entries.filter((e) => typeOf(e) === 'error_message');
    if (errors.length) this.soft.push(`${label}: error entries: ${errors.map((e) => e.content).join(' | ').slice(0, 400)}`);
  }

  async defaultRun() {
    const run = await this.attempt('Greet the reader', 'INTEROP', []);
    const e = run.entries;
    this.noErrors(e, 'default');
    check(e.filter(textIs(TEXTS.opening)).length === 1, `default: the opening text is not shown once`);
    check(e.filter(textIs(TEXTS.final)).length === 1, `default: the final text is not shown once`);
    const shell = e.filter(isShell);
    check(shell.length === 1 && statusOf(shell[0]) === 'success', `default: the shell command is not one successful entry`);
    // A file edit that went through may stay "created": only its failure changes it.
    const edit = e.filter(isEdit);
    check(edit.length === 1 && ['success', 'created'].includes(statusOf(edit[0])), `default: the file edit is not one entry that went through (${statusOf(edit[0] ?? {})})`);
    const branch = await this.settled(run);
    check(this.branchFile(branch, 'notes.txt') === NOTE, `default: the commit on ${branch} lacks the edit`);
    check(this.branchFile(branch, 'shell.txt') === 'from the shell\n', `default: the commit on ${branch} lacks the shell command's file`);
    this.first = run;
  }

  // The follow-up of the default run, in the agent's own session.
  async followUpRun() {
    const run = this.first;
    check(run, 'follow-up: the default run did not get so far');
    const before = new Set([run.process.id]);
    await this.api.call('POST', `/api/sessions/${run.sessionId}/follow-up`,
      { prompt: `${FOLLOW_UP_MARK}: say whether you remember the task`, executor_profile_id: this.profile('INTEROP') });
    const next = await this.processOf(run.sessionId, before);
    const f = await this.follow(next.id, 'follow-up');
    this.noErrors(f, 'follow-up');
    check(!f.some(textIs(TEXTS.lost)), 'follow-up: the agent did not resume its session (the first turn was not sent)');
    check(f.some(textIs(TEXTS.resumed)), 'follow-up: no answer shown');
    await this.settled({ ...run, process: next });
  }

  async approvalRun() {
    const run = await this.attempt('Greet with approvals', 'INTEROP_APPROVALS',
      [{ status: 'approved' }, { status: 'denied', reason: DENIAL }]);
    const e = run.entries;
    this.noErrors(e, 'approvals');
    check(this.approvals.length >= 2, `approvals: ${this.approvals.length} approvals asked, not 2 or more`);
    const shell = e.filter(isShell);
    check(shell.length === 1 && statusOf(shell[0]) === 'success', `approvals: the approved shell command did not succeed (${statusOf(shell[0] ?? {})})`);
    const edit = e.filter(isEdit);
    check(edit.length === 1 && statusOf(edit[0]) === 'denied', `approvals: the denied edit is not shown denied (${statusOf(edit[0] ?? {})})`);
    check(this.modelRequests().some((r) => r.body?.includes(DENIAL)), `approvals: the denial's reason never reached the model`);
    // After a denial an agent may end its turn: any reply after the denied edit will do.
    check(e.slice(e.indexOf(edit[0])).some((x) => typeOf(x) === 'assistant_message'), `approvals: no reply after the denial`);
    const branch = await this.settled(run);
    check(this.branchFile(branch, 'shell.txt') === 'from the shell\n', `approvals: the commit on ${branch} lacks the approved command's file`);
    check(this.branchFile(branch, 'notes.txt') === null, `approvals: the denied edit was committed`);
  }

  async noAuthRun() {
    const run = await this.attempt('Greet without a sign-in', 'INTEROP_NOAUTH', []);
    const setup = run.entries.filter((e) => typeOf(e) === 'error_message' && e.entry_type.error_type?.type === 'setup_required');
    check(setup.length >= 1, 'sign-in: no setup_required entry');
  }

  async stop() {
    if (this.api) {
      this.api.child.kill('SIGTERM');
      await eventually('the backend did not stop', 20_000, async () => this.api.exited()).catch(() => this.api.child.kill('SIGKILL'));
    }
    await this.model?.close();
    // Whatever still runs from this run's directories is a leak: named, then ended.
    const left = [];
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
        const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8');
        if (Number(pid) !== process.pid && (cmd.includes(this.root) || env.includes(this.root))) {
          left.push(`${pid} ${cmd.slice(0, 200)}`);
          process.kill(Number(pid), 'SIGKILL');
        }
      } catch { /* gone */ }
    }
    return left;
  }

  async go() {
    this.approvals = [];
    this.soft = [];
    const steps = [];
    let failure = null;
    try {
      await this.start();
      const plan = [['default', () => this.defaultRun()], ['follow-up', () => this.followUpRun()], ['approvals', () => this.approvalRun()], ['sign-in', () => this.noAuthRun()]]
        .filter(([label]) => !(label === 'approvals' && this.spec.approvalVariant === null))
        .filter(([label]) => !(label === 'sign-in' && this.spec.noAuthSkipped))
        .filter(([label]) => !(this.spec.blocked && label !== 'sign-in'));
      // Each step on its own: one that fails leaves the others to run.
      const failed = [];
      for (const [label, step] of plan) {
        try {
          await step();
          steps.push(label);
        } catch (e) {
          if (!(e instanceof Failure)) throw e;
          failed.push(e.message);
        }
      }
      if (failed.length) throw new Failure(failed.join('; ') + (steps.length ? ` (passed: ${steps.join(', ')})` : ''));
      if (this.spec.approvalVariant === null) steps.push('no approval variant');
      if (this.spec.noAuthSkipped) steps.push(`sign-in not checked: ${this.spec.noAuthSkipped}`);
      if (this.spec.blocked) throw new Failure(`only the sign-in run was driven (${steps.join(', ')}): ${this.spec.blocked}`);
    } catch (e) {
      failure = e instanceof Failure ? e.message : `${e.stack ?? e}`;
    }
    if (!failure && this.soft.length) failure = this.soft.join('; ');
    else if (failure && this.soft.length) failure += ` (also: ${this.soft.join('; ')})`;
    const left = await this.stop().catch((e) => [`cleanup failed: ${e}`]);
    if (!failure && left.length) failure = `processes left running: ${left.join('; ')}`;
    fs.writeFileSync(this.dir('capture', 'notes.txt'), this.notes.join('\n\n') + '\n');
    if (!failure) fs.rmSync(this.root, { recursive: true, force: true });
    return { ok: !failure, line: failure ? `FAIL ${this.name}: ${failure} (captures: ${this.dir('capture')})` : `PASS ${this.name} (${steps.join(', ')})` };
  }
}

// Codex makes this directory of its own whatever TMPDIR says (empty once it
// ends): one the runs made is removed once they all ended.
const codexDaemonDir = path.join('/tmp', `codex-daemon-${process.getuid()}`);
const hadCodexDaemonDir = fs.existsSync(codexDaemonDir);

const opts = parseArgs(process.argv.slice(2));
const runs = runsOf(opts.names);
const results = await Promise.all(runs.map(async (r) => {
  const result = await new Run(r, opts).go();
  console.log(result.line);
  return result;
}));
if (!hadCodexDaemonDir) try { fs.rmdirSync(codexDaemonDir); } catch { /* absent, or in use: kept */ }
const passed = results.filter((r) => r.ok).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(passed === results.length ? 0 : 1);
