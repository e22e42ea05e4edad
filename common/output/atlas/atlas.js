// The atlas page: the overview of every map written, and a viewer of one
// map at a time over Leaflet's flat coordinate system. A map's image spans
// latitude 0 to -height and longitude 0 to width, one unit an image pixel,
// so zoom 0 shows it pixel for pixel and zoom 3 eight times larger.
//
// The view lives in the URL hash: #map=NAME&x=X&y=Y&z=ZOOM, X and Y the
// centre in tiles. Opening such a link restores the view.
//
// Its words in English and Japanese (the same keys in both; {name} stands
// for a value). Map titles are the game's, the difference lines the
// program's, and stay as they are.
var ATLAS_WORDS = {
  en: {
    atlas: 'Atlas: {label}',
    allMaps: 'All maps',
    link: 'Link to this view',
    earth: 'Earth',
    planets: 'Planets',
    mapNumber: 'Map {number}',
    readout: '({x}, {y}) code {code}',
    codeTile: '{code} = tile {tile}',
    readoutSlot: ' | slot {slot}: {tile}',
    monster: 'slot {slot}: tile {tile} on {beneath} at ({x}, {y})',
    door: 'time door ({x}, {y})',
    people: 'People and monsters ({count})',
    differences: 'Difference lines ({count})',
    doors: 'Time doors',
    zoomIn: 'Zoom in',
    zoomOut: 'Zoom out'
  },
  ja: {
    atlas: '地図帳: {label}',
    allMaps: 'すべてのマップ',
    link: 'この表示へのリンク',
    earth: '地球',
    planets: '惑星',
    mapNumber: 'マップ {number}',
    readout: '({x}, {y}) コード {code}',
    codeTile: '{code} = タイル {tile}',
    readoutSlot: ' | スロット {slot}: {tile}',
    monster: 'スロット {slot}: タイル {tile}（下は {beneath}）、位置 ({x}, {y})',
    door: 'タイムドア ({x}, {y})',
    people: '人物とモンスター ({count})',
    differences: '食い違いの行 ({count})',
    doors: 'タイムドア',
    zoomIn: '拡大',
    zoomOut: '縮小'
  }
};

