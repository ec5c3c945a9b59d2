// The game offline: every file of one build is kept in a cache named by the build's id, taken
// whole from the file list the build wrote above (each file's SHA-256). The page is answered from
// the newest complete build, so the second visit starts with no network.
//
// A new build (this script changes with every build's list) is downloaded whole in the
// background while the old one plays; a file whose bytes do not match its hash, or a download
// cut short, fails the install and the old build stays, whole. Once the new cache is complete
// it becomes the current one, and only then are older caches dropped. A page names the build it
// came from in its requests for the game's files (?build=ID), so they are answered from that
// build's cache while it exists, never from another.
'use strict';

const build = self.skylatchBuild;
const cacheName = `skylatch-${build.id}`;
const files = Object.keys(build.files);

async function download(cache, file) {
  const { hash } = build.files[file];
  // Revalidated with the server (the page's own first download is usually still in the HTTP
  // cache), and checked against the list: a server halfway through an update fails the install.
  const response = await fetch(new Request(file, { cache: 'no-cache' }));
  if (!response.ok) throw new Error(`${file}: ${response.status}`);
  const bytes = await response.arrayBuffer();
  const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
  if (digest !== hash) throw new Error(`${file}: not the file of build ${build.id}`);
  const headers = new Headers(response.headers);
  headers.delete('Content-Encoding');
  headers.set('Content-Length', String(bytes.byteLength));
  headers.set('X-Skylatch-Build', build.id);
  await cache.put(file, new Response(bytes, { status: 200, headers }));
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    // A half-filled cache of this build (an install cut short before) is filled again from scratch.
    await caches.delete(cacheName);
    const cache = await caches.open(cacheName);
    try {
      await Promise.all(files.map((f) => download(cache, f)));
    } catch (e) {
      await caches.delete(cacheName);
      throw e;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('skylatch-') && name !== cacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== location.origin) return;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length) || 'index.html';
  const pinned = url.searchParams.get('build');
  if (request.mode === 'navigate' && name === 'index.html') {
    event.respondWith(answer(cacheName, 'index.html', request));
  } else if (files.includes(name)) {
    // The page's own scripts, manifest and icons come unpinned, from the build that answered it.
    event.respondWith(answer(pinned ? `skylatch-${pinned}` : cacheName, name, request));
  }
});

/// The file from the build's cache, or from the network where that build is not kept here.
async function answer(cache, name, request) {
  if (await caches.has(cache)) {
    const hit = await (await caches.open(cache)).match(name);
    if (hit) return hit;
  }
  return fetch(request);
}
