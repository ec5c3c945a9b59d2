// What the browser scripts share: Debian's chromium started for software WebGL on a closed
// network, waiting on what the game says, and touch drags with real touch events.
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

/// SKYLATCH_CHROMIUM, else chromium (or chromium-browser) on PATH.
export function findChromium() {
  if (process.env.SKYLATCH_CHROMIUM) return process.env.SKYLATCH_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (existsSync(join(dir, name))) return join(dir, name);
  throw new Error('no chromium on PATH (set SKYLATCH_CHROMIUM)');
}

/// Headless chromium with SwiftShader's WebGL and none of its background connections.
/// `backForwardCache`: keep the back/forward cache that Playwright turns off by default.
export function launchChromium({ backForwardCache = false } = {}) {
  return chromium.launch({
    executablePath: findChromium(),
    ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : [],
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// Polls `predicate` (a value or a promise of one) every 50 ms; throws after `timeoutMs` naming `what` it waited for.
export async function until(what, predicate, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/// A touch drag with real touch events: down at `from`, moving to `to` in `steps` moves
/// `stepMs` apart, held for `holdMs`. Resolves to the function that lifts the finger.
export async function startDrag(page, from, to, holdMs, { steps = 8, stepMs = 16 } = {}) {
  const cdp = await page.context().newCDPSession(page);
  const touch = (type, p) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: p ? [{ x: p.x, y: p.y }] : [] });
  await touch('touchStart', from);
  for (let i = 1; i <= steps; ++i) {
    await touch('touchMove', { x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps });
    await sleep(stepMs);
  }
  await sleep(holdMs);
  return () => touch('touchEnd');
}

/// Where a button lies on the page, in CSS pixels: its UiRect and its parents' rects, inspected
/// through the console (`trace` is the page's trace lines as they arrive) and laid out as the game
/// lays them out (reference pixels of a 960-pixel-tall screen, scaled to the canvas).
export async function buttonCentre(page, trace, path, { timeoutMs = 5000 } = {}) {
  const parts = path.split('/');
  const records = [];
  for (let i = 1; i <= parts.length; ++i) {
    const p = parts.slice(0, i).join('/');
    const count = trace.length;
    await page.evaluate((s) => window.Module.skylatchCommand(JSON.stringify({ steps: s })), [{ frame: 1, inspect: [p] }]);
    await until(`inspect ${p}`, () => trace.slice(count).some((e) => e.type === 'inspect' && e.object === p), timeoutMs);
    records.push(trace.slice(count).find((e) => e.type === 'inspect' && e.object === p));
  }
  const [cssW, cssH] = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return [r.width, r.height];
  });
  const scale = cssH / 960;
  let rect = { x: 0, y: 0, w: cssW, h: cssH };
  for (const record of records) {
    const ui = record.components.find((c) => c.type === 'UiRect');
    if (!ui) {  // a rect's parent counts only with a rect of its own; else the screen does
      rect = { x: 0, y: 0, w: cssW, h: cssH };
      continue;
    }
    const { anchor, offset, size } = ui.fields;
    const w = size[0] > 0 ? size[0] * scale : rect.w;
    const h = size[1] > 0 ? size[1] * scale : rect.h;
    const cx = size[0] > 0 ? rect.x + anchor[0] * rect.w + offset[0] * scale : rect.x + rect.w / 2 + offset[0] * scale;
    const cy = size[1] > 0 ? rect.y + anchor[1] * rect.h + offset[1] * scale : rect.y + rect.h / 2 + offset[1] * scale;
    rect = { x: cx - w / 2, y: cy - h / 2, w, h };
  }
  return { x: rect.x + rect.w / 2, y: rect.y + rect.h / 2 };
}
