// The page: takes the user's files, tells which release they are (the
// module's u2identify), runs the release's program in a worker with the
// options chosen, shows the maps in the atlas and offers them for download.
//
// Every map and atlas file comes from the program itself, as the command
// line writes it: the page only names the files and the options.
(function () {
  'use strict';

  var mapCount = 31;
  // The sibling folders of the atlas, as the README's example names them.
  var folders = { pc: 'pc', pc98: 'pc98', apple2: 'apple2' };
  var releaseNames = { pc: 'IBM PC', pc98: 'PC-98', apple2: 'Apple II' };
  var order = ['pc', 'pc98', 'apple2'];

  // The page's words about archives and stopped runs (the programs' lines
  // are their own). {} stands for a value.
  var words = {
    zip: {
      'not-zip': 'no end of central directory: not a zip file, or cut short',
      'directory-outside': 'the central directory lies outside the file',
      'directory-damaged': 'damaged central directory',
      'too-many': 'more than the page takes from archives at once (1,000 files, 32 MB): the rest is left out',
      zip64: 'in ZIP64 form, which the page does not read: left out',
      encrypted: 'encrypted: left out',
      method: 'compressed by method {}, which the page does not read: left out',
      'too-large': 'larger than {} MB, more than any disk image of the game: left out',
      'size-differs': 'not of the size the archive\'s directory gives: left out',
      crc: 'its CRC-32 is wrong: left out',
      damaged: 'damaged: left out'
    },
    stopped: 'Stopped.',
    replaced: 'Stopped: a new run took its place.',
    zipTooLarge: 'No .zip: more than a .zip holds (65,535 files, 4 GiB).'
  };
  var fill = function (text, value) { return text.replace('{}', String(value)); };

  var $ = function (id) { return document.getElementById(id); };
  var moduleReady = WebAssembly.compile(base64Bytes(window.U2MAPS_WASM));
  var workerSource = u2Crc32.toString() + '\n' + u2ZipStore.toString() + '\n(' + u2WorkerMain.toString() + ')();\n';
  var workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));

  var state = {
    job: null,            // the job running, if any: {worker, settle}
    takeNumber: 0,        // the drops so far: a drop's work ends when a newer one comes
    releases: {},         // what the last drops gave: pc {files, dataPath}, pc98 {file}, apple2 {master, galactic}
    sheet: null,          // the own tile sheet (a File)
    atlas: new Map(),     // the /atlas tree of the runs so far: path -> Blob
    shown: null,          // the release folder on view
    atlasShown: 0,        // atlases drawn in the frame so far
    found: [],            // the releases of the last drop that can be made
    made: {}              // per release whose maps are in `atlas`: its arguments, files and options
  };

  function base64Bytes(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function el(tag, attributes, text) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (k) { node.setAttribute(k, attributes[k]); });
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // ---- what was dropped: files, folders, .zip files -------------------

  // [{name, path, blob}] of a drop's DataTransfer, folders walked.
  function filesOfDrop(transfer) {
    var entries = Array.from(transfer.items || []).map(function (item) {
      return item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    });
    if (entries.length === 0 || entries.some(function (e) { return !e; })) {
      return Promise.resolve(Array.from(transfer.files).map(function (f) { return { name: f.name, path: f.name, blob: f }; }));
    }
    var out = [];
    function walk(entry, prefix) {
      if (entry.isFile) {
        return new Promise(function (resolve, reject) { entry.file(resolve, reject); }).then(function (file) {
          out.push({ name: file.name, path: prefix + file.name, blob: file });
        });
      }
      var reader = entry.createReader();
      var all = [];
      var more = function () {
        return new Promise(function (resolve, reject) { reader.readEntries(resolve, reject); }).then(function (batch) {
          if (batch.length === 0) return Promise.all(all.map(function (e) { return walk(e, prefix + entry.name + '/'); }));
          all = all.concat(batch);
          return more();
        });
      };
      return more();
    }
    return Promise.all(entries.map(function (e) { return walk(e, ''); })).then(function () { return out; });
  }

  function filesOfInput(input) {
    return Array.from(input.files).map(function (f) {
      return { name: f.name, path: f.webkitRelativePath || f.name, blob: f };
    });
  }

  // .zip files are opened, one after another, and their files taken as
  // dropped; what they hold together is bounded (u2ZipBudget).
  function openArchives(files, problems) {
    var budget = u2ZipBudget();
    var out = [];
    return files.reduce(function (before, f) {
      return before.then(function () {
        if (!/\.zip$/i.test(f.name)) { out.push(f); return; }
        return u2ZipRead(f.blob, budget).then(function (inner) {
          inner.problems.forEach(function (p) {
            var value = p.code === 'too-large' ? p.value >> 20 : p.value;
            problems.push(f.name + ': ' + (p.name === null ? '' : p.name + ': ') + fill(words.zip[p.code], value));
          });
          inner.files.forEach(function (e) {
            out.push({ name: e.name.replace(/^.*\//, ''), path: f.name + '/' + e.name, blob: e.blob });
          });
        });
      });
    }, Promise.resolve()).then(function () { return out; });
  }

  // ---- the worker --------------------------------------------------------

  // Runs `job` ({files, runs, collect, zip, remove}) in a new worker, the
  // one before it ended. `on` receives its messages; the promise the last:
  // done, failed, or {type: 'stopped', by: 'stop' or 'replaced'}. Each of
  // `panels` not yet ended then gets its closing line.
  function startJob(job, on, panels) {
    cancelJob('replaced');
    var running = { worker: null, settle: null };
    var settled = new Promise(function (resolve) { running.settle = resolve; });
    var finish = function (message) {
      if (running.worker) running.worker.terminate();
      if (state.job === running) {
        state.job = null;
        $('stop').disabled = true;
      }
      running.settle(message);
    };
    state.job = running;
    $('stop').disabled = false;
    moduleReady.then(function (module) {
      if (state.job !== running) return;
      var worker = new Worker(workerUrl);
      running.worker = worker;
      worker.onmessage = function (event) {
        var message = event.data;
        if (state.job !== running) return;
        if (message.type === 'done' || message.type === 'failed') finish(message);
        else on(message);
      };
      worker.onerror = function (event) {
        event.preventDefault();
        finish({ type: 'failed', message: event.message || 'the worker stopped' });
      };
      job.module = module;
      worker.postMessage(job);
    }, function (error) { finish({ type: 'failed', message: String(error && error.message || error) }); });
    return settled.then(function (result) {
      (panels || []).forEach(function (panel) {
        if (result.type === 'stopped') panel.end(-1, result.by === 'stop' ? words.stopped : words.replaced);
        else if (result.type === 'failed') panel.end(-1, 'The program stopped: ' + result.message);
      });
      return result;
    });
  }

  // Ends the job running, if any (`by`: 'stop' or 'replaced').
  function cancelJob(by) {
    var running = state.job;
    state.job = null;
    $('stop').disabled = true;
    if (running) {
      if (running.worker) running.worker.terminate();
      running.settle({ type: 'stopped', by: by });
    }
  }

  // ---- the panel of printed lines ----------------------------------------

  function quote(word) { return /^[\w.\/=:,+-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'"; }

  function panelRun(args, program) {
    var box = el('div', { class: 'run', 'data-program': program || args[0] });
    box.appendChild(el('div', { class: 'command' }, '$ ' + args.map(quote).join(' ')));
    var out = el('pre', { class: 'out' });
    box.appendChild(out);
    $('lines').appendChild(box);
    return {
      box: box,
      line: function (text) { out.appendChild(document.createTextNode(text + '\n')); },
      // The closing line; only the first counts.
      end: function (status, words, ms) {
        if (box.hasAttribute('data-status')) return;
        box.setAttribute('data-status', String(status));
        if (ms !== undefined) box.setAttribute('data-ms', ms.toFixed(1));
        box.appendChild(el('div', { class: 'status' + (status === 0 ? '' : ' failed') }, words));
        $('lines').scrollTop = $('lines').scrollHeight;
      }
    };
  }

  function clearPanel() { $('lines').textContent = ''; }

  // ---- what the files are ------------------------------------------------

  var pcFile = /^(MAP|MON)[XG]\d\d$/;
  var pcExe = /^(U2EGA|ULTIMAII)\.EXE$/;

  // Unique names inside /in, as the files are called in messages.
  function mountNames(files) {
    var used = new Set();
    files.forEach(function (f) {
      var name = f.name.replace(/[\/\\]/g, '_') || 'file';
      var unique = name;
      for (var n = 2; used.has(unique); ++n) unique = name.replace(/(\.[^.]*)?$/, '-' + n + '$1');
      used.add(unique);
      f.mount = unique;
    });
  }

  // A loose IBM PC game folder: its files by name (ostrune reads them by
  // name, in capitals).
  function loosePcFiles(files) {
    var chosen = new Map();
    files.forEach(function (f) {
      var upper = f.name.toUpperCase();
      if ((pcFile.test(upper) || pcExe.test(upper)) && !chosen.has(upper)) chosen.set(upper, f);
    });
    if (!chosen.has('MAPX00')) return null;
    var first = chosen.get('MAPX00').path.split('/');
    return { files: chosen, dataPath: first.length > 1 ? first[first.length - 2] : 'game' };
  }

  function identify(files) {
    var inputs = files.filter(function (f) { return !pcFile.test(f.name.toUpperCase()) && !pcExe.test(f.name.toUpperCase()); });
    if (inputs.length === 0) return Promise.resolve({ lines: [], kinds: [], status: 0 });
    mountNames(inputs);
    var args = ['u2identify'].concat(inputs.map(function (f) { return f.mount; }));
    var lines = [];
    var status = -1;
    return startJob({
      files: inputs.map(function (f) { return { path: '/in/' + f.mount, blob: f.blob }; }),
      runs: [{ args: args, cwd: '/in' }]
    }, function (message) {
      if (message.type === 'line') lines.push(message.text);
      else if (message.type === 'exit') status = message.status;
    }).then(function (result) {
      if (result.type === 'stopped') return result;
      if (result.type === 'failed') throw new Error(result.message);
      var kinds = [];
      lines.forEach(function (line) {
        var parts = line.split('\t');
        if (parts.length !== 3) return;
        var file = inputs.filter(function (f) { return f.mount === parts[0]; })[0];
        if (file) kinds.push({ file: file, kind: parts[1], detail: parts[2] });
      });
      return { lines: lines, kinds: kinds, args: args, status: status };
    });
  }

  // Takes what the drop held into state.releases; returns what to say.
  function classify(files, identified) {
    var said = [];
    var found = [];
    var loose = loosePcFiles(files);
    var pcImage = identified.kinds.filter(function (k) { return k.kind === 'pc'; })[0];
    if (loose) {
      state.releases.pc = { loose: loose };
      said.push({ class: 'release', text: 'This looks like the IBM PC release: the game folder "' + loose.dataPath + '".' });
      var missing = [];
      ['X00', 'X03', 'X10', 'X11', 'X20', 'X21', 'X22', 'X23', 'X30', 'X31', 'X32', 'X33', 'X40', 'X41', 'G10', 'G20',
       'G30', 'G32', 'G40', 'G41', 'G50', 'G60', 'G61', 'G70', 'G71', 'G80', 'G81', 'G82', 'G90', 'G92', 'G93'
      ].forEach(function (n) {
        if (!loose.files.has('MAP' + n)) missing.push('MAP' + n);
        if (!loose.files.has('MON' + n)) missing.push('MON' + n);
      });
      if (!loose.files.has('U2EGA.EXE') && !loose.files.has('ULTIMAII.EXE')) missing.push('U2EGA.EXE or ULTIMAII.EXE');
      if (missing.length) said.push({ class: 'missing', text: 'Still missing: ' + missing.join(', ') + '.' });
      chooseTiles(loose.files.has('U2EGA.EXE'), loose.files.has('ULTIMAII.EXE'), said);
      found.push('pc');
    } else if (pcImage) {
      state.releases.pc = { image: pcImage.file };
      said.push({ class: 'release', text: 'This looks like the IBM PC release: ' + pcImage.file.name + ' (' + pcImage.detail + ').' });
      chooseTiles(/EGA/.test(pcImage.detail), /CGA/.test(pcImage.detail), said);
      found.push('pc');
    }
    var pc98 = identified.kinds.filter(function (k) { return k.kind === 'pc98'; })[0];
    if (pc98) {
      state.releases.pc98 = { image: pc98.file };
      said.push({ class: /^damaged|without/.test(pc98.detail) ? 'problem' : 'release',
                  text: 'This looks like the PC-98 release: ' + pc98.file.name + ' (' + pc98.detail + ').' });
      found.push('pc98');
    }
    var apple = identified.kinds.filter(function (k) { return /^apple2/.test(k.kind); });
    if (apple.length) {
      var disks = state.releases.apple2 && !state.releases.apple2.complete ? state.releases.apple2 : {};
      var other = null;  // a damaged disk, or one of no part of the game
      apple.forEach(function (k) {
        if (k.kind === 'apple2-master') disks.master = k;
        else if (k.kind === 'apple2-galactic') disks.galactic = k;
        else other = k;
      });
      state.releases.apple2 = disks;
      if (apple.some(function (k) { return /ProDOS order/.test(k.detail); }) && !checked('auto-order')) {
        $('auto-order').checked = true;
        said.push({ class: '', text: 'A plain image in ProDOS order: the sector order is found on reading (--auto-order).' });
      }
      var names = [];
      if (disks.master) names.push('the player master disk ' + disks.master.file.name + ' (' + disks.master.detail + ')');
      if (disks.galactic) names.push('the galactic disk ' + disks.galactic.file.name + ' (' + disks.galactic.detail + ')');
      if (names.length) said.push({ class: 'release', text: 'This looks like the Apple II release: ' + names.join(' and ') + '.' });
      if (other) {
        // tolbern reads it in place of the disk that is missing and says what is wrong with it.
        said.push({ class: 'problem', text: 'This looks like an Apple II disk, but of no use as it is: ' + other.file.name +
                                            ' (' + other.detail + ').' });
        if (!disks.master) disks.master = other;
        if (!disks.galactic) disks.galactic = other;
      }
      if (!disks.galactic) said.push({ class: 'missing', text: 'The galactic disk is still needed: drop it too.' });
      else if (!disks.master) said.push({ class: 'missing', text: 'The player master disk is still needed: drop it too.' });
      else {
        disks.complete = true;
        found.push('apple2');
      }
    }
    var unknown = identified.kinds.filter(function (k) { return k.kind === 'unknown'; });
    if (found.length === 0 && !(state.releases.apple2 && !state.releases.apple2.complete && apple.length)) {
      said.push({ class: 'problem', text: 'None of this is a release of the game that the page knows' +
        (unknown.length ? ': ' + unknown.map(function (k) { return k.file.name + ': ' + k.detail; }).join('; ') : '') + '.' });
    }
    return { said: said, found: found };
  }

  // The tiles of the executable the game has, when it has only one.
  function chooseTiles(ega, cga, said) {
    var want = ega ? (cga ? null : 'ega') : cga ? 'cga' : null;
    if (!want || radio('tiles') === want || state.sheet) return;
    document.querySelector('input[name=tiles][value=' + want + ']').checked = true;
    said.push({ class: '', text: 'Only ' + (want === 'cga' ? 'ULTIMAII.EXE is there: CGA tiles (--cga).' : 'U2EGA.EXE is there: EGA tiles.') });
  }

  function say(items) {
    var box = $('found');
    box.textContent = '';
    items.forEach(function (item) { box.appendChild(el('p', { class: item.class }, item.text)); });
  }

  // ---- options and command lines -------------------------------------------

  function checked(id) { return $(id).checked; }
  function radio(name) { return document.querySelector('input[name="' + name + '"]:checked').value; }

  // The program's files in /in and its arguments, without the output's.
  function commandOf(release) {
    var r = state.releases[release];
    var mounts = [];
    var args = [];
    if (release === 'pc') {
      args.push('ostrune');
      if (radio('tiles') === 'cga') args.push('--cga');
    } else if (release === 'pc98') {
      args.push('karsvik');
    } else {
      args.push('tolbern');
      var colour = radio('colour');
      if (colour !== 'sharp') args.push('-B');
      if (colour === 'composite') args.push('-B');
    }
    if (state.sheet) {
      mounts.push({ path: '/in/' + state.sheet.mount, blob: state.sheet.blob });
      args.push('-s', state.sheet.mount);
    }
    if (release === 'pc98') {
      if (!checked('masks')) args.push('-M');
      if (!checked('shores')) args.push('-N');
    }
    if (!checked('people')) args.push('-n');
    if (release !== 'pc98') {
      if (!checked('mon-files')) args.push('--no-mon-files');
      if (checked('ignore-diff')) args.push('--ignore-diff');
    }
    if (checked('doors')) args.push('-t');
    if (release === 'apple2' && checked('auto-order')) args.push('--auto-order');
    var tail = [];
    if (release === 'pc') {
      if (r.loose) {
        r.loose.files.forEach(function (f, upper) {
          mounts.push({ path: '/in/' + r.loose.dataPath + '/' + upper, blob: f.blob });
        });
        tail.push(r.loose.dataPath);
      } else {
        mounts.push({ path: '/in/' + r.image.mount, blob: r.image.blob });
        tail.push(r.image.mount);
      }
    } else if (release === 'pc98') {
      mounts.push({ path: '/in/' + r.image.mount, blob: r.image.blob });
      tail.push('-d', r.image.mount);
    } else {
      mounts.push({ path: '/in/' + r.master.file.mount, blob: r.master.file.blob });
      mounts.push({ path: '/in/' + r.galactic.file.mount, blob: r.galactic.file.blob });
      tail.push('-d1', r.master.file.mount, '-d2', r.galactic.file.mount);
    }
    return { mounts: mounts, args: args, tail: tail };
  }

  function showOptionsFor(releases) {
    document.querySelectorAll('#options [data-for]').forEach(function (node) {
      var used = node.getAttribute('data-for').split(' ').some(function (r) { return releases.indexOf(r) >= 0; });
      node.classList.toggle('unused', releases.length > 0 && !used);
    });
  }

  // ---- making the maps -------------------------------------------------------

  var mapFile = /^\/(atlas|out)\/[^/]+\/u2\.[^/]+\.(png|bmp)$|^\/out\/u2\.[^/]+\.(png|bmp)$/;

  function setProgress(done, total, text) {
    $('progress').max = total;
    $('progress').value = done;
    $('progress-text').textContent = text;
  }

  function tryAgain(show) { $('again').hidden = !show; }

  // Runs the programs of `releases`, each into its atlas folder beside
  // those made before.
  function makeMaps(releases) {
    if (releases.length === 0) return Promise.resolve();
    var commands = releases.map(function (release) {
      var c = commandOf(release);
      c.release = release;
      // The atlas with quick PNG files, so that it opens at once; the
      // downloads are made by runs of their own, as small as the command
      // line makes them.
      c.args = c.args.concat(['-f', 'png', '--fast-png', '-o', '/atlas/' + folders[release], '--atlas']).concat(c.tail);
      return c;
    });
    var files = [];
    state.atlas.forEach(function (blob, path) { files.push({ path: path, blob: blob }); });
    commands.forEach(function (c) { files = files.concat(c.mounts); });
    var total = mapCount * commands.length;
    var done = 0;
    var panels = commands.map(function (c) { return panelRun(c.args); });
    setProgress(0, total, 'Drawing the maps…');
    setDownloads(false);
    return startJob({
      files: files,
      remove: commands.map(function (c) { return '/atlas/' + folders[c.release]; }),
      runs: commands.map(function (c) { return { args: c.args, cwd: '/in' }; }),
      collect: ['/atlas']
    }, function (message) {
      if (message.type === 'line') panels[message.run].line(message.text);
      else if (message.type === 'written' && mapFile.test(message.path)) {
        ++done;
        setProgress(done, total, done + ' of ' + total + ' maps drawn');
      } else if (message.type === 'exit') {
        var status = message.status;
        panels[message.run].end(status, status === 0 ? 'Done: every map drawn.' :
          'Ended with exit status ' + status + ': the lines above say why. Try again with other files or options.',
          message.ms);
        commands[message.run].status = status;
      }
    }, panels).then(function (result) {
      if (result.type === 'stopped' && result.by === 'replaced') return;
      if (result.type !== 'done') {
        setProgress(done, total, words.stopped);
        tryAgain(true);
        if (shownRelease()) setDownloads(true);  // the release on view is still there
        return;
      }
      // What a run that failed left of its atlas is left out.
      var failed = commands.filter(function (c) { return c.status !== 0; }).map(function (c) {
        delete state.made[c.release];
        return '/atlas/' + folders[c.release] + '/';
      });
      state.atlas = new Map();
      result.files.forEach(function (f) {
        if (!failed.some(function (prefix) { return f.path.indexOf(prefix) === 0; })) state.atlas.set(f.path, f.blob);
      });
      var good = commands.filter(function (c) { return c.status === 0; });
      good.forEach(function (c) {
        state.made[c.release] = { release: c.release, args: c.args.slice(0, c.args.length - c.tail.length - 6),
                                  tail: c.tail, mounts: c.mounts };
      });
      tryAgain(good.length < commands.length);
      setProgress(done, total, good.length === commands.length ? 'All ' + done + ' maps drawn.' :
        done + ' of ' + total + ' maps drawn: see the lines below.');
      if (good.length) {
        setDownloads(true);
        showAtlas(folders[good[good.length - 1].release], '');
      } else if (shownRelease()) {
        setDownloads(true);  // the release on view is still there
      }
    });
  }

  // ---- the atlas in its frame ------------------------------------------------

  function readJson(path, prefix) {
    var blob = state.atlas.get(path);
    if (!blob) return Promise.resolve(null);
    return blob.text().then(function (text) {
      text = text.trim();
      if (prefix) text = text.slice(prefix.length).replace(/;$/, '');
      return JSON.parse(text);
    });
  }

  function showAtlas(folder, hash) {
    var base = '/atlas/' + folder + '/';
    return Promise.all([readJson(base + 'atlas-data.json'), readJson(base + 'atlas-releases.js', 'window.ATLAS_RELEASES = ')])
      .then(function (loaded) {
        var data = loaded[0];
        if (!data) return;
        state.shown = folder;
        var files = {};
        state.atlas.forEach(function (blob, path) {
          if (path.indexOf(base) === 0) files[path.slice(base.length)] = blob;
        });
        var holder = $('atlas');
        holder.textContent = '';
        var frame = el('iframe', { src: 'atlas-frame.html', title: 'Atlas: ' + data.label, id: 'atlas-frame' });
        frame.addEventListener('load', function () {
          frame.contentWindow.postMessage({ type: 'atlas', folder: folder, data: data, releases: loaded[1] || [],
                                            files: files, hash: hash }, '*');
        });
        holder.appendChild(frame);
        fillMapList(data);
      });
  }

  window.addEventListener('message', function (event) {
    var frame = $('atlas-frame');
    if (!frame || event.source !== frame.contentWindow || !event.data) return;
    if (event.data.type === 'switch') showAtlas(event.data.folder, event.data.hash);
    // Each atlas drawn in the frame counts (scripts that drive the page wait on it).
    if (event.data.type === 'shown') $('atlas').setAttribute('data-shown', String(++state.atlasShown));
  });

  function fillMapList(data) {
    var select = $('one-map');
    select.textContent = '';
    data.maps.forEach(function (m) {
      select.appendChild(el('option', { value: String(m.number) }, m.number + '. ' + m.title));
    });
  }

  // ---- downloads ---------------------------------------------------------------

  function setDownloads(on) {
    ['zip-png', 'zip-bmp', 'zip-atlas', 'one-map', 'one-png', 'one-bmp'].forEach(function (id) { $(id).disabled = !on; });
  }

  function download(blob, name) {
    var url = URL.createObjectURL(blob);
    var link = el('a', { href: url, download: name });
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  function shownRelease() {
    return state.made[order.filter(function (r) { return folders[r] === state.shown; })[0]];
  }

  function blobEntries(paths, prefix) {
    return Promise.all(paths.map(function (path) {
      return state.atlas.get(path).arrayBuffer().then(function (buffer) {
        return { name: path.slice(prefix.length), bytes: new Uint8Array(buffer) };
      });
    }));
  }

  function zipAtlas() {
    var paths = Array.from(state.atlas.keys()).sort();
    return blobEntries(paths, '/').then(function (entries) {
      try {
        download(u2ZipStore(entries), 'u2maps-atlas.zip');
      } catch (error) {
        if (error.code !== 'too-large') throw error;
        $('progress-text').textContent = words.zipTooLarge;
      }
    });
  }

  // A run with -f FORMAT into /out: every map as a .zip, or the one of
  // `--map` as its file.
  function formatRun(format, map) {
    var made = shownRelease();
    if (!made) return Promise.resolve();
    var args = made.args.concat(map ? ['--map', map] : []).concat(['-f', format, '-o', '/out']).concat(made.tail);
    var panel = panelRun(args);
    var total = map ? 1 : mapCount;
    var done = 0;
    var what = format.toUpperCase() + ' file';
    setProgress(0, total, 'Writing ' + what + 's…');
    return startJob({
      files: made.mounts,
      runs: [{ args: args, cwd: '/in' }],
      collect: map ? ['/out'] : [],
      zip: map ? null : { folder: '/out', pattern: '^u2\\.[^/]+\\.' + format + '$' }
    }, function (message) {
      if (message.type === 'line') panel.line(message.text);
      else if (message.type === 'written' && mapFile.test(message.path)) setProgress(++done, total, done + ' of ' + total + ' ' + what + 's written');
      else if (message.type === 'exit') panel.end(message.status, message.status === 0 ? 'Done.' : 'Ended with exit status ' + message.status + '.', message.ms);
    }, [panel]).then(function (result) {
      if (result.type === 'stopped' && result.by === 'replaced') return;
      if (result.type !== 'done') { setProgress(done, total, words.stopped); return; }
      setProgress(done, total, result.zipError ? words.zipTooLarge : done + ' ' + what + (done === 1 ? '' : 's') + ' written.');
      if (result.zip) download(result.zip, 'u2maps-' + state.shown + '-' + format + '.zip');
      var file = result.files.filter(function (f) { return mapFile.test(f.path); })[0];
      if (file) download(file.blob, file.path.replace(/^.*\//, ''));
    });
  }

  // ---- input -----------------------------------------------------------------

  function report(error) {
    var panel = panelRun(['(page)'], 'page');
    panel.end(-1, 'Something went wrong: ' + (error && error.message || error));
    tryAgain(true);
  }

  function take(filesPromise) {
    cancelJob('replaced');
    var number = ++state.takeNumber;
    clearPanel();
    tryAgain(false);
    var problems = [];
    say([{ class: '', text: 'Looking at the files…' }]);
    setProgress(0, mapCount, 'Looking at the files…');
    return filesPromise.then(function (files) { return openArchives(files, problems); }).then(function (files) {
      if (number !== state.takeNumber) return null;
      return identify(files).then(function (identified) {
        if (identified.type === 'stopped') {
          if (identified.by === 'stop') {
            say([{ class: 'problem', text: words.stopped }]);
            setProgress(0, mapCount, words.stopped);
            tryAgain(true);
          }
          return null;
        }
        if (identified.args) {
          var panel = panelRun(identified.args);
          identified.lines.forEach(panel.line);
          panel.end(identified.status, identified.status === 0 ? 'Done.' : 'Ended with exit status ' + identified.status + '.');
        }
        var result = classify(files, identified);
        problems.forEach(function (p) { result.said.push({ class: 'problem', text: p }); });
        say(result.said);
        showOptionsFor(result.found);
        state.found = result.found;
        tryAgain(result.found.length === 0 && !(state.releases.apple2 && !state.releases.apple2.complete));
        return makeMaps(result.found);
      });
    }).catch(report);
  }

  function rerun() {
    var releases = state.found;
    if (releases.length === 0) return;
    clearPanel();
    makeMaps(releases).catch(report);
  }

  var drop = $('drop');
  ['dragenter', 'dragover'].forEach(function (type) {
    document.addEventListener(type, function (event) {
      event.preventDefault();
      drop.classList.add('over');
    });
  });
  document.addEventListener('dragleave', function (event) {
    if (!event.relatedTarget) drop.classList.remove('over');
  });
  document.addEventListener('drop', function (event) {
    event.preventDefault();
    drop.classList.remove('over');
    take(filesOfDrop(event.dataTransfer));
  });
  $('pick-files').addEventListener('change', function () { take(Promise.resolve(filesOfInput(this))); this.value = ''; });
  $('pick-folder').addEventListener('change', function () { take(Promise.resolve(filesOfInput(this))); this.value = ''; });
  $('try-again').addEventListener('click', function () {
    state.releases = {};
    say([]);
    tryAgain(false);
    $('pick-files').click();
  });
  $('sheet').addEventListener('change', function () {
    var file = this.files[0];
    this.value = '';
    if (!file) return;
    state.sheet = { name: file.name, mount: file.name.replace(/[\/\\]/g, '_'), blob: file };
    $('sheet-name').textContent = file.name;
    $('sheet-clear').hidden = false;
    rerun();
  });
  $('sheet-clear').addEventListener('click', function () {
    state.sheet = null;
    $('sheet-name').textContent = 'none: the game\'s tiles';
    $('sheet-clear').hidden = true;
    rerun();
  });
  document.querySelectorAll('#options input[type=radio], #options input[type=checkbox]').forEach(function (input) {
    input.addEventListener('change', rerun);
  });
  $('stop').addEventListener('click', function () { cancelJob('stop'); });
  $('zip-png').addEventListener('click', function () { formatRun('png', null).catch(report); });
  $('zip-atlas').addEventListener('click', function () { zipAtlas().catch(report); });
  $('zip-bmp').addEventListener('click', function () { formatRun('bmp', null).catch(report); });
  $('one-png').addEventListener('click', function () { formatRun('png', $('one-map').value).catch(report); });
  $('one-bmp').addEventListener('click', function () { formatRun('bmp', $('one-map').value).catch(report); });
  moduleReady.catch(report);
})();
