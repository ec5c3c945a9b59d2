// The browser build played in Debian's chromium as a phone: a 540x960 touch screen at pixel
// ratio 2, software WebGL. Reads the game through its event trace (one console.log line per
// event, ?trace=1) and drives it with real touch events.
//
// Environment: SKYLATCH_WEB_SITE (the built page, build/web), SKYLATCH_BINARY (the native game,
// for comparing traces), SKYLATCH_CHROMIUM (else chromium on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, sleep, startDrag, until } from './harness.mjs';
import { startServer } from './serve.mjs';

const site = process.env.SKYLATCH_WEB_SITE;
const nativeBinary = process.env.SKYLATCH_BINARY;
const phone = { viewport: { width: 540, height: 960 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
// Buttons of the start screen, in CSS pixels of the 540x960 page.
const startButton = { x: 270, y: 710 };
const soundButton = { x: 155, y: 865 };

let browser, server, base;

before(async () => {
  assert.ok(site && existsSync(join(site, 'index.html')), `SKYLATCH_WEB_SITE must name the built page, got ${site}`);
  ({ server, url: base } = await startServer(site));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
});

/// Opens the game in a page of `context` and records what it says: trace events, the sound's
/// state changes, other console lines and page errors.
async function open(context, query = '?trace=1') {
  const page = await context.newPage();
  const game = { page, trace: [], audio: [], errors: [], console: [] };
  page.on('console', (m) => {
    const text = m.text();
    if (m.type() === 'log' && text.startsWith('{')) game.trace.push(JSON.parse(text));
    else if (text.startsWith('skylatch: audio ')) game.audio.push(text.slice('skylatch: audio '.length));
    else game.console.push(`${m.type()}: ${text}`);
  });
  page.on('pageerror', (e) => game.errors.push(e.message));
  await page.goto(base + query);
  return game;
}

/// The scene is loaded and its first frame ran (the trace has events only when something happens,
/// so a quiet start screen writes nothing after frame 1); then half a second more of frames.
async function started(game, from = 0) {
  await until('the first frame', () => game.trace.slice(from).some((e) => e.frame >= 1));
  await sleep(500);
}
const has = (game, type, fields = {}) =>
  game.trace.some((e) => e.type === type && Object.entries(fields).every(([k, v]) => e[k] === v));

/// Runs script steps in the game now and returns the inspect records they write.
async function inspect(game, path) {
  const count = game.trace.length;
  await game.page.evaluate((p) => window.Module.skylatchCommand(JSON.stringify({ steps: [{ frame: 1, inspect: [p] }] })), path);
  await until(`inspect of ${path}`, () => game.trace.slice(count).some((e) => e.type === 'inspect' && e.object === path));
  return game.trace.slice(count).find((e) => e.type === 'inspect' && e.object === path);
}


test('a phone starts the game by touch: WebGL 2, sound only after the tap, the rig steered by a drag, a pause while hidden and Resume', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context);
  // Nothing may evaluate in the page before the tap: Playwright's evaluation counts as a gesture.
  await started(game);
  assert.deepEqual(game.audio.filter((s) => s === 'running'), [], 'the sound ran before any gesture');
  assert.ok(!has(game, 'analytics', { event: 'level_started' }));

  await game.page.touchscreen.tap(startButton.x, startButton.y);
  await until('the level to start', () => has(game, 'analytics', { event: 'level_started' }), 10000);
  await until('the sound to run after the tap', () => game.audio.includes('running'), 5000);

  const canvas = await game.page.evaluate(() => {
    const c = document.getElementById('canvas');
    const gl = c.getContext('webgl2');
    return { webgl2: gl instanceof WebGL2RenderingContext, alpha: gl.getContextAttributes().alpha, width: c.width, height: c.height };
  });
  assert.equal(canvas.webgl2, true);
  assert.equal(canvas.alpha, false, 'the canvas must be opaque');
  assert.ok(canvas.width >= 540 && canvas.height >= 960, `backing store ${canvas.width}x${canvas.height}`);

  const before = (await inspect(game, 'FlightRig/Player')).local_position[1];
  // In the stick's lower right corner.
  await (await startDrag(game.page, { x: 457, y: 850 }, { x: 457, y: 760 }, 1200))();
  const after = (await inspect(game, 'FlightRig/Player')).local_position[1];
  assert.ok(after > before + 0.5, `an upward drag should lift the character: ${before} -> ${after}`);

  // A hidden page runs no frames and plays no sound; shown again, it goes on.
  const setHidden = (hidden) => game.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await until('the sound to stop while hidden', () => game.audio[game.audio.length - 1] === 'suspended', 5000);
  const count = game.trace.length;
  await game.page.evaluate(() => window.Module.skylatchCommand('{"steps": [{"frame": 1, "inspect": ["FlightRig"]}]}'));
  await sleep(800);
  assert.ok(!game.trace.slice(count).some((e) => e.type === 'inspect'), 'a hidden page ran a frame');
  await setHidden(false);
  await until('the sound after showing the page', () => game.audio[game.audio.length - 1] === 'running', 5000);
  // The game paused when the page was hidden: the command waits for the pause menu's Resume.
  assert.ok(has(game, 'pause', { paused: true }), 'hiding the page should pause the game');
  await sleep(300);
  assert.ok(!game.trace.slice(count).some((e) => e.type === 'inspect'), 'a paused game ran a frame');
  await game.page.touchscreen.tap(270, 480);
  await until('the frames after Resume', () => game.trace.slice(count).some((e) => e.type === 'inspect'), 5000);
  await until('the game to resume', () => has(game, 'pause', { paused: false }), 5000);

  assert.deepEqual(game.errors, []);
  await context.close();
});

