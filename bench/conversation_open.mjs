// A conversation of 100,000 entries and a live run of 1,000 patches a second,
// in headless Chromium against the real backend with the fake agent: the time
// from navigation to the conversation's last entry on screen, the frames
// while it scrolls, and how far the screen lags behind a run that writes
// 1,000 entries a second.
// Run: ZQ_TEST_BIN_DIR=build/test ZQ_WEB_DIST=build/test/web/dist node bench/conversation_open.mjs
// (ZQ_BENCH_ENTRIES and ZQ_BENCH_LIVE_SECONDS change the sizes; ZQ_BENCH_TRACE=1
// prints the requests of each opening, ZQ_BENCH_PROFILE=1 where the page spent
// its time during the live run.)
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { startHarness, fakeAgentPath } from '../web/e2e/harness.mjs';
import { frames, scrollEachFrame } from './browser_frames.mjs';

const total = Number(process.env.ZQ_BENCH_ENTRIES ?? 100000);
const liveRate = 1000;
const liveSeconds = Number(process.env.ZQ_BENCH_LIVE_SECONDS ?? 10);
const session = 'bench-session';

const line = (id, text) =>
  JSON.stringify({
    type: 'assistant',
    message: { id, type: 'message', role: 'assistant', model: 'claude-fake', content: [{ type: 'text', text }] },
    session_id: session,
    uuid: `uuid-${id}`,
  });
const opening = [
  { action: 'await_prompt' },
  { action: 'print', json: { type: 'system', subtype: 'init', session_id: session, cwd: '.', tools: [], model: 'claude-fake' } },
];
const result = { action: 'print', json: { type: 'result', subtype: 'success', is_error: false, duration_ms: 1, result: 'Done.', num_turns: 1, session_id: session } };

function plays(file, actions) {
  writeFileSync(`${file}.new`, actions.map((a) => JSON.stringify(a)).join('\n') + '\n');
  renameSync(`${file}.new`, file);
}

async function processesOf(attemptId) {
  for (;;) {
    const [s] = await h.api('GET', `/api/sessions?workspace_id=${attemptId}`);
    if (s) return { session: s, list: await h.api('GET', `/api/execution-processes?session_id=${s.id}`) };
    await delay(200);
  }
}

async function finished(attemptId) {
  for (;;) {
    const { list } = await processesOf(attemptId);
    const run = list.find((p) => p.run_reason === 'codingagent');
    if (run && run.status !== 'running') return run;
    await delay(500);
  }
}

