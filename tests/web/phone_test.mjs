// What a phone does to the page, in Debian's chromium: the WebGL context lost and restored, a
// second visit with no network, a new build taken whole (and an update cut short), and a host
// page that embeds the game in an iframe, and the screen wake lock of a level. Also the build's folder: every file small enough for a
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

test('a context that does not come back: the page offers to reload, and the reload starts the game again', async () => {
  const url = await serve(site);
  const context = await browser.newContext(phone);
  const game = await open(context, url);
  await firstFrame(game);
  await game.page.evaluate(() => document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context').loseContext());
  await game.page.locator('#context-reload').waitFor({ state: 'visible', timeout: 10000 });
  assert.match(await game.page.locator('#context').innerText(), /progress is kept/);
  await Promise.all([game.page.waitForEvent('load', { timeout: 15000 }), game.page.locator('#context-reload').click()]);
  await firstFrame(game);
  assert.ok(!(await game.page.isVisible('#context')));
  assert.deepEqual(game.errors, []);
  await context.close();
});

/// A copy of the build at `folder` made into another build: the page's script and the game's
/// script changed by a comment, the file list written again.
function anotherBuild(folder) {
  const from = join(mkdtempSync(join(tmpdir(), 'skylatch-source-')), 'src');
  mkdirSync(join(from, 'app/web'), { recursive: true });
  mkdirSync(join(from, 'assets/scenes'), { recursive: true });
  cpSync(join(source, 'app/web'), join(from, 'app/web'), { recursive: true });
  cpSync(join(source, 'assets/scenes/game.json'), join(from, 'assets/scenes/game.json'));
  writeFileSync(join(from, 'app/web/skylatch-page.js'), readFileSync(join(from, 'app/web/skylatch-page.js'), 'utf8') + '// another build\n');
  cpSync(site, folder, { recursive: true });
  writeFileSync(join(folder, 'skylatch.js'), readFileSync(join(folder, 'skylatch.js'), 'utf8') + '\n// another build\n');
  execFileSync(process.execPath, [join(source, 'app/web/finish-site.mjs'), folder, from]);
  rmSync(from, { recursive: true, force: true });
  return JSON.parse(readFileSync(join(folder, 'files.json'), 'utf8')).id;
}

/// The build the page runs, and that every game file it was answered with came from it.
async function runningBuild(game) {
  await firstFrame(game);
  const id = await game.page.evaluate(() => window.skylatchBuild.id);
  for (const r of game.responses) {
    const name = new URL(r.url()).pathname.split('/').pop();
    if (!/^skylatch\.(js|wasm|data)$/.test(name) || !r.fromServiceWorker()) continue;
    assert.equal((await r.allHeaders())['x-skylatch-build'], id, `${name} came from another build than the page`);
    assert.equal(new URL(r.url()).searchParams.get('build'), id, name);
  }
  return id;
}

/// The builds kept by the service worker, once it has nothing left to install.
async function keptBuilds(page) {
  await page.evaluate(async () => {
    const reg = await navigator.serviceWorker.getRegistration();
    await reg.update().catch(() => {});
    while (reg.installing || reg.waiting || reg.active?.state !== 'activated') await new Promise((r) => setTimeout(r, 50));
  });
  await sleep(300);
  return page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('skylatch-')).sort());
}

