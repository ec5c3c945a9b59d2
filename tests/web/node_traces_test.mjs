// The headless runner built for WebAssembly, run under node on the host's files, writes the same
// trace as the native build, byte for byte: the five-level autopilot for three seeds and a
// scripted run with taps, steering, calls and inspections.
//
// Environment: SKYLATCH_BINARY (the native game), SKYLATCH_NODE_RUNNER (skylatch_node.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const native = process.env.SKYLATCH_BINARY;
const runner = process.env.SKYLATCH_NODE_RUNNER;

/// The trace of `skylatch run ARGS` on a fresh settings store.
function trace(command, args) {
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-trace-'));
  try {
    const full = [...args, '--settings', join(folder, 'settings.json'), '--trace', '-'];
    return command === 'native'
      ? execFileSync(native, ['run', ...full], { maxBuffer: 1 << 28 }).toString()
      : execFileSync(process.execPath, ['--no-experimental-fetch', runner, 'run', ...full], { maxBuffer: 1 << 28 }).toString();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function same(args) {
  const a = trace('native', args);
  const b = trace('node', args);
  assert.ok(a.length > 1000, 'the native trace is too short to mean anything');
  assert.ok(a === b, `traces differ for ${args.join(' ')}: first difference at line ${a.split('\n').findIndex((l, i) => l !== b.split('\n')[i]) + 1}`);
}

for (const seed of ['1', '2', '3'])
  test(`the five-level autopilot with seed ${seed}`, () => same(['--autopilot', '--levels', '5', '--seed', seed]));

test('a scripted run', () => {
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-script-'));
  try {
    const script = join(folder, 'script.json');
    writeFileSync(script, JSON.stringify({ steps: [
      { frame: 5, press: 'StartButton' },
      { frame: 40, joystick: [0.5, 1] },
      { frame: 120, joystick: [-1, -0.5] },
      { frame: 200, joystick: [0, 0] },
      { frame: 300, tap: { screen: [270, 300] } },
      { frame: 320, call: { object: 'FlightRig/Player', component: 'Player', method: 'FirePower' } },
      { frame: 400, inspect: ['GameManager', 'FlightRig/Player'] },
    ] }));
    same(['--script', script, '--seed', '7']);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
