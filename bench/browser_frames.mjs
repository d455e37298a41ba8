// Frame measurements in a page of the browser benchmarks.

// Frame times while `act` runs in the page, one requestAnimationFrame apart:
// how many frames, how many were dropped at 60 per second, the worst one.
export async function frames(page, act) {
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (now) => {
      window.__frames.push(now - last);
      last = now;
      if (window.__frames.length < 20000 && !window.__stopFrames) requestAnimationFrame(tick);
    };
    window.__stopFrames = false;
    requestAnimationFrame(tick);
  });
  await act();
  const deltas = await page.evaluate(() => {
    window.__stopFrames = true;
    return window.__frames.slice(1);
  });
  const budget = 1000 / 60;
  return {
    frames: deltas.length,
    dropped: deltas.filter((d) => d > budget * 1.5).reduce((n, d) => n + Math.round(d / budget) - 1, 0),
    worst_ms: Math.round(Math.max(...deltas) * 10) / 10,
  };
}

// Scrolls the element `selector` by `dy` pixels a frame for `steps` frames.
export function scrollEachFrame(page, selector, dy, steps) {
  return page.evaluate(
    ([selector, dy, steps]) =>
      new Promise((resolve) => {
        const el = document.querySelector(selector);
        let n = 0;
        const step = () => {
          el.scrollTop += dy;
          if (++n < steps) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      }),
    [selector, dy, steps],
  );
}