test('the autopilot completes a level with the native trace, and a reload keeps the level and the sound switch', async () => {
  assert.ok(nativeBinary && existsSync(nativeBinary), `SKYLATCH_BINARY must name the native game, got ${nativeBinary}`);
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-web-'));
  let expected;
  try {
    expected = execFileSync(nativeBinary, ['run', '--autopilot', '--levels', '1', '--settings', join(folder, 'settings.json'), '--trace', '-'])
      .toString().trim().split('\n').map((l) => JSON.parse(l)).filter((e) => e.type !== 'end');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const context = await browser.newContext(phone);
  const auto = await open(context, '?autopilot=1&levels=1&trace=1');
  await until('the level to be completed', () => has(auto, 'analytics', { event: 'level_complete' }), 120000);
  await until('the rest of the trace', () => auto.trace.filter((e) => e.type !== 'end').length >= expected.length, 10000);
  assert.deepEqual(auto.trace.filter((e) => e.type !== 'end'), expected, 'the browser and the native build must trace the same run');
  assert.ok(has(auto, 'settings', { key: 'LevelCounter', value: 2 }));
  assert.deepEqual(auto.errors, []);
  await auto.page.close();

  // The store survives a reload: the second level is set up, and the sound switch is kept.
  const second = await open(context);
  await started(second);
  assert.ok(has(second, 'active', { object: 'Levels/Level1', active: true }), 'the next level should be set up');
  await second.page.touchscreen.tap(soundButton.x, soundButton.y);
  await until('the sound switch to be stored', () => has(second, 'settings', { key: 'IsMute', value: 1 }), 5000);
  // The store reaches IndexedDB a moment after the write; a reload before that would lose it.
  await until('the store to reach IndexedDB', () => second.page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
  // The reloaded page traces from frame 0 again; what the old page wrote last is dropped.
  const mark = second.trace.length;
  await second.page.reload();
  await until('the reloaded scene', () => second.trace.slice(mark).some((e) => e.type === 'scene'));
  await sleep(500);
  const fresh = second.trace.findIndex((e, i) => i >= mark && e.frame === 0);
  await started(second, fresh);
  const reloaded = { trace: second.trace.slice(fresh) };
  assert.ok(has(reloaded, 'active', { object: 'Levels/Level1', active: true }), 'the level must survive the reload');
  assert.ok(has(reloaded, 'active', { object: 'StartScreen/SoundOffButton', active: true }), 'the sound switch must survive the reload');
  reloaded.trace = second.trace.slice(second.trace.findIndex((e, i) => i >= mark && e.frame === 0));
  assert.ok(!has(reloaded, 'sound', { action: 'play', name: 'Theme' }), 'a muted game plays no music');
  assert.deepEqual(second.errors, []);
  await context.close();
});

/// A recording of the game scene (as `skylatch play --record` writes it): 60 frames of uneven real
/// time with a tap on the start button in frames 35 and 36.
function recording() {
  let hash = 0xcbf29ce484222325n;
  for (const byte of readFileSync(new URL('../../assets/scenes/game.json', import.meta.url)))
    hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  const lines = [JSON.stringify({ recording: 1, scene: 'game.json', scene_hash: hash.toString(16).padStart(16, '0'),
    screen: [540, 960], seed: 3, settings: null })];
  for (let f = 1; f <= 60; ++f) {
    const frame = { frame: f, seconds: f % 3 ? 0.0331 : 0.0412 };
    if (f === 35) frame.pointer = [['move', 270, 700], ['down', 270, 700]];
    if (f === 36) frame.pointer = [['up', 271, 701]];
    lines.push(JSON.stringify(frame));
  }
  lines.push(JSON.stringify({ end: { frames: 60, reason: 'closed' } }));
  return lines.join('\n') + '\n';
}

test('a recording replayed in the page traces as the native replay, and one recorded in the page as its native replay', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-web-'));
  let expected;
  try {
    writeFileSync(join(folder, 'play.rec'), recording());
    expected = execFileSync(nativeBinary, ['run', '--script', join(folder, 'play.rec'), '--settings', join(folder, 'settings.json'), '--trace', '-'])
      .toString().trim().split('\n').map((l) => JSON.parse(l));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  assert.ok(expected.some((e) => e.type === 'analytics' && e.event === 'level_started'), 'the recorded tap starts the level');
  const context = await browser.newContext(phone);
  await context.route('**/play.rec', (route) => route.fulfill({ body: recording(), contentType: 'application/x-ndjson' }));
  const replay = await open(context, '?replay=play.rec&trace=1');
  await until('the end of the replay', () => replay.trace.some((e) => e.type === 'end'))
    .catch((e) => { throw new Error(`${e.message}\n${replay.console.join('\n')}`); });
  assert.deepEqual(replay.trace, expected);
  assert.deepEqual(replay.errors, []);

  // A play recorded in the page (a touch on the start button, the level completed from the
  // console) is offered when the level ends, and the native build replays it to the page's trace.
  const played = await open(context, '?record=1');
  await started(played);
  await played.page.touchscreen.tap(startButton.x, startButton.y);
  await until('the level to start', () => has(played, 'analytics', { event: 'level_started' }), 10000);
  await played.page.evaluate(() => Module.skylatchCommand(
    '{"steps": [{"frame": 1, "call": {"object": "GameManager", "component": "GameManager", "method": "OnLevelComplete"}}]}'));
  await until('the level to be complete', () => has(played, 'analytics', { event: 'level_complete' }), 10000);
  const text = await played.page.evaluate(async () => {
    while (!document.getElementById('recording')) await new Promise((r) => setTimeout(r, 50));
    return (await fetch(document.getElementById('recording').href)).text();
  });
  const frames = text.trim().split('\n').length - 1;
  const folder2 = mkdtempSync(join(tmpdir(), 'skylatch-web-'));
  try {
    writeFileSync(join(folder2, 'page.rec'), text);
    const native = execFileSync(nativeBinary, ['run', '--script', join(folder2, 'page.rec'), '--settings', join(folder2, 'settings.json'), '--trace', '-'])
      .toString().trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(native.at(-1), { frame: frames, type: 'end', frames, reason: 'recording' });
    assert.ok(native.some((e) => e.event === 'level_started') && native.some((e) => e.event === 'level_complete'), text);
    assert.deepEqual(played.trace.filter((e) => e.frame <= frames), native.slice(0, -1));
  } finally {
    rmSync(folder2, { recursive: true, force: true });
  }
  assert.deepEqual(played.errors, []);
  await context.close();
});

test('what can go wrong says so: no WebGL 2, a failed download with a retry, no storage, a bad query', async () => {
  const problem = async (game) => {
    await game.page.locator('#problem').waitFor({ state: 'visible', timeout: 15000 });
    return game.page.locator('#problem').innerText();
  };

  const noWebGL = await browser.newContext(phone);
  await noWebGL.addInitScript(() => {
    const real = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
    };
  });
  const bare = await open(noWebGL);
  assert.match(await problem(bare), /WebGL 2/);
  assert.deepEqual(bare.errors, []);
  await noWebGL.close();

  const offline = await browser.newContext(phone);
  await offline.route('**/skylatch.wasm', (route) => route.abort());
  const cut = await open(offline);
  assert.match(await problem(cut), /could not be downloaded/);
  await offline.unroute('**/skylatch.wasm');
  await cut.page.locator('#retry').click();
  await started(cut);
  assert.deepEqual(cut.errors, []);
  await offline.close();

  const privateMode = await browser.newContext(phone);
  await privateMode.addInitScript(() => {
    IDBFactory.prototype.open = function () { throw new DOMException('blocked', 'SecurityError'); };
  });
  const unsaved = await open(privateMode);
  await started(unsaved);
  assert.match(await unsaved.page.locator('#notice').innerText(), /not be saved/);
  await unsaved.page.touchscreen.tap(soundButton.x, soundButton.y);
  await until('the switch kept in memory', () => has(unsaved, 'settings', { key: 'IsMute', value: 1 }), 5000)
    .catch((e) => { console.log(unsaved.trace.slice(-5), unsaved.console); throw e; });
  assert.deepEqual(unsaved.errors, []);
  await privateMode.close();

  const typo = await browser.newContext(phone);
  const wrong = await open(typo, '?autopilot=1&levels=many');
  assert.match(await problem(wrong), /levels/);
  assert.deepEqual(wrong.errors, []);
  await typo.close();
});
