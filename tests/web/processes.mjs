// The programs a browser engine needs beside it, started for one test and stopped after it:
// an X server of its own (Xvfb picks a free display and says which) and a sound server with a
// null sink. Each runs in its own process group, so stopping it ends everything it started.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from './harness.mjs';

// Groups still running when this process ends (a failure, a timeout's signal) are killed with it.
const running = new Set();
const killAll = () => { for (const pid of running) try { process.kill(-pid, 'SIGKILL'); } catch {} };
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'])
  process.on(signal, () => { killAll(); process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal]); });

/// Starts `command` in a new process group; `stop()` ends the group and waits for the leader.
export function startGroup(command, args, options = {}) {
  const child = spawn(command, args, { detached: true, stdio: options.stdio || ['ignore', 'ignore', 'pipe'], env: options.env || process.env });
  running.add(child.pid);
  let output = '';
  child.stderr?.on('data', (d) => { output = (output + d).slice(-4000); });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    child,
    output: () => output,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try { process.kill(-child.pid, 'SIGTERM'); } catch {}
        const late = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, 3000);
        await exited;
        clearTimeout(late);
      }
      // Whatever of the group outlived its leader goes too.
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
      running.delete(child.pid);
    },
  };
}

/// Xvfb on the first free display: resolves to { display: ':N', stop }.
export async function startXvfb(screen = '1280x1100x24') {
  const group = startGroup('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    group.child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    group.exited.then(() => reject(new Error(`Xvfb did not start: ${group.output()}`)));
  });
  return { display, stop: () => group.stop() };
}

/// pulseaudio with only a null sink, on a socket in a folder of its own: resolves to
/// { server: 'unix:PATH', stop }. Without a sound server Gecko's audio never starts.
export async function startPulse() {
  const folder = mkdtempSync(join(tmpdir(), 'skylatch-pulse-'));
  const socket = join(folder, 'native');
  const env = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, PULSE_RUNTIME_PATH: folder, PULSE_STATE_PATH: folder };
  const group = startGroup('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--use-pid-file=no',
    '--system=false', '-L', 'module-null-sink sink_name=null', '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`], { env });
  const { existsSync } = await import('node:fs');
  await until('the sound server', () => existsSync(socket) || group.child.exitCode !== null, 10000);
  if (group.child.exitCode !== null) throw new Error(`pulseaudio did not start: ${group.output()}`);
  return {
    server: `unix:${socket}`,
    async stop() {
      await group.stop();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/// A TCP port free at the moment of asking, on the loopback.
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}
