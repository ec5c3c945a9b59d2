// A static file server for the browser build on the loopback interface: `node serve.mjs DIR
// [PORT]` prints the address and serves until stopped; tests import startServer.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
};

/// Serves the files under `root` on 127.0.0.1 (port 0: any free one); resolves to the server and
/// its address. Paths outside `root` are refused. `headScript`: a script put first in every HTML
/// page's head (for drivers with no way of their own to run a script before the page's).
export function startServer(root, port = 0, { headScript } = {}) {
  const base = normalize(root) + sep;
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = normalize(join(base, path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(base)) {
      response.writeHead(403).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (headScript && extname(file) === '.html')
        body = Buffer.from(body.toString().replace(/<head>/i, (head) => `${head}<script>${headScript}</script>`));
      response.writeHead(200, {
        'Content-Type': types[extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-cache',
      });
      response.end(body);
    } catch {
      response.writeHead(404).end();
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
