// How the page gets its WebAssembly module (u2LoadModule: a promise of the
// compiled module).
//
// Served over http(s), the page fetches u2maps.wasm and compiles it while it
// arrives, names its web app manifest (the page can be installed) and
// registers its service worker (u2maps-sw.js), which keeps the site's files
// so that the page opens and runs offline after the first visit. Opened from
// file://, where a page may not fetch, it loads the module's bytes as a
// script instead (u2maps-wasm.js, base64), as it does where the fetch fails.
/* exported u2LoadModule */
function u2LoadModule() {
  'use strict';

  function fromScript() {
    return new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = 'u2maps-wasm.js';
      script.onload = resolve;
      script.onerror = function () { reject(new Error('u2maps-wasm.js could not be loaded')); };
      document.head.appendChild(script);
    }).then(function () {
      var binary = atob(window.U2MAPS_WASM);
      var bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      return WebAssembly.compile(bytes);
    });
  }

  if (location.protocol !== 'http:' && location.protocol !== 'https:') return fromScript();

  var manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'u2maps.webmanifest';
  document.head.appendChild(manifest);
  // Service workers exist only in secure contexts: https, or http on this computer.
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('u2maps-sw.js').catch(function () {});

  return WebAssembly.compileStreaming(fetch('u2maps.wasm')).catch(function () {
    // A server that does not send the module as application/wasm: its bytes, compiled whole.
    return fetch('u2maps.wasm').then(function (response) {
      if (!response.ok) throw new Error('u2maps.wasm: ' + response.status);
      return response.arrayBuffer();
    }).then(function (bytes) { return WebAssembly.compile(bytes); });
  }).catch(fromScript);
}
