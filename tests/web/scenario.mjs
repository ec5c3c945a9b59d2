// The scenario every engine plays, through its driver (engine_page.mjs): one page of a fresh
// profile, as a player would use it.
//
//  1. The game loads (WebGL 2, an opaque canvas); no sound before a gesture; a tap (touch, or the
//     mouse where the engine has no touch) starts the level and the sound runs after it.
//  2. A hidden page runs no frames and plays no sound; shown again, the game waits paused for Resume.
//  3. The autopilot completes a level in a page opened after the first one, with the native trace
//     line for line, and stores the next level.
//  4. Opened again after that (the page that wrote the store is in the back/forward cache), the
//     next level is set up, and the sound switch is stored.
//  5. Away and back with the browser's Back during play: the page restored from the back/forward
//     cache is paused, its sound stays suspended until a tap, and its store still saves.
//  6. A reload keeps the level and the sound switch.
// No page errors anywhere.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, until } from './harness.mjs';

// Buttons of the start screen and the pause menu, in CSS pixels of the 540x960 page.
export const startButton = { x: 270, y: 710 };
export const soundButton = { x: 155, y: 865 };
export const resumeButton = { x: 270, y: 480 };

export const has = (trace, type, fields = {}) =>
  trace.some((e) => e.type === type && Object.entries(fields).every(([k, v]) => e[k] === v));

/// The trace of the document that started after `mark` (the first frame-0 event after it).
export function documentTrace(log, mark) {
  const start = log.trace.findIndex((e, i) => i >= mark && e.frame === 0);
  return start < 0 ? [] : log.trace.slice(start);
}

/// Waits until the document started after `mark` ran its first frame, then half a second more.
export async function started(page, mark = 0, timeoutMs = 30000) {
  await until('the first frame', () => documentTrace(page.log, mark).some((e) => e.frame >= 1), timeoutMs)
    .catch((e) => { throw new Error(`${e.message}; the page said:\n${page.log.console.slice(-8).join('\n')}`); });
  await sleep(500);
}

/// Runs an inspect step in the game now; resolves to its record.
export async function inspect(page, path) {
  const count = page.log.trace.length;
  await page.evaluate((p) => window.Module.skylatchCommand(JSON.stringify({ steps: [{ frame: 1, inspect: [p] }] })), path);
  await until(`inspect of ${path}`, () => page.log.trace.slice(count).some((e) => e.type === 'inspect' && e.object === path));
  return page.log.trace.slice(count).find((e) => e.type === 'inspect' && e.object === path);
}

