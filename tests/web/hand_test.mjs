// The browser build on a phone's terms, in Debian's chromium: held sideways, a touch phone pauses
// the game behind a drawing that asks to turn it, and turned back shows the pause menu; a wide
// desktop window keeps the portrait column without any prompt; a finger lifted during the pause
// ends its drag, so the stick rests after Resume; a tap lands where it was seen though the canvas
// changed its size before the game's next frame (the governor lowers the resolution at any frame
// of a slow phone); the backing store follows the canvas's layout. The page's pictures go to
// $SKYLATCH_SCREENSHOTS when that is set (docs/screenshots).
//
// Environment: SKYLATCH_WEB_SITE (the built page, build/web), SKYLATCH_CHROMIUM (else chromium
// on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, sleep, startDrag, until } from './harness.mjs';
import { PageLog } from './engine_page.mjs';
import { startServer } from './serve.mjs';

const site = process.env.SKYLATCH_WEB_SITE;
const shots = process.env.SKYLATCH_SCREENSHOTS;
const phone = { viewport: { width: 540, height: 960 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true };
const desktop = { viewport: { width: 1600, height: 900 }, deviceScaleFactor: 1, hasTouch: false, isMobile: false };
// CSS pixels of the 540x960 page: the start button, the stick's lower right corner, Resume.
const startButton = { x: 270, y: 710 };
const stick = { x: 457, y: 820 };
const resume = { x: 270, y: 480 };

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

async function open(context, query = '') {
  const page = await context.newPage();
  const log = new PageLog();
  page.on('console', (m) => log.line(m.type(), m.text()));
  page.on('pageerror', (e) => log.error(e.message));
  const game = { page, trace: log.trace, errors: log.errors };
  await page.goto(base + '?trace=1' + query);
  await until('the first frame', () => game.trace.some((e) => e.frame >= 1));
  await sleep(500);
  return game;
}

const pauses = (game) => game.trace.filter((e) => e.type === 'pause').map((e) => e.paused);
const promptShown = (game) => game.page.evaluate(() => {
  const p = document.getElementById('turn-phone');
  return !!p && !p.hidden && p.getBoundingClientRect().width > 0;
});

async function playerHeight(game) {
  const count = game.trace.length;
  await game.page.evaluate(() => window.Module.skylatchCommand('{"steps": [{"frame": 1, "inspect": ["FlightRig/Player"]}]}'));
  await until('the inspect', () => game.trace.slice(count).some((e) => e.type === 'inspect'));
  return game.trace.slice(count).find((e) => e.type === 'inspect').local_position[1];
}

test('a phone held sideways pauses behind a drawing that asks to turn it; turned back, the pause menu waits', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context);
  assert.equal(await game.page.evaluate(() => matchMedia('(pointer: coarse)').matches), true, 'the phone has a coarse pointer');
  await game.page.touchscreen.tap(startButton.x, startButton.y);
  await until('the level to start', () => game.trace.some((e) => e.type === 'analytics' && e.event === 'level_started'), 10000);
  assert.equal(await promptShown(game), false, 'upright, nothing asks to turn');

  await game.page.setViewportSize({ width: 844, height: 390 });
  await until('the prompt', () => promptShown(game), 30000);
  await until('the pause', () => pauses(game).includes(true), 30000);
  if (shots) await game.page.screenshot({ path: join(shots, 'web-landscape-prompt.png') });
  // A paused game runs no frame: a command waits for Resume.
  const count = game.trace.length;
  await game.page.evaluate(() => window.Module.skylatchCommand('{"steps": [{"frame": 1, "inspect": ["FlightRig"]}]}'));
  await sleep(600);
  assert.ok(!game.trace.slice(count).some((e) => e.type === 'inspect'), 'a frame ran behind the prompt');

  await game.page.setViewportSize({ width: 540, height: 960 });
  await until('the prompt to go', async () => !(await promptShown(game)), 30000);
  await sleep(400);
  assert.deepEqual(pauses(game), [true], 'turned back, the game stays paused until Resume');
  await game.page.touchscreen.tap(resume.x, resume.y);
  await until('Resume', () => pauses(game).length === 2 && pauses(game)[1] === false, 30000);
  await until('the frames after Resume', () => game.trace.slice(count).some((e) => e.type === 'inspect'), 30000);
  assert.deepEqual(game.errors, []);
  await context.close();
});

