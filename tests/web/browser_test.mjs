// The browser build played in Debian's chromium as a phone: a 540x960 touch screen at pixel
// ratio 2, software WebGL. Reads the game through its event trace (one console.log line per
// event, ?trace=1) and drives it with real touch events. What every engine plays is in
// scenario.mjs (engine_test.mjs); these are the cases where chromium suffices: a touch drag,
// replays and recordings, what goes wrong, and the store in IndexedDB.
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
import { PageLog } from './engine_page.mjs';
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
  const log = new PageLog();
  page.on('console', (m) => log.line(m.type(), m.text()));
  page.on('pageerror', (e) => log.error(e.message));
  await page.goto(base + query);
  return { page, trace: log.trace, audio: log.audio, errors: log.errors, console: log.console };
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


test('a touch drag steers: an upward drag in the lower screen lifts the character', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context);
  await started(game);
  await game.page.touchscreen.tap(startButton.x, startButton.y);
  await until('the level to start', () => has(game, 'analytics', { event: 'level_started' }), 10000);
  const before = (await inspect(game, 'FlightRig/Player')).local_position[1];
  // In the stick's lower right corner, held until the character has risen (a loaded machine may
  // draw only a few frames a second) or for 10 s.
  const release = await startDrag(game.page, { x: 457, y: 850 }, { x: 457, y: 760 }, 300);
  let after = before;
  const risen = async () => (after = (await inspect(game, 'FlightRig/Player')).local_position[1]) > before + 0.5;
  await until('the character to rise', risen, 10000).catch(() => {});
  await release();
  assert.ok(after > before + 0.5, `an upward drag should lift the character: ${before} -> ${after}`);
  assert.deepEqual(game.errors, []);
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
  await offline.route('**/skylatch.wasm*', (route) => route.abort());
  const cut = await open(offline);
  assert.match(await problem(cut), /could not be downloaded/);
  await offline.unroute('**/skylatch.wasm*');  // the URL carries the build's id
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

/// Runs `fn(objects)` on the page's IndexedDB store (the game's database, opened at the game's
/// version) in one read-write transaction; resolves to what fn returns.
function onStore(page, fn, arg) {
  return page.evaluate(async ([body, a]) => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('/data', 21);
      r.onupgradeneeded = () => r.result.createObjectStore('FILE_DATA');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const tx = db.transaction('FILE_DATA', 'readwrite');
    const done = new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onabort = () => reject(tx.error); });
    const result = await new Function('objects', 'a', `return (${body})(objects, a);`)(tx.objectStore('FILE_DATA'), a);
    await done;
    db.close();
    return result;
  }, [fn.toString(), arg]);
}
/// A page of the game's site that does not run the game, to reach its IndexedDB.
async function sitePage(context) {
  const page = await context.newPage();
  await page.goto(base + 'skylatch-page.js');
  return page;
}

