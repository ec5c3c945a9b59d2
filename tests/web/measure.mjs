// Measures the browser build in headless chromium (software WebGL): time from navigation to the
// first frame, the game's frame rate over one level played by the autopilot, and the game's own
// frame and drawing times (median and 95th percentile). Not a test: figures for docs/web.md.
//
//   node tests/web/measure.mjs [WIDTHxHEIGHT] [PIXEL_RATIO]   (default 540x960 at 2)
//   node tests/web/measure.mjs load [RUNS]   the first load on a phone's slow link (below)
//   node tests/web/measure.mjs start [RUNS]  where the game's start goes on the throttled CPU (below)
//   node tests/web/measure.mjs play [FROM [TO]]  where the autopilot's levels go on it (below)
import { launchChromium, until } from './harness.mjs';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { startServer } from './serve.mjs';

const site = process.env.SKYLATCH_WEB_SITE || join(import.meta.dirname, '../../build/web');
if (!existsSync(join(site, 'index.html'))) throw new Error(`no build at ${site}: run scripts/build-web`);
if (process.argv[2] === 'load') {
  await measureLoad(Number(process.argv[3] || 3));
  process.exit(0);
}
if (process.argv[2] === 'start') {
  await profileStart(Number(process.argv[3] || 3));
  process.exit(0);
}
if (process.argv[2] === 'play') {
  const from = Number(process.argv[3] || 2);
  await profilePlay(from, Number(process.argv[4] || from));
  process.exit(0);
}

/// Milliseconds of a fixed loop in the page (the fastest of three, after a warm-up): the CPU
/// throttle's real slowdown is the ratio of two of them.
async function loopMs(page) {
  return page.evaluate(() => {
    const once = () => {
      const t = performance.now();
      let x = 0;
      for (let i = 0; i < 2e7; ++i) x = (x * 31 + i) % 1000003;
      return performance.now() - t + (x < 0 ? 1 : 0);
    };
    once();
    return Math.min(once(), once(), once());
  });
}

/// The throttling rate that slows the page `target` times, starting from `rate` and corrected by
/// what it gives (the machine's load moves it): resolves to [rate, slowdown].
async function calibrate(cdp, page, rate, target) {
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  const fast = await loopMs(page);
  let slowdown = 0;
  for (let i = 0; i < 3; ++i) {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate });
    slowdown = (await loopMs(page)) / fast;
    if (Math.abs(slowdown / target - 1) < 0.08) break;
    rate = Math.max(1, rate * target / slowdown);
  }
  return [rate, slowdown];
}

/// The first visit on Lighthouse's slow-4G model (150 ms round trip, 1.6 Mbps down, 750 kbps up)
/// with the CPU throttled to a low-end phone, served with gzip and without: navigation to the
/// first frame the player can tap (the start screen shown, the loading screen gone), and each
/// file's bytes on the wire.
async function measureLoad(runs) {
  const target = Number(process.env.SKYLATCH_CPU_SLOWDOWN || 5.4);
  const files = readdirSync(site).filter((f) => !f.startsWith('.')).sort();
  console.log('| File | Raw | gzip -9 |\n|---|---:|---:|');
  let raw = 0, zipped = 0;
  for (const f of files) {
    const bytes = readFileSync(join(site, f));
    const z = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length, zipped += z;
    console.log(`| ${f} | ${bytes.length.toLocaleString('en')} | ${z.toLocaleString('en')} |`);
  }
  console.log(`| **total** | **${raw.toLocaleString('en')}** | **${zipped.toLocaleString('en')}** |`);
  const browser = await launchChromium();
  for (const gzip of [true, false]) {
    const { server, url } = await startServer(site, 0, { gzip });
    const times = [];
    for (let run = 0; run < runs; ++run) {
      const { context, page, cdp, rate, slowdown } = await throttledPhone(browser, target);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 });
      const wire = new Map();
      cdp.on('Network.loadingFinished', (e) => wire.set(e.requestId, e.encodedDataLength));
      const names = new Map();
      cdp.on('Network.requestWillBeSent', (e) => names.set(e.requestId, [e.request.url.split('/').pop(), e.timestamp]));
      await page.goto(url, { waitUntil: 'commit' });
      await page.waitForFunction(() => window.skylatchFirstFrameMs, null, { timeout: 120000, polling: 100 });
      const ms = await page.evaluate(() => window.skylatchFirstFrameMs);
      const phases = await page.evaluate(() => window.skylatchPhases || {});
      times.push(ms);
      const t0 = Math.min(...[...names.values()].map((v) => v[1]));
      const requested = [...names.entries()].map(([id, [n, t]]) => `${n || '/'} at ${((t - t0) * 1000).toFixed(0)} ms (${wire.get(id) ?? '?'} B)`);
      console.log(`${gzip ? 'gzip' : 'uncompressed'} run ${run + 1}: CPU rate ${rate.toFixed(2)} (${slowdown.toFixed(1)}x slower than unthrottled), ` +
        `navigation to first tappable frame ${ms.toFixed(0)} ms; phases ${Object.entries(phases).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ')}; requests: ${requested.join(', ')}`);
      await context.close();
    }
    times.sort((a, b) => a - b);
    console.log(`${gzip ? 'gzip' : 'uncompressed'}: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, range ${times[0].toFixed(0)}-${times[times.length - 1].toFixed(0)} ms`);
    server.close();
  }
  await browser.close();
}

