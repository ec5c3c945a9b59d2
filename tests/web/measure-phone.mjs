// A low-end phone's CPU in headless chromium: the page's main thread slowed by chromium's CPU
// throttling, calibrated against a fixed loop in the same run. Plays the five-level autopilot in
// one visit (the game's own clock) and a person's play (the real clock, a script of touches: the
// buttons and the steering by real touch events, the turrets through the console's tap step),
// and prints per level and phase the frame rate, and the interval and the game's update of a frame
// (all its physics steps and hooks) at the 50th, 95th and 99th percentiles. Not a test: figures
// for docs/performance.md. The autopilot's trace is compared with the native build's
// (SKYLATCH_BINARY, default build/release/skylatch) when there is one.
//
//   node tests/web/measure-phone.mjs [--rate R] [--play autopilot|person|both] [--levels N] [--seed N]
//   (default rate 5, both plays, 5 levels, seed 1; SKYLATCH_WEB_SITE: the build, default build/web)
import { buttonCentre, launchChromium, sleep, until } from './harness.mjs';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { startServer } from './serve.mjs';

const { values: opts } = parseArgs({
  options: {
    rate: { type: 'string', default: '5' }, play: { type: 'string', default: 'both' },
    levels: { type: 'string', default: '5' }, seed: { type: 'string', default: '1' },
  },
});
const rate = Number(opts.rate);
const levels = Number(opts.levels);
const site = process.env.SKYLATCH_WEB_SITE || join(import.meta.dirname, '../../build/web');
if (!existsSync(join(site, 'index.html'))) throw new Error(`no build at ${site}: run scripts/build-web`);
const phone = { viewport: { width: 540, height: 960 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };

/// Milliseconds of a fixed integer loop on the page's main thread, the median of three after a
/// run that warms the compiler up.
async function fixedLoop(page) {
  const times = [];
  for (let i = 0; i < 4; ++i)
    times.push(await page.evaluate(() => {
      const t0 = performance.now();
      let x = 1;
      for (let k = 0; k < 3e7; ++k) x = (Math.imul(x, 1664525) + 1013904223) | 0;
      return performance.now() - t0 + (x === 0.5 ? 1 : 0);
    }));
  return times.slice(1).sort((a, b) => a - b)[1];
}

/// A new page throttled at `rate`, with the slowdown the loop showed.
async function throttledPage(browser) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  const plain = await fixedLoop(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  const slowed = await fixedLoop(page);
  return { page, cdp, plain, slowed };
}

/// Listens to the page: the trace's events and the game's per-frame times.
function listen(page) {
  const game = { trace: [], frames: [], summary: '', errors: [] };
  page.on('console', (m) => {
    const text = m.text();
    if (text.startsWith('{')) game.trace.push(JSON.parse(text));
    else if (text.startsWith('play frames:')) {
      for (const item of text.slice('play frames:'.length).split(',')) {
        const [frame, interval, update, draw] = item.trim().split(' ').map(Number);
        if (Number.isFinite(frame)) game.frames.push({ frame, interval, update, draw });
      }
    } else if (text.startsWith('play: ')) game.summary = text;
  });
  page.on('pageerror', (e) => game.errors.push(String(e)));
  return game;
}

const seen = (game, type, fields = {}) =>
  game.trace.some((e) => e.type === type && Object.entries(fields).every(([k, v]) => e[k] === v));

/// Where each frame belongs: level and phase, from the trace (flight from the level's start to the
/// landing's slow motion, landing until the time scale is back, fight until the level is complete,
/// then the completed level's screen).
function phases(trace) {
  const marks = [];
  let level = 0;
  let landing = false;
  for (const e of trace) {
    if (e.type === 'analytics' && e.event === 'level_started') {
      level = e.level;
      marks.push({ frame: e.frame, level, phase: 'flight' });
    } else if (e.type === 'timescale' && e.scale < 1 && level && !landing) {
      landing = true;
      marks.push({ frame: e.frame, level, phase: 'landing' });
    } else if (e.type === 'timescale' && e.scale === 1 && landing) {
      landing = false;
      marks.push({ frame: e.frame, level, phase: 'fight' });
    } else if (e.type === 'analytics' && e.event === 'level_complete') {
      marks.push({ frame: e.frame, level, phase: 'complete' });
    }
  }
  return marks;
}

const quantile = (v, q) => {
  if (!v.length) return NaN;
  const s = [...v].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

function report(title, game) {
  const marks = phases(game.trace);
  const groups = new Map();
  for (const f of game.frames) {
    let mark = null;
    for (const m of marks) if (m.frame < f.frame) mark = m;  // a mark's own frame still ran the phase before
    if (!mark) continue;
    const key = `${mark.level} ${mark.phase}`;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(f);
  }
  console.log(`\n${title}`);
  console.log('| level | phase | frames | fps | interval p50 / p95 / p99 (ms) | game update p50 / p95 / p99 (ms) | drawing p50 (ms) |');
  console.log('| ---: | --- | ---: | ---: | ---: | ---: | ---: |');
  const fmt = (v) => [0.5, 0.95, 0.99].map((q) => quantile(v, q).toFixed(1)).join(' / ');
  for (const [key, frames] of groups) {
    const [level, phase] = key.split(' ');
    const intervals = frames.map((f) => f.interval).filter((v) => v > 0);
    const fps = (1000 * intervals.length) / intervals.reduce((a, b) => a + b, 0);
    console.log(`| ${level} | ${phase} | ${frames.length} | ${fps.toFixed(1)} | ${fmt(intervals)} | ${fmt(frames.map((f) => f.update))} | ` +
                `${quantile(frames.map((f) => f.draw), 0.5).toFixed(1)} |`);
  }
  if (game.errors.length) console.log(`page errors: ${game.errors.join('; ')}`);
}

async function autopilot(browser, url) {
  const { page, plain, slowed } = await throttledPage(browser);
  const game = listen(page);
  await page.goto(`${url}?autopilot=1&levels=${levels}&seed=${opts.seed}&trace=1&frametimes=1`);
  await until('the autopilot to finish', () => game.summary !== '', 900000);
  report(`autopilot, ${levels} levels in one visit, seed ${opts.seed}; throttling rate ${rate}: fixed loop ` +
         `${plain.toFixed(0)} ms -> ${slowed.toFixed(0)} ms, slowdown ${(slowed / plain).toFixed(2)}x`, game);
  compareWithNative(game.trace);
  await page.context().close();
}

/// Says whether the page's autopilot traced the run event for event as the native build does.
function compareWithNative(trace) {
  const binary = process.env.SKYLATCH_BINARY || join(import.meta.dirname, '../../build/release/skylatch');
  if (!existsSync(binary)) return console.log(`trace: not compared (no native build at ${binary})`);
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-phone-'));
  let native;
  try {
    native = execFileSync(binary, ['run', '--autopilot', '--levels', String(levels), '--seed', opts.seed,
                                   '--settings', join(folder, 'settings.json'), '--trace', '-'], { maxBuffer: 1 << 28 })
      .toString().trim().split('\n').map((l) => JSON.parse(l)).filter((e) => e.type !== 'end').map((e) => JSON.stringify(e));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const page = trace.filter((e) => e.type !== 'end').map((e) => JSON.stringify(e));
  let at = native.findIndex((l, i) => l !== page[i]);
  if (at < 0 && page.length === native.length) return console.log(`trace: the native build's, event for event (${native.length} events)`);
  if (at < 0) at = native.length;
  console.log(`trace: DIFFERS from the native build's at event ${at}: page ${page[at] ?? '(end)'}, native ${native[at] ?? '(end)'}`);
}

/// A person's play: taps on the buttons, a finger steering in slow sweeps during each flight, the
/// turrets tapped one after the other, the next level from the completed level's screen.
async function person(browser, url) {
  const { page, cdp, plain, slowed } = await throttledPage(browser);
  const game = listen(page);
  const command = (steps) => page.evaluate((s) => window.Module.skylatchCommand(JSON.stringify({ steps: s })), steps);
  const touch = (type, p) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: p ? [p] : [] });
  const tapButton = async (path) => {
    const c = await buttonCentre(page, game.trace, path, { timeoutMs: 10000 });
    await page.touchscreen.tap(c.x, c.y);
  };

  await page.goto(`${url}?trace=1&frametimes=1&seed=${opts.seed}`);
  await until('the first frame', () => game.trace.some((e) => e.frame >= 1), 120000);
  await sleep(1500);
  let reached = 0;
  for (let level = 1; level <= levels; ++level) {
    const loads = game.trace.filter((e) => e.type === 'scene').length;
    await tapButton('StartScreen/StartButton');
    await until(`level ${level}'s start`, () => seen(game, 'analytics', { event: 'level_started', level }), 30000);
    const started = game.trace.find((e) => e.type === 'analytics' && e.event === 'level_started' && e.level === level).frame;
    const after = (type, test) => game.trace.find((e) => e.type === type && e.frame > started && test(e));
    // Steering: a finger down low on the screen, swept left and right every few seconds.
    const from = Date.now();
    await touch('touchStart', { x: 270, y: 760 });
    while (!after('timescale', (e) => e.scale < 1)) {
      if (Date.now() - from > 300000) throw new Error(`level ${level}'s flight did not end in five minutes`);
      const t = (Date.now() - from) / 1000;
      await touch('touchMove', { x: 270 + 90 * Math.sin(t * 1.2), y: 760 - 40 * Math.sin(t * 0.5) });
      await sleep(60);
    }
    await touch('touchEnd');
    await until('the attack button', () => after('active', (e) => e.object === 'HandAnchor/Hand' && e.active), 120000);
    await sleep(500);
    await tapButton('HandAnchor/Hand/AttackButton');
    await sleep(800);
    const levelObject = game.trace.filter((e) => e.type === 'active' && e.active && /^Levels\/Level\d+$/.test(e.object)).pop().object;
    for (const mount of ['TurretMount0', 'TurretMount1', 'TurretMount2']) {
      const turret = `${levelObject}/${mount}/Turret`;
      await command([{ frame: 1, tap: { object: turret } }]);
      await until(`${turret} down`, () => game.trace.some((e) => e.type === 'active' && e.object === turret && !e.active), 60000)
        .catch(() => {});
    }
    await until(`level ${level} complete`, () => seen(game, 'analytics', { event: 'level_complete', level }), 120000);
    reached = level;
    if (level === levels) break;
    await sleep(2500);
    await tapButton('LevelComplete/RestartButton');
    await until('the next level loaded', () => game.trace.filter((e) => e.type === 'scene').length > loads, 60000);
    await sleep(1500);
  }
  // The frames are printed in batches of 300: wait for the batch that holds the completed level.
  const last = game.trace[game.trace.length - 1].frame;
  await until('the last frames', () => game.frames.length && game.frames[game.frames.length - 1].frame > last, 120000)
    .catch(() => {});
  report(`a person's play on the real clock, ${reached} level(s) completed; throttling rate ${rate}: fixed loop ` +
         `${plain.toFixed(0)} ms -> ${slowed.toFixed(0)} ms, slowdown ${(slowed / plain).toFixed(2)}x`, game);
  await page.context().close();
}

const { server, url } = await startServer(site);
const browser = await launchChromium();
try {
  if (opts.play === 'autopilot' || opts.play === 'both') await autopilot(browser, url);
  if (opts.play === 'person' || opts.play === 'both') await person(browser, url);
} finally {
  await browser.close();
  server.close();
}