test('the store is read defensively: an entry the game did not write is set aside and the game starts on defaults with the notice', async () => {
  // Each case writes entries into the store of a game that has saved its sound switch, then reloads.
  const cases = [
    { name: 'a folder at the settings file', aside: true,
      put: (o) => o.put({ timestamp: new Date(), mode: 0o40777 }, '/data/settings.json') },
    { name: 'a FIFO at the settings file', aside: true,
      put: (o) => o.put({ timestamp: new Date(), mode: 0o10644 }, '/data/settings.json') },
    { name: 'the settings file with a bad timestamp', aside: true,
      put: async (o) => { const e = await new Promise((r) => { o.get('/data/settings.json').onsuccess = (x) => r(x.target.result); });
        e.timestamp = 'yesterday'; o.put(e, '/data/settings.json'); } },
    { name: 'the settings file without its bytes', aside: true,
      put: (o) => o.put({ timestamp: new Date(), mode: 0o100666, contents: 'IsMute' }, '/data/settings.json') },
    { name: 'a file at the scene\'s path', aside: false,
      put: (o) => o.put({ timestamp: new Date(), mode: 0o100666, contents: new TextEncoder().encode('{"not": "a scene"}') }, '/assets/scenes/game.json') },
    { name: 'an orphan entry and a FIFO beside the settings file', aside: false,
      put: (o) => { o.put({ timestamp: new Date(), mode: 0o100666, contents: new Uint8Array(3) }, '/data/no/such/folder/file');
        o.put({ timestamp: 'never', mode: 0o10644 }, '/data/pipe'); } },
  ];
  const context = await browser.newContext(phone);
  for (const c of cases) {
    const blank = await sitePage(context);
    await onStore(blank, (o) => o.clear());
    await blank.close();
    const game = await open(context);
    await started(game);
    await game.page.touchscreen.tap(soundButton.x, soundButton.y);
    await until('the sound switch stored', () => has(game, 'settings', { key: 'IsMute', value: 1 }), 5000);
    await until('the store saved', () => game.page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
    await onStore(game.page, c.put);
    const mark = game.trace.length;
    await game.page.reload();
    await until(`${c.name}: the reloaded game's first frame`, () => game.trace.slice(mark).some((e) => e.frame >= 1), 15000);
    await sleep(300);
    const reloaded = { trace: game.trace.slice(game.trace.findIndex((e, i) => i >= mark && e.frame === 0)) };
    const notice = await game.page.locator('#notice').evaluate((n) => (n.hidden ? '' : n.innerText));
    const keys = await onStore(game.page, (o) => new Promise((r) => { o.getAllKeys().onsuccess = (e) => r(e.target.result); }));
    if (c.aside) {
      assert.match(notice, /not be saved/, `${c.name}: the notice`);
      assert.ok(!has(reloaded, 'active', { object: 'StartScreen/SoundOffButton', active: true }), `${c.name}: the game should start on defaults`);
      assert.ok(!keys.includes('/data/settings.json') && keys.some((k) => k.startsWith('/data/settings.json.aside-')), `${c.name}: set aside: ${keys}`);
    } else {
      assert.equal(notice, '', `${c.name}: no notice`);
      assert.ok(has(reloaded, 'active', { object: 'StartScreen/SoundOffButton', active: true }), `${c.name}: the stored switch should load`);
      assert.ok(await game.page.locator('#problem').isHidden(), `${c.name}: the scene is the page's own`);
    }
    assert.deepEqual(game.errors, [], c.name);
    await game.page.close();
  }
  // Once set aside, the next visit saves again.
  const blank = await sitePage(context);
  await onStore(blank, (o) => o.put({ timestamp: new Date(), mode: 0o40777 }, '/data/settings.json'));
  await blank.close();
  const first = await open(context);
  await started(first);
  await first.page.close();
  const next = await open(context);
  await started(next);
  assert.equal(await next.page.locator('#notice').evaluate((n) => (n.hidden ? '' : n.innerText)), '');
  await next.page.touchscreen.tap(soundButton.x, soundButton.y);
  await until('the sound switch stored', () => has(next, 'settings', { key: 'IsMute', value: 1 }), 5000);
  await until('the store saved', () => next.page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
  const stored = await onStore(next.page, (o) => new Promise((r) => {
    o.get('/data/settings.json').onsuccess = (e) => r(e.target.result ? new TextDecoder().decode(e.target.result.contents) : 'nothing');
  }));
  assert.match(stored, /IsMute/);
  await context.close();
});

test('a write the store refuses (a quota of 1 byte) shows the notice once and keeps the values in memory', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context);
  await started(game);
  const cdp = await context.newCDPSession(game.page);
  await cdp.send('Storage.overrideQuotaForOrigin', { origin: new URL(base).origin, quotaSize: 1 });
  for (const value of [1, 0, 1]) {
    await game.page.touchscreen.tap(soundButton.x, soundButton.y);
    await until(`the switch at ${value} in memory`, () => has(game, 'settings', { key: 'IsMute', value }) &&
      game.trace.filter((e) => e.type === 'settings' && e.key === 'IsMute').at(-1).value === value, 5000);
    await sleep(300);
  }
  assert.match(await game.page.locator('#notice').innerText(), /not be saved/);
  assert.equal(game.console.filter((l) => /progress will not be saved/.test(l)).length, 1, game.console.join('\n'));
  assert.deepEqual(game.errors, []);
  await context.close();
});

test('the store never keeps a page waiting: a second page of the game beside the first, and an open that gets no answer', async () => {
  const context = await browser.newContext(phone);
  const first = await open(context);
  await started(first);
  await first.page.touchscreen.tap(soundButton.x, soundButton.y);
  await until('the first page saved', () => first.page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
  const second = await open(context);
  await started(second);
  assert.ok(has(second, 'active', { object: 'StartScreen/SoundOffButton', active: true }), 'the second page reads what the first saved');
  await second.page.touchscreen.tap(soundButton.x, soundButton.y);
  await until('the second page stored', () => has(second, 'settings', { key: 'IsMute', value: 0 }), 5000);
  await until('the second page saved', () => second.page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
  assert.equal(await second.page.locator('#notice').evaluate((n) => (n.hidden ? '' : n.innerText)), '');
  assert.deepEqual([...first.errors, ...second.errors], []);
  await context.close();

  const stuck = await browser.newContext(phone);
  await stuck.addInitScript(() => {
    IDBFactory.prototype.open = function () { return {}; };  // a request that never answers
  });
  const waiting = await open(stuck);
  await started(waiting);
  assert.match(await waiting.page.locator('#notice').innerText(), /not be saved/);
  assert.ok(waiting.console.some((l) => /IndexedDB did not answer/.test(l)), waiting.console.join('\n'));
  await waiting.page.touchscreen.tap(soundButton.x, soundButton.y);
  await until('the switch kept in memory', () => has(waiting, 'settings', { key: 'IsMute', value: 1 }), 5000);
  assert.deepEqual(waiting.errors, []);
  await stuck.close();
});