test('offline: the second visit starts and plays with no network; a new build is taken whole, an update cut short keeps the old one', async () => {
  const live = mkdtempSync(join(tmpdir(), 'skylatch-live-'));
  const next = mkdtempSync(join(tmpdir(), 'skylatch-next-'));
  try {
    cpSync(site, live, { recursive: true });
    const first = JSON.parse(readFileSync(join(live, 'files.json'), 'utf8')).id;
    const url = await serve(live);
    const context = await browser.newContext(phone);
    const visit = await open(context, url);
    assert.equal(await runningBuild(visit), first);
    await visit.page.evaluate(() => navigator.serviceWorker.ready);
    assert.deepEqual(await keptBuilds(visit.page), [`skylatch-${first}`]);

    // No network: a reload and a new tab reach the start screen, and a tap starts the level.
    await context.setOffline(true);
    visit.responses.length = 0;
    await visit.page.reload();
    assert.equal(await runningBuild(visit), first);
    const tab = await open(context, url);
    assert.equal(await runningBuild(tab), first);
    const started = tab.page.evaluate(() => new Promise((r) => window.skylatch.addEventListener('level_started', () => r(true))));
    await sleep(500);
    await tab.page.touchscreen.tap(startButton.x, startButton.y);
    assert.ok(await started);
    await tab.page.close();
    await context.setOffline(false);

    // A server halfway through an update (the new list, the old game script): the install fails
    // on the hash, and the visits go on with the old build, whole.
    const second = anotherBuild(next);
    assert.notEqual(second, first);
    cpSync(next, live, { recursive: true });
    cpSync(join(site, 'skylatch.js'), join(live, 'skylatch.js'));
    const halfway = JSON.parse(readFileSync(join(next, 'files.json'), 'utf8'));
    assert.notEqual(halfway.files['skylatch.js'].hash, JSON.parse(readFileSync(join(site, 'files.json'), 'utf8')).files['skylatch.js'].hash);
    visit.responses.length = 0;
    await visit.page.reload();
    assert.equal(await runningBuild(visit), first);
    assert.deepEqual(await keptBuilds(visit.page), [`skylatch-${first}`]);
    visit.responses.length = 0;
    await visit.page.reload();
    assert.equal(await runningBuild(visit), first);

    // The whole new build on the server: taken in the background, run whole at the next visit.
    cpSync(join(next, 'skylatch.js'), join(live, 'skylatch.js'));
    visit.responses.length = 0;
    await visit.page.reload();
    assert.equal(await runningBuild(visit), first);
    assert.deepEqual(await keptBuilds(visit.page), [`skylatch-${second}`]);
    visit.responses.length = 0;
    await visit.page.reload();
    assert.equal(await runningBuild(visit), second);
    assert.ok(visit.responses.some((r) => r.fromServiceWorker() && r.url().includes('skylatch.wasm')), 'the new build came from the cache');
    assert.deepEqual(visit.errors, []);
    await context.close();
  } finally {
    rmSync(live, { recursive: true, force: true });
    rmSync(next, { recursive: true, force: true });
  }
});

test('the screen wake lock: requested when a level starts, released on pause, on a hidden page and at the level\'s end', async () => {
  const url = await serve(site);
  const context = await browser.newContext(phone);
  // The browser's lock replaced before the page's scripts run: each request and release logged.
  await context.addInitScript(() => {
    window.wakeLog = [];
    const wakeLock = {
      async request(type) {
        window.wakeLog.push(`request ${type}`);
        const sentinel = new EventTarget();
        sentinel.release = async () => {
          if (sentinel.released) return;
          sentinel.released = true;
          window.wakeLog.push('release');
          sentinel.dispatchEvent(new Event('release'));
        };
        return sentinel;
      },
    };
    Object.defineProperty(Navigator.prototype, 'wakeLock', { configurable: true, get: () => wakeLock });
  });
  const game = await open(context, `${url}?trace=1`);
  const log = () => game.page.evaluate(() => window.wakeLog.join(', '));
  const logged = async (what, expected) => {
    await until(what, async () => (await log()) === expected, 10000).catch(async (e) => {
      throw new Error(`${e.message}: the lock's log reads "${await log()}", not "${expected}"`);
    });
  };
  const setHidden = (hidden) => game.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

  await firstFrame(game);
  await sleep(500);
  assert.equal(await log(), '', 'the start screen holds no lock');
  await game.page.touchscreen.tap(startButton.x, startButton.y);
  await logged('the lock of a level', 'request screen');
  await game.page.keyboard.press('KeyP');
  await logged('the release on pause', 'request screen, release');
  await game.page.keyboard.press('KeyP');  // Resume, after the countdown
  await logged('the lock after Resume', 'request screen, release, request screen');
  await setHidden(true);
  await logged('the release on a hidden page', 'request screen, release, request screen, release');
  await setHidden(false);
  await sleep(500);
  assert.equal(await log(), 'request screen, release, request screen, release', 'a page shown again waits paused, with no lock');
  await game.page.keyboard.press('KeyP');
  await logged('the lock after Resume', 'request screen, release, request screen, release, request screen');
  await game.page.evaluate(() => Module.skylatchCommand(
    '{"steps": [{"frame": 1, "call": {"object": "GameManager", "component": "GameManager", "method": "OnLevelComplete"}}]}'));
  await logged('the release at the level\'s end', 'request screen, release, request screen, release, request screen, release');
  assert.deepEqual(game.errors, []);
  await context.close();
});

