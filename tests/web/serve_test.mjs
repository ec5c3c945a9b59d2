// scripts/serve-web's server (tests/web/serve.mjs): a path that does not decode is a 400 and the
// server goes on; a symbolic link out of the folder is refused; .wasm goes as application/wasm;
// it listens on the loopback only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from './serve.mjs';

/// A raw GET of `path` exactly as written (no URL normalising), resolving to [status, type, body].
function get(url, path) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    request({ hostname, port, path, method: 'GET' }, (r) => {
      const parts = [];
      r.on('data', (d) => parts.push(d));
      r.on('end', () => resolve([r.statusCode, r.headers['content-type'], Buffer.concat(parts).toString()]));
    }).on('error', reject).end();
  });
}

test('the server keeps to its folder and survives bad paths', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'skylatch-serve-'));
  const outside = mkdtempSync(join(tmpdir(), 'skylatch-outside-'));
  const site = join(dir, 'site');
  mkdirSync(join(site, 'sub'), { recursive: true });
  writeFileSync(join(site, 'index.html'), 'page');
  writeFileSync(join(site, 'game.wasm'), 'wasm');
  writeFileSync(join(outside, 'secret.txt'), 'secret');
  writeFileSync(join(dir, 'beside.txt'), 'beside');
  symlinkSync(join(outside, 'secret.txt'), join(site, 'out.txt'));
  symlinkSync(outside, join(site, 'outdir'));
  symlinkSync(join(site, 'index.html'), join(site, 'sub', 'in.html'));
  const { server, url } = await startServer(site);
  try {
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    assert.equal(server.address().address, '127.0.0.1');
    const cases = [
      // path, status, type
      ['/', 200, 'text/html; charset=utf-8'],
      ['/game.wasm', 200, 'application/wasm'],
      ['/sub/in.html', 200, 'text/html; charset=utf-8'],  // a link that stays inside
      ['/%', 400],
      ['/%E0%A4%A', 400],
      ['/%00', 400],
      ['/out.txt', 403],          // a link to a file outside
      ['/outdir/secret.txt', 403],  // through a linked folder
      ['/../beside.txt', 404],     // normalised by the URL to /beside.txt, which is not there
      ['/%2e%2e/beside.txt', 404],  // the URL normalises the encoded dots too
      ['/sub', 404],               // a folder is no file
      ['/missing', 404],
    ];
    for (const [path, status, type] of cases) {
      const [s, t, body] = await get(url, path);
      assert.equal(s, status, path);
      if (type) assert.equal(t, type, path);
      assert.ok(!body.includes('secret') && !body.includes('beside'), path);
    }
    // Still serving after every bad request.
    assert.equal((await get(url, '/'))[0], 200);
  } finally {
    server.close();
    rmSync(dir, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  }
});
