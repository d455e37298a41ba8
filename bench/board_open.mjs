// The board with 10,000 tasks in one project, in headless Chromium against
// the real backend: the time from navigation to the board on screen and to
// its first answered click, the frames while a column scrolls and while a
// card is dragged, and the compressed size of the board route's code.
// Run: ZQ_TEST_BIN_DIR=build/test ZQ_WEB_DIST=build/test/web/dist node bench/board_open.mjs
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { startHarness } from '../web/e2e/harness.mjs';
import { frames, scrollEachFrame } from './browser_frames.mjs';

const total = Number(process.env.ZQ_BENCH_TASKS ?? 10000);
const shares = { todo: 0.4, inprogress: 0.2, inreview: 0.2, done: 0.15, cancelled: 0.05 };

function routeSize(dist) {
  // The board route: the entry script and its stylesheet; every other screen is a lazy chunk.
  const assets = join(dist, 'assets');
  const files = readdirSync(assets).filter((f) => f === 'main.js' || /^main-.*\.css$/.test(f) || /^locale-.*\.js$/.test(f));
  return files.reduce((n, f) => n + gzipSync(readFileSync(join(assets, f)), { level: 9 }).length, 0);
}

const h = await startHarness();
try {
  const project = await h.project('Big');
  const statuses = Object.entries(shares).flatMap(([s, share]) => Array(Math.round(total * share)).fill(s));
  let next = 0;
  const started = Date.now();
  await Promise.all(
    Array.from({ length: 16 }, async () => {
      while (next < statuses.length) {
        const i = next++;
        await h.api('POST', '/api/tasks', { project_id: project.id, title: `Task ${i}: tidy module ${i % 97}`, status: statuses[i] });
      }
    }),
  );
  console.log(`created ${statuses.length} tasks in ${((Date.now() - started) / 1000).toFixed(1)} s`);

  const runs = [];
  for (let run = 0; run < 3; run++) {
    const page = await h.page('/tags');
    await page.getByRole('heading', { name: 'Tags' }).waitFor();
    const t0 = Date.now();
    await page.goto(`${h.origin}/projects/${project.id}`);
    await page.locator('.column[data-status="cancelled"] .card').first().waitFor();
    const shown = Date.now() - t0;
    await page.locator('.column[data-status="todo"] .card').first().click();
    await page.getByRole('complementary').waitFor();
    const interactive = Date.now() - t0;
    runs.push({ shown, interactive });
    await page.close();
  }
  runs.sort((a, b) => a.interactive - b.interactive);
  const median = runs[1];
  console.log(`open: ${JSON.stringify(runs)}`);

  const page = await h.page(`/projects/${project.id}`);
  const todo = page.locator('.column[data-status="todo"] .column-body');
  await todo.locator('.card').first().waitFor();
  const scroll = await frames(page, () => scrollEachFrame(page, '.column[data-status="todo"] .column-body', 240, 180));
  await page.evaluate(() => (document.querySelector('.column[data-status="todo"] .column-body').scrollTop = 0));
  const top = page.locator('.column[data-status="todo"] [data-index="0"] .card');
  await top.waitFor();
  const from = await top.boundingBox();
  const to = await page.locator('.column[data-status="done"]').boundingBox();
  const drag = await frames(page, async () => {
    await page.mouse.move(from.x + 20, from.y + 10);
    await page.mouse.down();
    const steps = 60;
    for (let i = 1; i <= steps; i++) {
      await page.mouse.move(from.x + 20 + ((to.x + to.width / 2 - from.x - 20) * i) / steps, from.y + 10 + (100 * i) / steps);
    }
    await page.mouse.up();
  });
  const result = {
    tasks: statuses.length,
    open_shown_ms: median.shown,
    open_interactive_ms: median.interactive,
    runs,
    scroll,
    drag,
    board_route_gzip_kb: Math.round(routeSize(process.env.ZQ_WEB_DIST) / 102.4) / 10,
  };
  console.log(JSON.stringify(result, null, 2));
  const ok = result.open_interactive_ms < 1000 && scroll.dropped === 0 && drag.dropped === 0 && result.board_route_gzip_kb <= 300;
  console.log(ok ? 'within the targets' : 'OUTSIDE the targets (interactive < 1000 ms, no dropped frames, route <= 300 KB)');
  process.exitCode = ok ? 0 : 1;
} finally {
  await h.close();
}