test('a wide desktop window keeps the portrait column and never asks to turn', async () => {
  const context = await browser.newContext(desktop);
  const game = await open(context);
  const box = await game.page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { width: r.width, height: r.height };
  });
  assert.ok(box.height > box.width, `the game stands in a portrait column: ${box.width}x${box.height}`);
  assert.ok(box.width <= box.height * 0.75 + 1);
  await sleep(500);
  assert.equal(await promptShown(game), false);
  assert.deepEqual(pauses(game), [], 'a wide window does not pause the game');
  assert.deepEqual(game.errors, []);
  await context.close();
});

test('a finger lifted while the game is paused ends its drag: the stick rests after Resume', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context);
  await game.page.touchscreen.tap(startButton.x, startButton.y);
  await until('the level to start', () => game.trace.some((e) => e.type === 'analytics' && e.event === 'level_started'), 10000);
  const lift = await startDrag(game.page, stick, { x: stick.x, y: stick.y + 120 }, 1000);
  const low = await playerHeight(game);
  assert.ok(low < 0.8 - 1.5, `the drag steers the character down: ${low}`);
  await game.page.keyboard.press('Escape');
  await until('the pause', () => pauses(game).includes(true), 30000);
  await lift();
  await sleep(200);
  await game.page.touchscreen.tap(resume.x, resume.y);
  await until('Resume', () => pauses(game).includes(false), 30000);
  await sleep(1500);
  const rest = await playerHeight(game);
  assert.ok(Math.abs(rest - 0.8) < 0.1, `the character is back at its resting height: ${rest}`);
  assert.deepEqual(game.errors, []);
  await context.close();
});

test('a tap before the canvas changes its size lands on the button the player saw', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context);
  await game.page.keyboard.press('Escape');
  await until('the pause', () => pauses(game).includes(true), 30000);
  // One task: the tap on Resume, then the canvas laid out at a quarter of its area, so the frame
  // that takes the tap draws a smaller backing store.
  await game.page.evaluate(({ x, y }) => {
    const canvas = document.getElementById('canvas');
    const touch = new Touch({ identifier: 5, target: canvas, clientX: x, clientY: y });
    for (const type of ['touchstart', 'touchend']) {
      const touches = type === 'touchstart' ? [touch] : [];
      canvas.dispatchEvent(new TouchEvent(type, { touches, targetTouches: touches, changedTouches: [touch], bubbles: true, cancelable: true }));
    }
    canvas.style.width = canvas.style.height = '50%';
  }, resume);
  await until('Resume', () => pauses(game).includes(false), 30000);
  assert.deepEqual(game.errors, []);
  await context.close();
});

test('the backing store follows the canvas laid out anew, with no window resize', async () => {
  const context = await browser.newContext(phone);
  const game = await open(context, '&resolution=full');
  const size = () => game.page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    return [canvas.width, canvas.height];
  });
  assert.deepEqual(await size(), [1080, 1920]);
  await game.page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    canvas.style.width = canvas.style.height = '50%';
  });
  await until('the smaller backing store', async () => (await size())[0] === 540, 10000);
  assert.deepEqual(await size(), [540, 960]);
  await game.page.evaluate(() => { document.getElementById('canvas').style.width = ''; });
  await until('the wider backing store', async () => (await size())[0] === 1080, 10000);
  assert.deepEqual(await size(), [1080, 960]);
  assert.deepEqual(game.errors, []);
  await context.close();
});
