// The service worker of the page when it is served over http(s): it keeps
// the site's files, the module among them, in a cache of its own, and
// answers the page's requests from there, so that after the first visit the
// page opens and runs with no network. The build writes the files' names
// and the site's version (a hash of the files) below: a new build is a new
// worker, which fetches the files again and drops the cache of the one
// before. Nothing but the site's own files is asked for or kept.
'use strict';

var version = '@U2_SITE_VERSION@';
var files = [@U2_SITE_FILES@];
// One cache for each copy of the site on a host, by the folder it is in.
var prefix = 'u2maps ' + self.registration.scope + ' ';
var cacheName = prefix + version;

self.addEventListener('install', function (event) {
  event.waitUntil(caches.open(cacheName).then(function (cache) {
    return cache.addAll(files);
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) { return name.indexOf(prefix) === 0 && name !== cacheName; })
      .map(function (name) { return caches.delete(name); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(cacheName).then(function (cache) {
    return cache.match(event.request, { ignoreSearch: true });
  }).then(function (kept) { return kept || fetch(event.request); }));
});