/// A 390x844 phone page at ratio 3 on a blank document, its CPU throttled to `target` times slower
/// (calibrated from rate 5).
async function throttledPhone(browser, target) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await page.goto('about:blank');
  const [rate, slowdown] = await calibrate(cdp, page, 5, target);
  return { context, page, cdp, rate, slowdown };
}

/// The game's start, from its `main` to the first frame, on the CPU throttled as for the load (no
/// network throttle: the files are local): a CPU profile through the DevTools protocol, each
/// function's inclusive time summed over the samples whose stack holds it. Function names need a
/// wasm linked with --profiling-funcs (SKYLATCH_WEB_SITE=a folder so built); otherwise they read
/// wasm-function[N]. SKYLATCH_PROFILE_UNDER=NAME counts only the samples under a function whose
/// name holds NAME.
async function profileStart(runs) {
  const under = process.env.SKYLATCH_PROFILE_UNDER;
  const target = Number(process.env.SKYLATCH_CPU_SLOWDOWN || 5.4);
  const { server, url } = await startServer(site, 0);
  const browser = await launchChromium();
  const totals = new Map();  // function -> [ms per run]
  const spans = [];
  for (let run = 0; run < runs; ++run) {
    const { context, page, cdp, rate, slowdown } = await throttledPhone(browser, target);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await page.goto(url, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.skylatchFirstFrameMs, null, { timeout: 120000, polling: 100 });
    const { profile } = await cdp.send('Profiler.stop');
    const phases = await page.evaluate(() => ({ ...window.skylatchPhases, first: window.skylatchFirstFrameMs }));
    const { inclusive } = sumProfile(profile, under);
    for (const [name, ms] of inclusive) {
      if (!totals.has(name)) totals.set(name, []);
      totals.get(name)[run] = ms;
    }
    spans.push(phases.first - phases.main);
    console.log(`run ${run + 1}: CPU rate ${rate.toFixed(2)} (${slowdown.toFixed(1)}x slower than unthrottled), main at ${phases.main.toFixed(0)} ms, ` +
      `first frame at ${phases.first.toFixed(0)} ms: the start ${(phases.first - phases.main).toFixed(0)} ms`);
    await context.close();
  }
  const median = (v) => [...v].map((x) => x || 0).sort((a, b) => a - b)[Math.floor(v.length / 2)];
  console.log(`the start (main to first frame): median ${median(spans).toFixed(0)} ms`);
  const rows = [...totals].map(([name, v]) => [name, median(Array.from({ length: runs }, (_, i) => v[i] || 0))])
    .sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.SKYLATCH_PROFILE_ROWS || 60));
  for (const [name, ms] of rows) console.log(`${ms.toFixed(0).padStart(7)} ms  ${name.slice(0, 140)}`);
  await browser.close();
  server.close();
}

/// Each function's self and inclusive milliseconds in a CPU profile of the DevTools protocol: the
/// time to a sample's successor, given to the function on top of its stack (self), to every
/// function on it once (inclusive), and with SKYLATCH_PROFILE_CALLERS to the caller of the first
/// function whose name holds it. With `under`, only the samples under a function whose name holds
/// it count.
function sumProfile(profile, under) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const self = new Map(), inclusive = new Map(), callers = new Map();
  const of = process.env.SKYLATCH_PROFILE_CALLERS;
  let total = 0;
  profile.samples.forEach((id, i) => {
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    const stack = [];
    for (let n = id; n !== undefined; n = parent.get(n)) stack.push(byId.get(n).callFrame.functionName || '(anonymous)');
    if (under && !stack.some((name) => name.includes(under))) return;
    total += dt;
    self.set(stack[0], (self.get(stack[0]) || 0) + dt);
    for (const name of new Set(stack)) inclusive.set(name, (inclusive.get(name) || 0) + dt);
    // The caller past the glue frames between wasm and JavaScript.
    const at = of ? stack.findIndex((name) => name.includes(of)) : -1;
    const by = at < 0 ? undefined : stack.slice(at + 1).find((name) => !name.startsWith('wasm-to-js') && !name.startsWith('js-to-wasm'));
    if (by) callers.set(by, (callers.get(by) || 0) + dt);
  });
  return { self, inclusive, callers, total };
}