(function () {
  'use strict';

  var data = window.ATLAS_DATA;
  if (!data) return;
  var releases = window.ATLAS_RELEASES || [];
  var maxZoom = 3;
  var hex = function (n) { return (n < 16 ? '0' : '') + n.toString(16).toUpperCase(); };

  // The language: the one the page (u2maps.html) sends, else the one chosen
  // on the page before, else the first of the browser's that the atlas has.
  function chooseLanguage() {
    var stored = null;
    try { stored = window.localStorage.getItem('u2maps-language'); } catch (e) { stored = null; }
    var wanted = [window.ATLAS_LANGUAGE, stored].concat(navigator.languages && navigator.languages.length ?
                                                         navigator.languages : [navigator.language]);
    for (var i = 0; i < wanted.length; ++i) {
      var base = String(wanted[i] || '').toLowerCase().split('-')[0];
      if (ATLAS_WORDS[base]) return base;
    }
    return 'en';
  }
  var language = chooseLanguage();
  var words = ATLAS_WORDS[language];
  function say(key, values) {
    return words[key].replace(/\{(\w+)\}/g, function (all, name) { return name in values ? String(values[name]) : all; });
  }
  document.documentElement.lang = language;

  function el(tag, attributes, children) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (k) {
      if (k === 'text') node.textContent = attributes[k];
      else node.setAttribute(k, attributes[k]);
    });
    (children || []).forEach(function (c) { node.appendChild(c); });
    return node;
  }

  // "05" alone, or "05 = tile 01:1" where a code is tile * 4 + frame.
  function describeCode(code) {
    if (!data.code_frames) return hex(code);
    return say('codeTile', { code: hex(code), tile: hex(code >> 2) + ':' + (code & 3) });
  }
  function tileName(code) { return data.code_frames ? hex(code >> 2) + ':' + (code & 3) : hex(code); }
  function codeAt(map, x, y) { return parseInt(map.codes.substr((64 * y + x) * 2, 2), 16); }
  function findMap(name) {
    var wanted = (name || '').toLowerCase();
    for (var i = 0; i < data.maps.length; ++i) if (data.maps[i].name.toLowerCase() === wanted) return data.maps[i];
    return null;
  }

  function parseHash() {
    var view = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var eq = part.indexOf('=');
      if (eq > 0) view[decodeURIComponent(part.slice(0, eq))] = decodeURIComponent(part.slice(eq + 1));
    });
    return view;
  }
  function viewHash(name, x, y, z) {
    return '#map=' + encodeURIComponent(name) + '&x=' + x.toFixed(2) + '&y=' + y.toFixed(2) + '&z=' + z.toFixed(2);
  }

  // The page: a header, the overview and the viewer.
  document.title = say('atlas', { label: data.label });
  var header = el('header');
  var heading = el('h1', { text: say('atlas', { label: data.label }) });
  var back = el('a', { href: '#', id: 'back', text: words.allMaps });
  var mapTitle = el('span', { id: 'map-title' });
  var permalink = el('a', { id: 'permalink', href: '#', text: words.link });
  var readout = el('div', { id: 'readout', class: 'leaflet-control' });
  var releaseLinks = el('span', { class: 'releases' });
  header.appendChild(heading);
  header.appendChild(back);
  header.appendChild(mapTitle);
  header.appendChild(el('span', { class: 'spacer' }));
  header.appendChild(permalink);
  header.appendChild(releaseLinks);
  var overview = el('main', { id: 'overview' });
  // The viewer is a region of the page named by the map's title.
  var viewer = el('section', { id: 'viewer', 'aria-labelledby': 'map-title' }, [el('div', { id: 'map', tabindex: '0' })]);
  document.body.appendChild(header);
  document.body.appendChild(overview);
  document.body.appendChild(viewer);

  // Thumbnails (the small pictures of thumbnails/, the map itself in an
  // atlas written before them) grouped as the game groups its maps: each surface with its
  // towns, the five Earth periods first, then the planets.
  (function buildOverview() {
    var sections = [{ title: words.earth, earth: true }, { title: words.planets, earth: false }];
    sections.forEach(function (section) {
      var maps = data.maps.filter(function (m) { return m.earth === section.earth; });
      if (maps.length === 0) return;
      overview.appendChild(el('h2', { text: section.title }));
      var groupNode = null, surface = -1;
      maps.forEach(function (m) {
        if (m.surface !== surface) {
          surface = m.surface;
          var owner = data.maps.filter(function (s) { return s.number === surface; })[0];
          overview.appendChild(el('h3', { text: owner ? owner.title : say('mapNumber', { number: surface }) }));
          groupNode = overview.appendChild(el('div', { class: 'group' }));
        }
        groupNode.appendChild(el('a', { class: 'thumb', href: '#map=' + encodeURIComponent(m.name), title: m.file }, [
          el('img', { src: m.thumbnail || m.file, alt: m.title }),
          el('span', { class: 'label', text: m.number + '. ' + m.title })
        ]));
      });
    });
  })();

  var map = null;        // the Leaflet map, made when the viewer first opens
  var shown = null;      // the atlas map on view
  var layers = [];       // what is drawn for it
  var layerControl = null;

  // Latitude and longitude of a tile's corner or centre.
  function tileLatLng(x, y) { return L.latLng(-y * data.tile_height, x * data.tile_width); }
  function tileBounds(x, y) { return L.latLngBounds(tileLatLng(x, y + 1), tileLatLng(x + 1, y)); }

  function makeMap() {
    map = L.map('map', { crs: L.CRS.Simple, zoomSnap: 0.25, zoomDelta: 0.5, maxZoom: maxZoom, keyboardPanDelta: 120,
                         attributionControl: true, zoomControl: false });
    L.control.zoom({ zoomInTitle: words.zoomIn, zoomOutTitle: words.zoomOut }).addTo(map);
    map.attributionControl.setPrefix('<a href="leaflet-LICENSE.txt">Leaflet</a>');
    map.on('mousemove', function (e) {
      if (!shown) return;
      var x = Math.floor(e.latlng.lng / data.tile_width), y = Math.floor(-e.latlng.lat / data.tile_height);
      if (x < 0 || y < 0 || x > 63 || y > 63) { readout.textContent = ''; return; }
      var text = say('readout', { x: x, y: y, code: describeCode(codeAt(shown, x, y)) });
      shown.monsters.forEach(function (m) {
        if (m.x === x && m.y === y) text += say('readoutSlot', { slot: m.slot, tile: tileName(m.tile) });
      });
      readout.textContent = text;
    });
    map.getContainer().addEventListener('mouseleave', function () { readout.textContent = ''; });
    // The tile under the pointer, in the bottom left corner of the map.
    var Readout = L.Control.extend({ onAdd: function () { return readout; } });
    new Readout({ position: 'bottomleft' }).addTo(map);
    map.on('moveend zoomend', function () {
      if (!shown) return;
      var c = map.getCenter();
      var hash = viewHash(shown.name, c.lng / data.tile_width, -c.lat / data.tile_height, map.getZoom());
      history.replaceState(null, '', hash);
      permalink.setAttribute('href', hash);
      updateReleaseLinks();
    });
    map.getContainer().addEventListener('keydown', function (e) {
      if (e.key === 'Escape') location.hash = '';
    });
  }

  function layerOf(items) { return L.layerGroup(items); }

  function openMap(m, view) {
    overview.hidden = true;
    viewer.hidden = false;
    if (!map) makeMap();
    map.invalidateSize();
    layers.forEach(function (l) { map.removeLayer(l); });
    if (layerControl) map.removeControl(layerControl);
    shown = m;
    mapTitle.textContent = m.number + '. ' + m.title;
    var bounds = L.latLngBounds([-m.height, 0], [0, m.width]);
    var image = L.imageOverlay(m.file, bounds, { className: 'atlas-image' });
    var onMap = function (a) { return a.x < 64 && a.y < 64; };  // a table may place one off the map
    var standing = m.monsters.filter(onMap);
    var monsters = layerOf(standing.map(function (a) {
      var text = say('monster', { slot: a.slot, tile: tileName(a.tile), beneath: tileName(a.beneath), x: a.x, y: a.y });
      return L.circleMarker(L.latLng(-(a.y + 0.5) * data.tile_height, (a.x + 0.5) * data.tile_width),
                            { radius: 7, color: '#ffffff', weight: 2, fillColor: '#ff30ff', fillOpacity: 0.45,
                              className: 'atlas-monster atlas-slot-' + a.slot })
        .bindTooltip(text, { direction: 'top' });
    }));
    var differences = layerOf(m.differences.map(function (d) {
      return L.rectangle(tileBounds(d.x, d.y), { color: '#ff3030', weight: 3, fill: false,
                                                  className: 'atlas-difference' })
        .bindTooltip(d.line, { direction: 'bottom' });
    }));
    var doors = layerOf(m.time_doors.map(function (d) {
      return L.rectangle(tileBounds(d.x, d.y), { color: '#30d0ff', weight: 2, dashArray: '4 3', fillOpacity: 0.15,
                                                  className: 'atlas-door' })
        .bindTooltip(say('door', { x: d.x, y: d.y }), { direction: 'top', className: 'atlas-door-label' });
    }));
    layers = [image, monsters, differences, doors];
    layers.forEach(function (l) { l.addTo(map); });
    var overlays = {};
    overlays[say('people', { count: standing.length })] = monsters;
    overlays[say('differences', { count: m.differences.length })] = differences;
    if (m.time_doors.length) overlays[words.doors] = doors;
    layerControl = L.control.layers(null, overlays, { collapsed: false }).addTo(map);

    // From the whole map (Leaflet clamps to the current least zoom) to 8x.
    map.setMinZoom(-10);
    map.setMinZoom(Math.min(map.getBoundsZoom(bounds), 0));
    map.setMaxBounds(bounds.pad(0.25));
    if (view && isFinite(view.x) && isFinite(view.y) && isFinite(view.z)) {
      map.setView(L.latLng(-view.y * data.tile_height, view.x * data.tile_width), view.z, { animate: false });
    } else {
      map.fitBounds(bounds, { animate: false });
    }
    map.fire('moveend');
    map.getContainer().focus();
  }

  function showOverview() {
    shown = null;
    viewer.hidden = true;
    overview.hidden = false;
    mapTitle.textContent = '';
    readout.textContent = '';
    permalink.setAttribute('href', '#');
    updateReleaseLinks();
  }

  // The sibling releases, opening the same map at the same place. Tile
  // sizes differ between releases: the zoom is carried as tile size on screen.
  function updateReleaseLinks() {
    releaseLinks.textContent = '';
    if (releases.length < 2) return;
    releases.forEach(function (r) {
      if (r.current) { releaseLinks.appendChild(el('span', { class: 'current', text: r.label })); return; }
      var href = '../' + encodeURIComponent(r.folder) + '/index.html';
      if (shown) {
        var c = map.getCenter();
        href += viewHash(shown.name, c.lng / data.tile_width, -c.lat / data.tile_height, map.getZoom()) +
                '&tw=' + data.tile_width;
      }
      releaseLinks.appendChild(el('a', { href: href, class: 'release', text: r.label }));
    });
  }

  function route() {
    var view = parseHash();
    var m = findMap(view.map);
    if (!m) { showOverview(); return; }
    var z = parseFloat(view.z);
    if (view.tw && isFinite(parseFloat(view.tw))) z += Math.log2(parseFloat(view.tw) / data.tile_width);
    openMap(m, view.x === undefined ? null : { x: parseFloat(view.x), y: parseFloat(view.y), z: z });
  }

  window.addEventListener('hashchange', route);
  route();
})();
