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