test('a host page embeds the game: pause, resume and mute through postMessage, the events back; another origin is not obeyed', async () => {
  const gameUrl = await serve(site);
  const hostFolder = mkdtempSync(join(tmpdir(), 'skylatch-host-'));
  try {
    const hostUrl = await serve(hostFolder);
    const gameOrigin = new URL(gameUrl).origin, hostOrigin = new URL(hostUrl).origin;
    writeFileSync(join(hostFolder, 'index.html'), `<!doctype html><body style="margin:0">
      <iframe id="game" style="border:0;width:540px;height:960px" allow="autoplay; screen-wake-lock"
        src="${gameUrl}?trace=1&host=${encodeURIComponent(hostOrigin)}"></iframe>
      <script>
        window.events = [];
        addEventListener('message', (e) => { if (e.origin === '${gameOrigin}') events.push(e.data); });
        window.send = (m) => document.getElementById('game').contentWindow.postMessage(m, '${gameOrigin}');
      </script>`);
    const context = await browser.newContext(phone);
    const host = await open(context, hostUrl);
    const frame = () => host.page.frames().find((f) => f.url().startsWith(gameUrl));
    const events = () => host.page.evaluate(() => window.events.map((e) => e.name));
    const sent = (m) => host.page.evaluate((message) => window.send(message), m);
    const audio = () => frame().evaluate(() => Object.values(AL.contexts).filter(Boolean).map((c) => c.audioCtx.state)[0]);
    const inspected = (since) => host.trace.slice(since).some((e) => e.type === 'inspect');
    const command = () => frame().evaluate(() => Module.skylatchCommand('{"steps": [{"frame": 1, "inspect": ["FlightRig"]}]}'));

    await until('ready', async () => (await events()).includes('ready'), 60000);
    await sleep(500);
    await host.page.touchscreen.tap(startButton.x, startButton.y);
    await until('level_started', async () => (await events()).includes('level_started'), 10000);
    await until('the sound', async () => (await audio()) === 'running', 5000);

    await sent({ skylatch: 'pause' });
    await until('paused', async () => (await events()).includes('paused'), 5000);
    let mark = host.trace.length;
    await command();
    await sleep(2000);
    assert.ok(!inspected(mark), 'a game paused by its host ran a frame');
    assert.equal(await audio(), 'suspended');
    await sent({ skylatch: 'resume' });
    await until('resumed', async () => (await events()).includes('resumed'), 5000);
    await until('frames after the resume', () => inspected(mark), 5000);
    await until('the sound again', async () => (await audio()) === 'running', 5000);

    mark = host.trace.length;
    await sent({ skylatch: 'setMuted', muted: true });
    await until('silence', () => frame().evaluate(() => Object.values(AL.contexts).filter(Boolean)[0].gain.gain.value === 0), 5000);
    assert.ok(!host.trace.slice(mark).some((e) => e.type === 'settings'), 'muting from the host changed the stored sound switch');
    await sent({ skylatch: 'setMuted', muted: false });
    await until('sound back', () => frame().evaluate(() => Object.values(AL.contexts).filter(Boolean)[0].gain.gain.value === 1), 5000);

    await frame().evaluate(() => Module.skylatchCommand(
      '{"steps": [{"frame": 1, "call": {"object": "GameManager", "component": "GameManager", "method": "OnLevelComplete"}}]}'));
    await until('level_complete', async () => (await events()).includes('level_complete'), 10000);
    assert.deepEqual((await events()).filter((e) => e !== 'paused' && e !== 'resumed'), ['ready', 'level_started', 'level_complete']);

    // The same frame without ?host=: this host's commands are not taken, nor are events sent to it.
    await frame().goto(`${gameUrl}?trace=1`);
    await host.page.evaluate(() => { window.events = []; });
    await until('the first frame', () => frame().evaluate(() => !!window.skylatchFirstFrameMs), 60000);
    await sent({ skylatch: 'pause' });
    mark = host.trace.length;
    await command();
    await until('frames of a game its host may not pause', () => inspected(mark), 5000);
    assert.deepEqual(await events(), []);
    assert.deepEqual(host.errors, []);
    await context.close();
  } finally {
    rmSync(hostFolder, { recursive: true, force: true });
  }
});
