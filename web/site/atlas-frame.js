// The atlas inside the page (u2maps.html): the page sends one release's
// atlas data, its release list and its files (Blobs, by their paths inside
// the release's folder); the images become object URLs, and the atlas's own
// script (atlas.js, the one --atlas writes) draws the overview and viewer.
// A click on another release's link goes to the page, which loads this
// frame again with that release at the same view; so does a change of the
// page's language (atlas.js draws in the language the page sends).
(function () {
  'use strict';

  var folder = null;

  window.addEventListener('message', function (event) {
    var message = event.data;
    if (event.source !== window.parent || !message) return;
    if (message.type === 'language' && folder !== null) {
      window.parent.postMessage({ type: 'switch', folder: folder, hash: location.hash }, '*');
      return;
    }
    if (message.type !== 'atlas' || window.ATLAS_DATA) return;
    folder = message.folder;
    var urls = {};
    var url = function (path) {
      if (!path || !message.files[path]) return path;
      if (!urls[path]) urls[path] = URL.createObjectURL(message.files[path]);
      return urls[path];
    };
    message.data.maps.forEach(function (m) {
      m.file = url(m.file);
      if (m.thumbnail) m.thumbnail = url(m.thumbnail);
    });
    window.ATLAS_DATA = message.data;
    window.ATLAS_RELEASES = message.releases;
    window.ATLAS_LANGUAGE = message.language;
    if (message.hash) history.replaceState(null, '', message.hash);
    var script = document.createElement('script');
    script.src = 'atlas.js';
    script.onload = function () { window.parent.postMessage({ type: 'shown', folder: message.folder }, '*'); };
    document.body.appendChild(script);
  });

  // The links to the sibling releases: ../FOLDER/index.html#VIEW.
  document.addEventListener('click', function (event) {
    var link = event.target.closest ? event.target.closest('a.release') : null;
    if (!link) return;
    event.preventDefault();
    var match = /^\.\.\/([^/]*)\/index\.html(#.*)?$/.exec(link.getAttribute('href'));
    if (match) {
      window.parent.postMessage({ type: 'switch', folder: decodeURIComponent(match[1]), hash: match[2] || '' }, '*');
    }
  }, true);

  window.parent.postMessage({ type: 'ready' }, '*');
})();
