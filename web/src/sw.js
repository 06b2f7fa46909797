// The page's service worker: it keeps a copy of every file the page needs,
// so that the page opens and makes booklets without a network once it has
// been loaded. The network comes first, so a rebuilt page is never hidden
// behind an old copy; the copy answers only when the network does not.
const CACHE = 'saddlix-page';
const FILES = [
  './',
  'index.html',
  'style.css',
  'app.js',
  'command.js',
  'engine.js',
  'worker.js',
  'saddlix.js',
  'saddlix.wasm',
  'vocabulary.json',
  'pdfjs/pdf.min.mjs',
  'pdfjs/pdf.worker.min.mjs',
];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((c) => c.put(request, copy));
        }
        return response;
      })
      .catch(() => caches.match(request, { ignoreSearch: true }).then((r) => r || Response.error())),
  );
});