/// The autopilot's levels FROM to TO of one visit (seed 1), on the CPU throttled as for the load,
/// at a phone's 540x960 and ratio 2: a CPU profile from the start of level FROM to the end of
/// level TO, every function's self and inclusive time. Names need a wasm linked with
/// --profiling-funcs, as for the start. SKYLATCH_PROFILE_CALLERS=NAME also sums the time under
/// the first function whose name holds NAME by the function that called it.
async function profilePlay(from, to) {
  const target = Number(process.env.SKYLATCH_CPU_SLOWDOWN || 5.4);
  const rows = Number(process.env.SKYLATCH_PROFILE_ROWS || 50);
  const { server, url } = await startServer(site, 0);
  const browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 540, height: 960 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await page.goto('about:blank');
  const [rate, slowdown] = await calibrate(cdp, page, 5, target);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  let phase = 'before';
  page.on('console', (m) => {
    const text = m.text();
    if (phase === 'before' && text.includes(`"event":"level_started","level":${from},`)) {
      phase = 'profiling';
      cdp.send('Profiler.start');
    } else if (phase === 'profiling' && text.includes(`"event":"level_complete","level":${to},`)) {
      phase = 'done';
    }
  });
  await page.goto(`${url}?autopilot=1&levels=${to}&seed=1&trace=1`);
  await until(`the end of level ${to}`, () => phase === 'done', 1200000);
  const { profile } = await cdp.send('Profiler.stop');
  const { self, inclusive, callers, total } = sumProfile(profile);
  console.log(`levels ${from}-${to}: CPU rate ${rate.toFixed(2)} (${slowdown.toFixed(1)}x slower than unthrottled), ` +
    `${(total / 1000).toFixed(1)} s profiled`);
  const tables = [['self', self], ['inclusive', inclusive]];
  if (process.env.SKYLATCH_PROFILE_CALLERS) tables.push([`callers of ${process.env.SKYLATCH_PROFILE_CALLERS}`, callers]);
  for (const [title, m] of tables) {
    console.log(`--- ${title} (ms, share of the time profiled)`);
    for (const [name, ms] of [...m].sort((a, b) => b[1] - a[1]).slice(0, rows))
      console.log(`${ms.toFixed(0).padStart(7)} ${(100 * ms / total).toFixed(1).padStart(5)}%  ${name.slice(0, 140)}`);
  }
  await browser.close();
  server.close();
}

const [w, h] = (process.argv[2] || '540x960').split('x').map(Number);
const ratio = Number(process.argv[3] || 2);
const { server, url } = await startServer(site);
const browser = await launchChromium();
const page = await (await browser.newContext({ viewport: { width: w, height: h }, deviceScaleFactor: ratio, hasTouch: true, isMobile: true })).newPage();
const marks = {};
let stats = '';
page.on('console', (m) => {
  const text = m.text();
  if (text.startsWith('play: ')) stats = text;
  if (!text.startsWith('{')) return;
  const e = JSON.parse(text);
  const now = performance.now();
  if (e.frame >= 1 && !marks.first) marks.first = { frame: e.frame, at: now };
  if (e.type === 'analytics' && e.event === 'level_complete') marks.done = { frame: e.frame, at: now };
});
const start = performance.now();
await page.goto(`${url}?autopilot=1&levels=1&trace=1&frametimes=1`);
await page.waitForFunction(() => window.skylatchFirstFrameMs, null, { timeout: 60000 });
const firstFrameMs = await page.evaluate(() => window.skylatchFirstFrameMs);
while (!marks.done || !stats) {
  if (performance.now() - start > 180000) throw new Error('the level did not end in three minutes');
  await new Promise((r) => setTimeout(r, 100));
}
const canvas = await page.evaluate(() => [document.getElementById('canvas').width, document.getElementById('canvas').height]);
const fps = (marks.done.frame - marks.first.frame) / ((marks.done.at - marks.first.at) / 1000);
console.log(`viewport ${w}x${h} at ratio ${ratio}; backing store at the end ${canvas[0]}x${canvas[1]}`);
console.log(`navigation to first frame: ${firstFrameMs.toFixed(0)} ms`);
console.log(`game frames per second over the level: ${fps.toFixed(1)} (frames ${marks.first.frame}..${marks.done.frame})`);
console.log(stats);
await browser.close();
server.close();
