// Finishes the page's folder after the game is linked: `node finish-site.mjs SITE SOURCE`.
//   - copies the page's files from app/web (the page, its script, the service worker, the manifest);
//   - draws the home-screen icons from the game's own art: the player's body, head, fists and cape
//     in the scene's colours on the start screen's sky (192 and 512 px, and a maskable 512 px one
//     whose art stays inside the central safe circle);
//   - takes the build machine's folders out of skylatch.js (the file packager writes the package's
//     path) and skylatch.wasm (the engine's fallback asset folder is the source folder, which the
//     page never uses: its assets are at /assets; it becomes "." in place, the same length);
//   - writes the build's file list: every file's SHA-256 and decoded size, and a build id made of
//     them, into index.html (the page's progress and the build id), the service worker (what it
//     caches) and files.json;
//   - refuses a folder where a served file still names a folder of the build machine.
import { createHash } from 'node:crypto';
import { copyFileSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';

const [site, source] = process.argv.slice(2).map((p) => resolve(p));
const page = join(source, 'app/web');
const pageFiles = ['index.html', 'skylatch-page.js', 'service-worker.js', 'manifest.webmanifest', 'skylatch-host.js', 'skylatch-landscape.js'];
const gameFiles = ['skylatch.js', 'skylatch.wasm', 'skylatch.data'];
const icons = [['icon-192.png', 192, false], ['icon-512.png', 512, false], ['icon-maskable-512.png', 512, true]];

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

/// An RGB PNG of `size` squared from `pixel(x, y)` in [0, 1] coordinates giving [r, g, b] in 0..1.
function png(size, pixel) {
  const row = 1 + size * 3;
  const raw = Buffer.alloc(row * size);
  const samples = 4;  // per side: the edges of the shapes are smoothed
  for (let y = 0; y < size; ++y) {
    raw[y * row] = 0;
    for (let x = 0; x < size; ++x) {
      const sum = [0, 0, 0];
      for (let sy = 0; sy < samples; ++sy)
        for (let sx = 0; sx < samples; ++sx) {
          const c = pixel((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size);
          for (let i = 0; i < 3; ++i) sum[i] += c[i];
        }
      for (let i = 0; i < 3; ++i) raw[y * row + 1 + x * 3 + i] = Math.round(Math.min(1, Math.max(0, sum[i] / (samples * samples))) * 255);
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

/// The colours of the player's parts in the scene (the start screen shows them).
function playerColours() {
  const scene = JSON.parse(readFileSync(join(source, 'assets/scenes/game.json'), 'utf8'));
  const found = {};
  const walk = (o, path) => {
    if (Array.isArray(o)) return o.forEach((x) => walk(x, path));
    if (!o || typeof o !== 'object') return;
    const here = o.name ? `${path}/${o.name}` : path;
    if (Array.isArray(o.color) && /\/Player\/Body(\/\w+)?$/.test(here)) found[here.split('/').pop()] ??= o.color;
    for (const v of Object.values(o)) walk(v, here);
  };
  walk(scene, '');
  for (const part of ['Body', 'Head', 'Cape', 'FistLeft'])
    if (!found[part]) throw new Error(`finish-site: the scene has no colour for the player's ${part}`);
  return found;
}

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

/// The player on the start screen's sky: `scale` shrinks the art around the centre (maskable).
function iconPixel(colours, scale) {
  const sky = [hex('#8db7e6'), hex('#cfe0f2'), hex('#9ccc8a')];
  const light = [-0.45, -0.6, 0.66];
  const sphere = (u, v, cx, cy, r, colour) => {
    const dx = (u - cx) / r, dy = (v - cy) / r, d = dx * dx + dy * dy;
    if (d > 1) return null;
    const n = [dx, dy, Math.sqrt(1 - d)];
    const lit = Math.max(0, n[0] * light[0] + n[1] * light[1] + n[2] * light[2]);
    return colour.slice(0, 3).map((c) => c * (0.45 + 0.7 * lit));
  };
  return (x, y) => {
    const u = 0.5 + (x - 0.5) / scale, v = 0.5 + (y - 0.5) / scale;
    const cape = u > 0.3 && u < 0.7 && v > 0.5 - 0.05 * (1 - Math.abs(u - 0.5) * 2) && v < 0.6;
    return (cape && colours.Cape.slice(0, 3).map((c) => c * (v < 0.53 ? 1.05 : 0.9))) ||
      sphere(u, v, 0.5, 0.4, 0.14, colours.Head) ||
      sphere(u, v, 0.3, 0.47, 0.07, colours.FistLeft) || sphere(u, v, 0.7, 0.47, 0.07, colours.FistLeft) ||
      sphere(u, v, 0.5, 0.64, 0.2, colours.Body) ||
      (y < 0.55 ? mix(sky[0], sky[1], y / 0.55) : mix(sky[1], sky[2], (y - 0.55) / 0.45));
  };
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

function finish() {
  for (const f of pageFiles.slice(1)) copyFileSync(join(page, f), join(site, f));
  // The file packager names the package by the path it was written to.
  const script = join(site, 'skylatch.js');
  writeFileSync(script, readFileSync(script, 'utf8').split(join(site, 'skylatch.data')).join('skylatch.data'));
  const wasm = join(site, 'skylatch.wasm');
  const bytes = readFileSync(wasm);
  const literal = Buffer.from(source + '\0', 'latin1');
  for (let at = bytes.indexOf(literal); at >= 0; at = bytes.indexOf(literal, at)) {
    bytes.fill(0, at, at + literal.length);
    bytes[at] = '.'.charCodeAt(0);
  }
  writeFileSync(wasm, bytes);
  const colours = playerColours();
  for (const [name, size, maskable] of icons) writeFileSync(join(site, name), png(size, iconPixel(colours, maskable ? 0.72 : 1)));

  const list = {};
  for (const f of [...gameFiles, ...pageFiles.filter((f) => !/^(index\.html|service-worker\.js)$/.test(f)), ...icons.map((i) => i[0])]) {
    const bytes = readFileSync(join(site, f));
    list[f] = { size: bytes.length, hash: sha256(bytes) };
  }
  // The service worker's own code is part of the build: a new one never refills a cache in use.
  const worker = sha256(readFileSync(join(page, 'service-worker.js')));
  const id = sha256(Object.entries(list).map(([f, e]) => `${f} ${e.hash}\n`).join('') + worker).slice(0, 12);
  const sizes = Object.fromEntries(gameFiles.map((f) => [f, list[f].size]));
  const html = readFileSync(join(page, 'index.html'), 'utf8');
  const mark = '<!-- the build -->';
  if (!html.includes(mark)) throw new Error(`finish-site: index.html has no "${mark}"`);
  // The game's files are asked for as soon as the page is parsed, before its scripts have run.
  const preload = gameFiles.map((f) => `<link rel="preload" href="${f}?build=${id}" as="fetch" crossorigin="anonymous">`).join('\n');
  writeFileSync(join(site, 'index.html'), html.replace(mark, `${preload}\n<script>window.skylatchBuild = ${JSON.stringify({ id, sizes })};</script>`));
  const indexBytes = readFileSync(join(site, 'index.html'));
  list['index.html'] = { size: indexBytes.length, hash: sha256(indexBytes) };
  const build = JSON.stringify({ id, files: list });
  writeFileSync(join(site, 'files.json'), build + '\n');
  writeFileSync(join(site, 'service-worker.js'), `self.skylatchBuild = ${build};\n` + readFileSync(join(page, 'service-worker.js'), 'utf8'));

  // A served file that names a folder of this machine gives it away (and means nothing elsewhere).
  const machine = [site, source];
  for (const f of readdirSync(site)) {
    const text = readFileSync(join(site, f)).toString('latin1');
    for (const p of machine)
      if (text.includes(p)) throw new Error(`finish-site: ${f} names the build folder ${p}`);
  }
  console.log(`finish-site: build ${id}`);
}

finish();
