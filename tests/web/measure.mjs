// Measures the browser build in headless chromium (software WebGL): time from navigation to the
// first frame, the game's frame rate over one level played by the autopilot, and the game's own
// frame and drawing times (median and 95th percentile). Not a test: figures for docs/web.md.
//
//   node tests/web/measure.mjs [WIDTHxHEIGHT] [PIXEL_RATIO]   (default 540x960 at 2)
import { launchChromium } from './harness.mjs';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from './serve.mjs';

const [w, h] = (process.argv[2] || '540x960').split('x').map(Number);
const ratio = Number(process.argv[3] || 2);
const site = process.env.SKYLATCH_WEB_SITE || join(import.meta.dirname, '../../build/web');
if (!existsSync(join(site, 'index.html'))) throw new Error(`no build at ${site}: run scripts/build-web`);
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
