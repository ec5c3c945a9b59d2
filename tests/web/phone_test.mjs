// What a phone does to the page, in Debian's chromium: the WebGL context lost and restored, a
// second visit with no network, a new build taken whole (and an update cut short), and a host
// page that embeds the game in an iframe. Also the build's folder: every file small enough for a
// slow link, no path of the build machine, and the file list the service worker keeps.
//
// Environment: SKYLATCH_WEB_SITE (the built page, build/web), SKYLATCH_CHROMIUM (else chromium
// on PATH); SKYLATCH_SCREENSHOTS (a folder): the context test writes its two pictures there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium, sleep, until } from './harness.mjs';
import { startServer } from './serve.mjs';

const site = process.env.SKYLATCH_WEB_SITE;
const source = join(import.meta.dirname, '../..');
const phone = { viewport: { width: 540, height: 960 }, deviceScaleFactor: 1, hasTouch: true, isMobile: true };
const startButton = { x: 270, y: 710 };

let browser;
const servers = [];

before(async () => {
  assert.ok(site && existsSync(join(site, 'index.html')), `SKYLATCH_WEB_SITE must name the built page, got ${site}`);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.close();
});

async function serve(root) {
  const { server, url } = await startServer(root);
  servers.push(server);
  return url;
}

/// Opens `url` in a page of `context` and records what it says: trace events, the page's info
/// lines (sound, graphics), other console lines, page errors and the responses.
async function open(context, url) {
  const page = await context.newPage();
  const game = { page, trace: [], info: [], console: [], errors: [], responses: [] };
  page.on('console', (m) => {
    const text = m.text();
    if (m.type() === 'log' && text.startsWith('{')) game.trace.push(JSON.parse(text));
    else if (text.startsWith('skylatch: ')) game.info.push(text.slice('skylatch: '.length));
    else game.console.push(`${m.type()}: ${text}`);
  });
  page.on('pageerror', (e) => game.errors.push(e.message));
  page.on('response', (r) => game.responses.push(r));
  await page.goto(url);
  return game;
}

const firstFrame = (game) => until('the first frame', () => game.page.evaluate(() => !!window.skylatchFirstFrameMs), 60000);

test('the build: every file at most 512 KiB gzipped, no path of the build machine, a file list that matches', () => {
  const list = JSON.parse(readFileSync(join(site, 'files.json'), 'utf8'));
  assert.match(list.id, /^[0-9a-f]{12}$/);
  for (const f of readdirSync(site)) {
    const bytes = readFileSync(join(site, f));
    assert.ok(gzipSync(bytes, { level: 9 }).length <= 512 * 1024, `${f} is over 512 KiB gzipped`);
    assert.ok(!bytes.toString('latin1').includes(source), `${f} names ${source}`);
    if (f !== 'files.json' && f !== 'service-worker.js') {
      assert.ok(list.files[f], `${f} is missing from the file list`);
      assert.equal(createHash('sha256').update(bytes).digest('hex'), list.files[f].hash, f);
      assert.equal(bytes.length, list.files[f].size, f);
    }
  }
  const manifest = JSON.parse(readFileSync(join(site, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.display, 'fullscreen');
  assert.equal(manifest.orientation, 'portrait');
  for (const icon of manifest.icons) {
    const png = readFileSync(join(site, icon.src));
    const [w, h] = [png.readUInt32BE(16), png.readUInt32BE(20)];
    assert.equal(`${w}x${h}`, icon.sizes, icon.src);
  }
  assert.ok(manifest.icons.some((i) => i.purpose === 'maskable'));
});

/// A script that starts the level, pauses in the flight and again in the attack view: each pause
/// holds the same frame on the screen for 150 displayed frames.
const script = JSON.stringify({ steps: [{ frame: 5, press: 'StartButton' }, { frame: 200, pause: 150 }, { frame: 760, pause: 150 }] });

/// Plays the script at full resolution; `lose(game, phase)` runs in the flight before the first
/// pause and during the second. Resolves to the pictures of both paused frames.
async function scriptedPictures(url, lose) {
  const context = await browser.newContext(phone);
  await context.route('**/scripted.json', (route) => route.fulfill({ body: script, contentType: 'application/json' }));
  const game = await open(context, `${url}?replay=scripted.json&trace=1&resolution=full`);
  const canvas = game.page.locator('#canvas');
  const paused = (frame) => until(`the pause at frame ${frame}`, () => game.trace.some((e) => e.type === 'pause' && e.paused && e.frame === frame), 90000);
  await until('the level', () => game.trace.some((e) => e.event === 'level_started'), 60000);
  if (lose) await lose(game, 'flight');
  await paused(200);
  await sleep(500);
  const flight = await canvas.screenshot();
  await paused(760);
  if (lose) await lose(game, 'attack');
  await sleep(500);
  const attack = await canvas.screenshot();
  assert.deepEqual(game.errors, []);
  await context.close();
  return { flight, attack, game };
}

/// Loses the WebGL context and gets it back `times` times; the first time, a tap on the notice
/// gives the page the gesture its sound needs.
async function loseAndRestore(game, times, tap) {
  for (let i = 0; i < times; ++i) {
    const seen = game.info.length;
    await game.page.evaluate(() => {
      window.skylatchLoseContext = document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context');
      window.skylatchLoseContext.loseContext();
    });
    await until('the loss', () => game.info.slice(seen).includes('graphics lost'), 5000);
    assert.ok(await game.page.isVisible('#context'), 'the page says the screen was lost');
    if (tap && i === 0) await game.page.touchscreen.tap(270, 384);
    await sleep(150);
    await game.page.evaluate(() => window.skylatchLoseContext.restoreContext());
    await until('the restore', () => game.info.slice(seen).includes('graphics restored'), 5000);
    assert.ok(!(await game.page.isVisible('#context')), 'the notice goes with the restore');
    await sleep(200);
  }
}

test('the WebGL context lost and restored ten times: the same pictures as without a loss, the sound back', async () => {
  const url = await serve(site);
  const plain = await scriptedPictures(url);
  const lost = await scriptedPictures(url, (game, phase) => loseAndRestore(game, 5, phase === 'flight'));
  const shots = process.env.SKYLATCH_SCREENSHOTS;
  if (shots) {
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, 'web-restore-none.png'), plain.attack);
    writeFileSync(join(shots, 'web-restore-after.png'), lost.attack);
  }
  assert.ok(plain.flight.equals(lost.flight), 'the paused flight differs after five losses');
  assert.ok(plain.attack.equals(lost.attack), 'the paused attack view differs after five losses');
  // The trace is the script's, loss or not.
  assert.deepEqual(lost.game.trace, plain.game.trace);
  const audio = lost.game.info.filter((l) => l.startsWith('audio '));
  assert.equal(audio[audio.length - 1], 'audio running', `the sound did not come back: ${audio.join(', ')}`);
  assert.ok(audio.includes('audio suspended'), 'the sound stops while the context is lost');
});
