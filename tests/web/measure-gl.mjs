// Counts the WebGL calls the browser build makes per frame, by kind, over the five-level autopilot
// in one visit (the game's own clock: the same frames on every run and machine). Every method of
// WebGL2RenderingContext.prototype is wrapped in the page before the game loads; the game's trace
// lines mark where each level and its flight begin and end, and the counts are read there in
// the page itself. Not a test: figures for docs/performance.md. Given two or more builds it
// prints them side by side.
//
//   node tests/web/measure-gl.mjs [SITE...]   (default: SKYLATCH_WEB_SITE or build/web)
//   LEVELS=N SEED=N                           (default 5 levels, seed 1)
import { launchChromium, until } from './harness.mjs';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './serve.mjs';

const sites = process.argv.slice(2);
if (!sites.length) sites.push(process.env.SKYLATCH_WEB_SITE || join(import.meta.dirname, '../../build/web'));
for (const site of sites) if (!existsSync(join(site, 'index.html'))) throw new Error(`no build at ${site}: run scripts/build-web`);
const levels = Number(process.env.LEVELS || 5);
const seed = Number(process.env.SEED || 1);

/// Runs in the page before anything else: counts calls and uploaded bytes, and keeps a snapshot
/// of the counts at each trace line that starts or ends a level or its flight.
function countCalls() {
  const calls = {};
  let uploaded = 0;
  const proto = WebGL2RenderingContext.prototype;
  // Emscripten passes its heap with an offset and a length (argument 4); bufferData with a size
  // only allocates.
  const bytesOf = (name, args) => {
    const data = name === 'bufferData' ? args[1] : args[2];
    if (typeof data === 'number' || !data) return 0;
    return Number(args[4] ?? data.byteLength);
  };
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (typeof d.value !== 'function' || name === 'constructor') continue;
    const original = d.value;
    const upload = name === 'bufferData' || name === 'bufferSubData';
    proto[name] = function (...args) {
      calls[name] = (calls[name] || 0) + 1;
      if (upload) uploaded += bytesOf(name, args);
      return original.apply(this, args);
    };
  }
  const marks = [];
  let level = 0, flying = false;
  const mark = (what, frame) => marks.push({ what, level, frame, calls: { ...calls }, uploaded });
  const log = console.log;
  console.log = function (...args) {
    const text = String(args[0]);
    let e = null;
    try {
      e = text.startsWith('{') ? JSON.parse(text) : null;
    } catch {}
    if (e) {
      if (e.type === 'analytics' && e.event === 'level_started') {
        level = e.level, flying = true;
        mark('start', e.frame);
      } else if (e.type === 'timescale' && e.scale < 1 && flying) {
        flying = false;
        mark('landing', e.frame);
      } else if (e.type === 'analytics' && e.event === 'level_complete') {
        mark('complete', e.frame);
      }
    }
    return log.apply(this, args);
  };
  window.skylatchGlMarks = marks;
}

/// Per level: calls per frame by kind and bytes uploaded per frame, over the flight (the level's
/// start to the landing) and the whole level (its start to its completion).
async function measure(browser, site) {
  const { server, url } = await startServer(site, 0);
  const context = await browser.newContext({ viewport: { width: 540, height: 960 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  await page.addInitScript(countCalls);
  let summary = '';
  page.on('console', (m) => {
    const text = m.text();
    if (text.startsWith('play: ')) summary = text;
    else if (text.includes('"level_started"') || text.includes('"level_complete"')) console.error(`${site}: ${text}`);
  });
  page.on('pageerror', (e) => console.error(`${site}: ${e}`));
  await page.goto(`${url}?autopilot=1&levels=${levels}&seed=${seed}&trace=1&frametimes=1`);
  await until('the autopilot to finish', () => summary !== '', 900000);
  const marks = await page.evaluate(() => window.skylatchGlMarks);
  await context.close();
  server.close();
  const spans = [];
  for (let level = 1; level <= levels; ++level) {
    const at = (what) => marks.find((m) => m.level === level && m.what === what);
    const [start, landing, complete] = [at('start'), at('landing'), at('complete')];
    if (!start || !landing || !complete) throw new Error(`level ${level}: its start, landing or completion was not traced`);
    for (const [phase, end] of [['flight', landing], ['level', complete]]) {
      const frames = end.frame - start.frame;
      const perFrame = {};
      for (const [name, n] of Object.entries(end.calls)) {
        const d = n - (start.calls[name] || 0);
        if (d > 0) perFrame[name] = d / frames;
      }
      spans.push({ key: `${level} ${phase}`, frames, perFrame, bytes: (end.uploaded - start.uploaded) / frames });
    }
  }
  return spans;
}

const browser = await launchChromium();
const results = [];
for (const site of sites) results.push({ site, spans: await measure(browser, site) });
await browser.close();

const total = (s) => Object.values(s.perFrame).reduce((a, b) => a + b, 0);
const fmt = (v) => (v === undefined ? '-' : v.toFixed(1));
for (const { site, spans } of results) {
  const flights = spans.filter((s) => s.key.endsWith('flight'));
  const most = (k) => Math.max(...flights.map((s) => s.perFrame[k] || 0));
  const kinds = [...new Set(flights.flatMap((s) => Object.keys(s.perFrame)))].sort((a, b) => most(b) - most(a));
  console.log(`\n${site}: WebGL calls per frame in each level's flight (autopilot, seed ${seed})`);
  console.log(`| call | ${flights.map((s) => `level ${s.key.split(' ')[0]}`).join(' | ')} |`);
  console.log(`| --- |${flights.map(() => ' ---: |').join('')}`);
  for (const k of kinds) console.log(`| ${k} | ${flights.map((s) => fmt(s.perFrame[k])).join(' | ')} |`);
  console.log(`| **all** | ${flights.map((s) => `**${fmt(total(s))}**`).join(' | ')} |`);
  console.log(`| bytes uploaded | ${flights.map((s) => s.bytes.toFixed(0)).join(' | ')} |`);
}
if (results.length > 1) {
  console.log('\nWebGL calls per frame (bytes uploaded per frame), side by side');
  console.log(`| level | phase | frames | ${results.map((r, i) => `build ${i + 1}`).join(' | ')} |`);
  console.log(`| ---: | --- | ---: |${results.map(() => ' ---: |').join('')}`);
  results[0].spans.forEach((s, i) => {
    const [level, phase] = s.key.split(' ');
    console.log(`| ${level} | ${phase} | ${s.frames} | ${results.map((r) => `${fmt(total(r.spans[i]))} (${r.spans[i].bytes.toFixed(0)})`).join(' | ')} |`);
  });
  results.forEach((r, i) => console.log(`build ${i + 1}: ${r.site}`));
}