/// The native game's trace of the one-level autopilot run, without its end line.
export function nativeAutopilotTrace(binary) {
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-web-'));
  try {
    return execFileSync(binary, ['run', '--autopilot', '--levels', '1', '--settings', join(folder, 'settings.json'), '--trace', '-'])
      .toString().trim().split('\n').map((l) => JSON.parse(l)).filter((e) => e.type !== 'end');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const lastAudio = (page) => page.log.audio[page.log.audio.length - 1];

/// Plays the scenario on `engine` against the site at `base`; `t` is node:test's context (its
/// steps are subtests, so a failure names the step).
export async function playScenario(t, engine, base, nativeTrace) {
  const page = await engine.newPage();
  // A failing step says what the page said last.
  const step = (name, fn) => t.test(name, () => fn().catch((e) => {
    throw new Error(`${e.message}\nthe page's last console lines:\n${page.log.console.slice(-12).join('\n')}`, { cause: e });
  }));
  try {
    await step('the game loads, and a tap starts the level and the sound', async () => {
      await page.goto(base + '?trace=1');
      // Nothing may evaluate in the page before the tap: a driver's evaluation counts as a gesture.
      await started(page);
      assert.deepEqual(page.log.audio.filter((s) => s === 'running'), [], 'the sound ran before any gesture');
      assert.ok(!has(page.log.trace, 'analytics', { event: 'level_started' }));
      await page.tap(startButton.x, startButton.y);
      await until('the level to start', () => has(page.log.trace, 'analytics', { event: 'level_started' }), 10000);
      await until('the sound to run after the tap', () => page.log.audio.includes('running'), 30000);
      const canvas = await page.evaluate(() => {
        const c = document.getElementById('canvas');
        const gl = c.getContext('webgl2');
        return { webgl2: gl instanceof WebGL2RenderingContext, alpha: gl.getContextAttributes().alpha, width: c.width, height: c.height };
      });
      assert.equal(canvas.webgl2, true);
      assert.equal(canvas.alpha, false, 'the canvas must be opaque');
      assert.ok(canvas.width >= 540 && canvas.height >= 960, `backing store ${canvas.width}x${canvas.height}`);
    });

    await step('a hidden page runs no frames and plays no sound; shown, it waits paused for Resume', async () => {
      const setHidden = (hidden) => page.evaluate((h) => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
        document.dispatchEvent(new Event('visibilitychange'));
      }, hidden);
      await setHidden(true);
      await until('the sound to stop while hidden', () => lastAudio(page) === 'suspended', 30000);
      const count = page.log.trace.length;
      await page.evaluate(() => window.Module.skylatchCommand('{"steps": [{"frame": 1, "inspect": ["FlightRig"]}]}'));
      await sleep(800);
      assert.ok(!page.log.trace.slice(count).some((e) => e.type === 'inspect'), 'a hidden page ran a frame');
      await setHidden(false);
      assert.ok(has(page.log.trace, 'pause', { paused: true }), 'hiding the page should pause the game');
      await sleep(300);
      assert.ok(!page.log.trace.slice(count).some((e) => e.type === 'inspect'), 'a paused game ran a frame');
      await page.tap(resumeButton.x, resumeButton.y);
      await until('the frames after Resume', () => page.log.trace.slice(count).some((e) => e.type === 'inspect'), 30000);
      await until('the game to resume', () => has(page.log.trace.slice(count), 'pause', { paused: false }), 30000);
      await until('the sound after Resume', () => lastAudio(page) === 'running', 30000);
    });

    await step('the autopilot, in a page opened after the first one, traces as the native game', async () => {
      const mark = page.log.trace.length;
      await page.goto(base + '?autopilot=1&levels=1&trace=1');
      await started(page, mark, 60000);
      const trace = () => documentTrace(page.log, mark);
      await until('the level to be completed', () => has(trace(), 'analytics', { event: 'level_complete' }), 150000);
      await until('the rest of the trace', () => trace().filter((e) => e.type !== 'end').length >= nativeTrace.length, 10000);
      assert.deepEqual(trace().filter((e) => e.type !== 'end'), nativeTrace, 'the browser and the native build must trace the same run');
    });

    await step('opened again, the next level is set up and the sound switch is stored', async () => {
      let mark = page.log.trace.length;
      // A page opened after another page of the game wrote its store (the autopilot's level).
      await page.goto(base + '?trace=1');
      await started(page, mark, 60000);
      assert.ok(has(documentTrace(page.log, mark), 'active', { object: 'Levels/Level1', active: true }), 'the next level should be set up');
      await page.tap(soundButton.x, soundButton.y);
      await until('the sound switch to be stored', () => has(documentTrace(page.log, mark), 'settings', { key: 'IsMute', value: 1 }), 30000);
      await until('the store to reach IndexedDB', () => page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
    });

    await step('back from another page: restored paused, the sound suspended until a tap, the store still saving', async () => {
      await page.evaluate(() => {
        window.skylatchShown = [];
        addEventListener('pageshow', (e) => window.skylatchShown.push(e.persisted));
      });
      const count = page.log.trace.length;
      await page.tap(startButton.x, startButton.y);
      await until('the level to start', () => has(page.log.trace.slice(count), 'analytics', { event: 'level_started' }), 10000);
      const audioCount = page.log.audio.length;
      await page.goto(base + 'skylatch-page.js');  // another document of the site
      await sleep(300);
      await page.back();
      await until('the page to be shown again', () => page.evaluate(() => (window.skylatchShown || [null]).length > 0).catch(() => false), 10000);
      const persisted = await page.evaluate(() => window.skylatchShown);
      assert.deepEqual(persisted, [true], 'the game page should come back from the back/forward cache');
      await until('the pause', () => has(page.log.trace.slice(count), 'pause', { paused: true }), 30000);
      // Gecko restores the sound running a moment after pageshow, and the page suspends it again
      // when it hears of it; on a busy machine that takes longer than a second.
      await until('the sound to be suspended', () => lastAudio(page) === 'suspended', 30000)
        .catch((e) => { throw new Error(`${e.message}: ${page.log.audio.slice(audioCount)}`); });
      await sleep(1000);
      assert.equal(lastAudio(page), 'suspended', `the sound must wait for a tap: ${page.log.audio.slice(audioCount)}`);
      await page.tap(resumeButton.x, resumeButton.y);
      await until('the game to resume', () => has(page.log.trace.slice(count), 'pause', { paused: false }), 30000);
      await until('the sound after the tap', () => lastAudio(page) === 'running', 30000);
      // The store reopened: a write reaches IndexedDB.
      await page.evaluate(() => window.Module.skylatchCommand(
        '{"steps": [{"frame": 1, "call": {"object": "GameManager", "component": "GameManager", "method": "OnLevelComplete"}}]}'));
      await until('the next level stored', () => has(page.log.trace.slice(count), 'settings', { key: 'LevelCounter', value: 3 }), 10000);
      await until('the store to reach IndexedDB', () => page.evaluate(() => window.Module.skylatchStoreSaved()), 10000);
    });

    await step('a reload keeps the level and the sound switch', async () => {
      const mark = page.log.trace.length;
      await page.reload();
      await started(page, mark, 60000);
      const reloaded = documentTrace(page.log, mark);
      assert.ok(has(reloaded, 'active', { object: 'Levels/Level2', active: true }), 'the level must survive the reload');
      assert.ok(has(reloaded, 'active', { object: 'StartScreen/SoundOffButton', active: true }), 'the sound switch must survive the reload');
      assert.ok(!has(reloaded, 'sound', { action: 'play', name: 'Theme' }), 'a muted game plays no music');
    });
    assert.deepEqual(page.log.errors, [], 'page errors');
  } finally {
    await page.close();
  }
}