const h = await startHarness();
try {
  const scenario = join(h.home, 'scenario.jsonl');
  const fake = fakeAgentPath();
  const profiles = JSON.parse((await h.api('GET', '/api/profiles')).content);
  profiles.executors.CLAUDE_CODE.DEFAULT = { CLAUDE_CODE: { base_command_override: `'${fake}' --scenario '${scenario}'` } };
  await h.api('PUT', '/api/profiles', profiles);
  const project = await h.project('Big');
  const [repo] = await h.api('GET', `/api/projects/${project.id}/repositories`);
  const start = async (title) => {
    const task = await h.api('POST', '/api/tasks', { project_id: project.id, title });
    const attempt = await h.api('POST', '/api/task-attempts', {
      task_id: task.id,
      executor_profile_id: { executor: 'CLAUDE_CODE', variant: null },
      repos: [{ repo_id: repo.id, target_branch: 'main' }],
    });
    return { task, attempt };
  };

  // The long conversation, written by one run.
  const history = join(h.home, 'history.jsonl');
  writeFileSync(history, Array.from({ length: total }, (_, i) => line(`h${i}`, `Entry ${i + 1} of the long conversation.`)).join('\n') + '\n');
  plays(scenario, [...opening, { action: 'print_file', path: history }, result]);
  const made = Date.now();
  const long = await start('A long conversation');
  const run = await finished(long.attempt.id);
  // The run's end is recorded before its log is all normalized: wait for the last entry.
  let count = 0;
  while (count < total) {
    await delay(500);
    count = await h
      .api('GET', `/api/execution-processes/${run.id}/normalized-entries?limit=0`)
      .then((p) => p.total)
      .catch(() => 0);
  }
  console.log(`wrote ${count} entries in ${((Date.now() - made) / 1000).toFixed(1)} s`);
  // What the screen's first request costs the backend: the last page of the run.
  const pageRuns = [];
  for (let i = 0; i < 3; i++) {
    const asked = Date.now();
    await h.api('GET', `/api/execution-processes/${run.id}/normalized-entries?limit=500&tail=true`);
    pageRuns.push(Date.now() - asked);
  }
  const pageMs = pageRuns.sort((a, b) => a - b)[1];
  const longUrl = `/projects/${project.id}/tasks/${long.task.id}/attempts/${long.attempt.id}`;

  const runs = [];
  for (let i = 0; i < 3; i++) {
    const page = await h.page('/tags');
    await page.getByRole('heading', { name: 'Tags' }).waitFor();
    const t0 = Date.now();
    await page.goto(h.origin + longUrl);
    await page.getByRole('log', { name: 'Conversation' }).getByText(`Entry ${total} of the long conversation.`).waitFor();
    runs.push(Date.now() - t0);
    if (process.env.ZQ_BENCH_TRACE)
      console.log(
        await page.evaluate(() =>
          performance
            .getEntriesByType('resource')
            .map((e) => `${Math.round(e.startTime)}+${Math.round(e.duration)} ${e.name.replace(location.origin, '')}`)
            .join('\n'),
        ),
        await page.evaluate(() => JSON.stringify(performance.getEntriesByType('navigation').map((e) => [e.domContentLoadedEventEnd, e.loadEventEnd]))),
      );
    await page.close();
  }
  runs.sort((a, b) => a - b);

  const page = await h.page(longUrl);
  const log = page.getByRole('log', { name: 'Conversation' });
  await log.getByText(`Entry ${total} of the long conversation.`).waitFor();
  const scroll = await frames(page, () => scrollEachFrame(page, '[role="log"][aria-label="Conversation"]', -400, 300));
  // A jump far up: the page there is fetched, then that part scrolls.
  await page.evaluate(() => (document.querySelector('[role="log"][aria-label="Conversation"]').scrollTop = 0));
  await log.getByText('Entry 1 of the long conversation.').waitFor();
  const scrollTop = await frames(page, () => scrollEachFrame(page, '[role="log"][aria-label="Conversation"]', 400, 300));
  await page.close();

  // The live run: batches of 100 entries ten times a second, the screen open from its start.
  const batches = liveSeconds * (liveRate / 100);
  const live = [];
  for (let b = 0; b < batches; b++) {
    const file = join(h.home, `live-${b}.jsonl`);
    writeFileSync(file, Array.from({ length: 100 }, (_, i) => line(`l${b * 100 + i}`, `Live ${b * 100 + i + 1}`)).join('\n') + '\n');
    live.push({ action: 'print_file', path: file }, { action: 'sleep', ms: 100 });
  }
  plays(scenario, [...opening, { action: 'sleep', ms: 3000 }, ...live, result]);
  const stream = await start('A fast run');
  const livePage = await h.page(`/projects/${project.id}/tasks/${stream.task.id}/attempts/${stream.attempt.id}`);
  // Each time the highest entry on screen moves: when, and which.
  await livePage.evaluate(() => {
    window.__seen = [];
    let best = 0;
    const look = () => {
      const log = document.querySelector('[role="log"][aria-label="Conversation"]');
      for (const m of (log?.textContent ?? '').matchAll(/Live (\d+)/g)) {
        const n = Number(m[1]);
        if (n > best) {
          best = n;
          window.__seen.push([performance.now(), n]);
        }
      }
      if (!window.__stopSeen) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  const last = liveSeconds * liveRate;
  const cdp = process.env.ZQ_BENCH_PROFILE ? await livePage.context().newCDPSession(livePage) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  const liveFrames = await frames(livePage, () =>
    livePage
      .getByRole('log', { name: 'Conversation' })
      .getByText(`Live ${last}`, { exact: true })
      .waitFor({ timeout: 120000 })
      .catch(async (e) => {
        const { list } = await processesOf(stream.attempt.id);
        const run = list.find((p) => p.run_reason === 'codingagent');
        const got = await h.api('GET', `/api/execution-processes/${run.id}/normalized-entries?limit=1&tail=true`);
        const seen = await livePage.evaluate(() => window.__seen.slice(-3));
        console.log(JSON.stringify({ run: run.status, total: got.total, last: got.entries, seen }));
        throw e;
      }),
  );
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const dt = profile.timeDeltas;
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const n = byId.get(id);
      const key = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    });
    console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${Math.round(v)} ms ${k}`).join('\n'));
  }
  const seen = await livePage.evaluate(() => {
    window.__stopSeen = true;
    return window.__seen;
  });
  // Lag: how late each new highest entry appeared against the pace of 1,000 a second, taking the first one seen as on time.
  const [t0, n0] = seen[0];
  const lags = seen.map(([t, n]) => t - t0 - ((n - n0) * 1000) / liveRate).sort((a, b) => a - b);
  const pct = (p) => Math.round(lags[Math.min(lags.length - 1, Math.floor(lags.length * p))]);
  const shownRate = Math.round(((seen.at(-1)[1] - n0) * 1000) / (seen.at(-1)[0] - t0));
  await livePage.close();

  const out = {
    entries: count,
    last_page_api_ms: pageMs,
    last_page_api_runs_ms: pageRuns,
    open_ms: runs[1],
    open_runs_ms: runs,
    scroll_up_from_end: scroll,
    scroll_down_from_start: scrollTop,
    live: { entries: last, shown_per_s: shownRate, lag_ms_p50: pct(0.5), lag_ms_p95: pct(0.95), lag_ms_max: pct(1), frames: liveFrames },
  };
  console.log(JSON.stringify(out, null, 2));
  const ok =
    out.open_ms < 1000 && scroll.dropped === 0 && scrollTop.dropped === 0 && out.live.lag_ms_p95 < 500 && shownRate >= liveRate * 0.95;
  console.log(ok ? 'within the targets' : 'OUTSIDE the targets (open < 1000 ms, no dropped frames, live lag p95 < 500 ms at >= 950 entries/s)');
  process.exitCode = ok ? 0 : 1;
} finally {
  await h.close();
}
