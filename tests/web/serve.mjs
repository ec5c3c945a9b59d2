// A static file server for the browser build on the loopback interface: `node serve.mjs DIR
// [PORT]` prints the address and serves until stopped; tests import startServer.
//
// Only files inside the folder are served: a path that does not decode is refused with 400, and a
// path whose real location (symbolic links resolved) lies outside the folder is refused with 403.
import { createServer } from 'node:http';
import { readFile, realpath, stat } from 'node:fs/promises';
import { realpathSync } from 'node:fs';
import { extname, join, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.rec': 'application/x-ndjson',
};

/// The real file a request's path names inside `base` (a real folder path ending in the
/// separator), or a status code: 400 for a path that does not decode or holds a NUL, 403 for one
/// that leaves the folder, 404 for one that does not exist or is not a file.
export async function resolveRequest(base, requestUrl) {
  let path;
  try {
    path = decodeURIComponent(new URL(requestUrl, 'http://x').pathname);
  } catch {
    return 400;
  }
  if (path.includes('\0')) return 400;
  let file;
  try {
    file = await realpath(join(base, path.endsWith('/') ? path + 'index.html' : path));
  } catch {
    return 404;
  }
  if (!file.startsWith(base)) return 403;
  try {
    if (!(await stat(file)).isFile()) return 404;
  } catch {
    return 404;
  }
  return file;
}

/// Serves the files under `root` on 127.0.0.1 (port 0: any free one); resolves to the server and
/// its address. `gzip`: bodies go gzip -9 compressed to a client that accepts it, as a production
/// server would send them (measurements); `headers(file)` may add response headers (tests);
/// `headScript`: a script put first in every HTML page's head (for drivers with no way of their
/// own to run a script before the page's).
export function startServer(root, port = 0, { gzip = false, headers, headScript } = {}) {
  const base = realpathSync(root) + sep;
  const compressed = new Map();  // file -> [mtime, gzip body]
  const server = createServer(async (request, response) => {
    try {
      const file = await resolveRequest(base, request.url);
      if (typeof file === 'number') {
        response.writeHead(file).end();
        return;
      }
      // A validator, so a revalidating client (the service worker after the page's own
      // download) gets a 304 instead of the file again.
      const info = await stat(file);
      const etag = `"${info.size.toString(16)}-${Math.floor(info.mtimeMs).toString(16)}"`;
      if (request.headers['if-none-match'] === etag) {
        response.writeHead(304, { ETag: etag, 'Cache-Control': 'no-cache' }).end();
        return;
      }
      let body = await readFile(file);
      if (headScript && extname(file) === '.html')
        body = Buffer.from(body.toString().replace(/<head>/i, (head) => `${head}<script>${headScript}</script>`));
      const extra = { ETag: etag };
      if (gzip && /\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
        const mtime = (await stat(file)).mtimeMs;
        const kept = compressed.get(file);
        if (!kept || kept[0] !== mtime) compressed.set(file, [mtime, gzipSync(body, { level: 9 })]);
        body = compressed.get(file)[1];
        extra['Content-Encoding'] = 'gzip';
      }
      response.writeHead(200, {
        ...extra,
        'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
        ...(headers ? headers(file) : {}),
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      if (!response.headersSent) response.writeHead(500);
      response.end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [root, port] = process.argv.slice(2);
  const { url } = await startServer(root || '.', Number(port || 0));
  console.log(`Serving ${root || '.'} at ${url}  (Ctrl-C stops)`);
}
