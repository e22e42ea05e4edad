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

  var $ = function (id) { return document.getElementById(id); };

  // ---- the page's words --------------------------------------------------
  // The tables of words-en.js and words-ja.js; the language is the one
  // chosen on the page before (kept in localStorage), else the first of the
  // browser's languages that the page has, else English. The programs'
  // lines are their own, whatever the language.
  var tables = window.U2MAPS_WORDS;
  var languageKey = 'u2maps-language';

  function storedLanguage() {
    try { return window.localStorage.getItem(languageKey); } catch (e) { return null; }
  }

  function chooseLanguage() {
    var stored = storedLanguage();
    if (stored && tables[stored]) return stored;
    var wanted = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ''];
    for (var i = 0; i < wanted.length; ++i) {
      var base = String(wanted[i]).toLowerCase().split('-')[0];
      if (tables[base]) return base;
    }
    return 'en';
  }

  var language = chooseLanguage();
  var words = tables[language];

  // `text` with each {name} replaced by values[name].
  function fill(text, values) {
    return text.replace(/\{(\w+)\}/g, function (all, name) { return name in values ? String(values[name]) : all; });
  }

  // The words of `key` in the language on view, filled with `values`.
  function wordsFor(key, values) { return fill(words[key], values || {}); }

  // u2identify's description of a file in the language on view: its
  // phrases replaced, the longest first. What follows "damaged FORM
  // image: " is the reader's own line and stays as it is.
  function identifyWords(detail) {
    var phrases = Object.keys(words.identify).sort(function (a, b) { return b.length - a.length; });
    var pattern = new RegExp('\\b(' + phrases.map(function (p) { return p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }).join('|') + ')\\b', 'g');
    var cut = /^damaged /.test(detail) ? detail.indexOf(': ') : -1;
    var head = cut < 0 ? detail : detail.slice(0, cut);
    return head.replace(pattern, function (phrase) { return words.identify[phrase]; }) + (cut < 0 ? '' : detail.slice(cut));
  }

  // Sets `node`'s text to what `make` returns, now and after each change
  // of language.
  function speak(node, make) {
    node.removeAttribute('data-w');
    node.u2make = make;
    node.setAttribute('data-said', '');
    node.textContent = make();
    return node;
  }

  // Every word of the page in `chosen`.
  function showLanguage(chosen) {
    language = chosen;
    words = tables[chosen];
    document.documentElement.lang = chosen;
    $('language').value = chosen;
    document.querySelectorAll('[data-w]').forEach(function (node) {
      node.textContent = words.page[node.getAttribute('data-w')];
    });
    document.querySelectorAll('[data-w-label]').forEach(function (node) {
      node.setAttribute('aria-label', words.page[node.getAttribute('data-w-label')]);
    });
    document.querySelectorAll('[data-said]').forEach(function (node) { node.textContent = node.u2make(); });
  }
  showLanguage(language);
  var moduleReady = u2LoadModule();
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
            problems.push(function () {
              return f.name + ': ' + (p.name === null ? '' : p.name + ': ') + fill(words.zip[p.code], { value: value });
            });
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
        finish({ type: 'failed', message: event.message || null });
      };
      job.module = module;
      worker.postMessage(job);
    }, function (error) { finish({ type: 'failed', message: String(error && error.message || error) }); });
    return settled.then(function (result) {
      (panels || []).forEach(function (panel) {
        if (result.type === 'stopped') panel.end(-1, result.by === 'stop' ? 'stopped' : 'replaced');
        else if (result.type === 'failed') {
          panel.end(-1, function () { return wordsFor('programStopped', { message: result.message || words.workerStopped }); });
        }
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
      // The closing line (a key of the words, or a function that makes
      // them); only the first counts.
      end: function (status, said, ms) {
        if (box.hasAttribute('data-status')) return;
        box.setAttribute('data-status', String(status));
        if (ms !== undefined) box.setAttribute('data-ms', ms.toFixed(1));
        var make = typeof said === 'function' ? said : function () { return wordsFor(said); };
        box.appendChild(speak(el('div', { class: 'status' + (status === 0 ? '' : ' failed') }), make));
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
      said.push({ class: 'release', text: function () { return wordsFor('pcFolder', { folder: loose.dataPath }); } });
      var missing = [];
      ['X00', 'X03', 'X10', 'X11', 'X20', 'X21', 'X22', 'X23', 'X30', 'X31', 'X32', 'X33', 'X40', 'X41', 'G10', 'G20',
       'G30', 'G32', 'G40', 'G41', 'G50', 'G60', 'G61', 'G70', 'G71', 'G80', 'G81', 'G82', 'G90', 'G92', 'G93'
      ].forEach(function (n) {
        if (!loose.files.has('MAP' + n)) missing.push('MAP' + n);
        if (!loose.files.has('MON' + n)) missing.push('MON' + n);
      });
      var noExe = !loose.files.has('U2EGA.EXE') && !loose.files.has('ULTIMAII.EXE');
      if (missing.length || noExe) {
        said.push({ class: 'missing', text: function () {
          return wordsFor('stillMissing', { files: missing.concat(noExe ? [words.exeEither] : []).join(words.listSeparator) });
        } });
      }
      chooseTiles(loose.files.has('U2EGA.EXE'), loose.files.has('ULTIMAII.EXE'), said);
      found.push('pc');
    } else if (pcImage) {
      state.releases.pc = { image: pcImage.file };
      said.push({ class: 'release', text: function () {
        return wordsFor('pcImage', { file: pcImage.file.name, detail: identifyWords(pcImage.detail) });
      } });
      chooseTiles(/EGA/.test(pcImage.detail), /CGA/.test(pcImage.detail), said);
      found.push('pc');
    }
    var pc98 = identified.kinds.filter(function (k) { return k.kind === 'pc98'; })[0];
    if (pc98) {
      state.releases.pc98 = { image: pc98.file };
      said.push({ class: /^damaged|without/.test(pc98.detail) ? 'problem' : 'release',
                  text: function () { return wordsFor('pc98Image', { file: pc98.file.name, detail: identifyWords(pc98.detail) }); } });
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
        said.push({ class: '', text: 'prodosOrder' });
      }
      var disk = function (key, d) { return wordsFor(key, { file: d.file.name, detail: identifyWords(d.detail) }); };
      var master = disks.master;
      var galactic = disks.galactic;
      if (master || galactic) {
        said.push({ class: 'release', text: function () {
          var names = master && galactic ? wordsFor('appleBoth', { master: disk('appleMaster', master), galactic: disk('appleGalactic', galactic) })
                                         : master ? disk('appleMaster', master) : disk('appleGalactic', galactic);
          return wordsFor('appleRelease', { disks: names });
        } });
      }
      if (other) {
        // tolbern reads it in place of the disk that is missing and says what is wrong with it.
        said.push({ class: 'problem', text: function () { return disk('appleOther', other); } });
        if (!disks.master) disks.master = other;
        if (!disks.galactic) disks.galactic = other;
      }
      if (!disks.galactic) said.push({ class: 'missing', text: 'needGalactic' });
      else if (!disks.master) said.push({ class: 'missing', text: 'needMaster' });
      else {
        disks.complete = true;
        found.push('apple2');
      }
    }
    var unknown = identified.kinds.filter(function (k) { return k.kind === 'unknown'; });
    if (found.length === 0 && !(state.releases.apple2 && !state.releases.apple2.complete && apple.length)) {
      said.push({ class: 'problem', text: function () {
        if (unknown.length === 0) return words.unknownRelease;
        return wordsFor('unknownFiles', { files: unknown.map(function (k) {
          return wordsFor('unknownFile', { file: k.file.name, detail: identifyWords(k.detail) });
        }).join(words.unknownSeparator) });
      } });
    }
    return { said: said, found: found };
  }

  // The tiles of the executable the game has, when it has only one.
  function chooseTiles(ega, cga, said) {
    var want = ega ? (cga ? null : 'ega') : cga ? 'cga' : null;
    if (!want || radio('tiles') === want || state.sheet) return;
    document.querySelector('input[name=tiles][value=' + want + ']').checked = true;
    said.push({ class: '', text: want === 'cga' ? 'onlyCga' : 'onlyEga' });
  }

  // Shows `items` ({class, text}: text a key of the words, or a function
  // that makes them).
  function say(items) {
    var box = $('found');
    box.textContent = '';
    items.forEach(function (item) {
      var make = typeof item.text === 'function' ? item.text : function () { return wordsFor(item.text); };
      box.appendChild(speak(el('p', { class: item.class }), make));
    });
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

  // `said`: a key of the words, or a function that makes them.
  function setProgress(done, total, said, values) {
    $('progress').max = total;
    $('progress').value = done;
    speak($('progress-text'), typeof said === 'function' ? said : function () { return wordsFor(said, values); });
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
    setProgress(0, total, 'drawing');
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
        setProgress(done, total, 'mapsDrawn', { done: done, total: total });
      } else if (message.type === 'exit') {
        var status = message.status;
        panels[message.run].end(status, status === 0 ? 'runDone' : function () { return wordsFor('runFailed', { status: status }); },
                                message.ms);
        commands[message.run].status = status;
      }
    }, panels).then(function (result) {
      if (result.type === 'stopped' && result.by === 'replaced') return;
      if (result.type !== 'done') {
        setProgress(done, total, 'stopped');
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
      setProgress(done, total, good.length === commands.length ? 'allDrawn' : 'someDrawn', { done: done, total: total });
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
        var frame = el('iframe', { src: 'atlas-frame.html', id: 'atlas-frame' });
        frame.setAttribute('title', wordsFor('atlasTitle', { label: data.label }));
        frame.addEventListener('load', function () {
          frame.contentWindow.postMessage({ type: 'atlas', folder: folder, data: data, releases: loaded[1] || [],
                                            files: files, hash: hash, language: language }, '*');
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
        speak($('progress-text'), function () { return words.zipTooLarge; });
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
    var what = format.toUpperCase();
    setProgress(0, total, 'writing', { format: what });
    return startJob({
      files: made.mounts,
      runs: [{ args: args, cwd: '/in' }],
      collect: map ? ['/out'] : [],
      zip: map ? null : { folder: '/out', pattern: '^u2\\.[^/]+\\.' + format + '$' }
    }, function (message) {
      if (message.type === 'line') panel.line(message.text);
      else if (message.type === 'written' && mapFile.test(message.path)) {
        ++done;
        setProgress(done, total, 'written', { done: done, total: total, format: what });
      } else if (message.type === 'exit') {
        var status = message.status;
        panel.end(status, status === 0 ? 'done' : function () { return wordsFor('exitStatus', { status: status }); }, message.ms);
      }
    }, [panel]).then(function (result) {
      if (result.type === 'stopped' && result.by === 'replaced') return;
      if (result.type !== 'done') { setProgress(done, total, 'stopped'); return; }
      setProgress(done, total, result.zipError ? 'zipTooLarge' : done === 1 ? 'writtenOne' : 'writtenAll', { done: done, format: what });
      if (result.zip) download(result.zip, 'u2maps-' + state.shown + '-' + format + '.zip');
      var file = result.files.filter(function (f) { return mapFile.test(f.path); })[0];
      if (file) download(file.blob, file.path.replace(/^.*\//, ''));
    });
  }

  // ---- input -----------------------------------------------------------------

  function report(error) {
    var panel = panelRun(['(page)'], 'page');
    panel.end(-1, function () { return wordsFor('wentWrong', { message: error && error.message || error }); });
    tryAgain(true);
  }

  function take(filesPromise) {
    cancelJob('replaced');
    var number = ++state.takeNumber;
    clearPanel();
    tryAgain(false);
    var problems = [];
    say([{ class: '', text: 'looking' }]);
    setProgress(0, mapCount, 'looking');
    return filesPromise.then(function (files) { return openArchives(files, problems); }).then(function (files) {
      if (number !== state.takeNumber) return null;
      return identify(files).then(function (identified) {
        if (identified.type === 'stopped') {
          if (identified.by === 'stop') {
            say([{ class: 'problem', text: 'stopped' }]);
            setProgress(0, mapCount, 'stopped');
            tryAgain(true);
          }
          return null;
        }
        if (identified.args) {
          var panel = panelRun(identified.args);
          identified.lines.forEach(panel.line);
          var status = identified.status;
          panel.end(status, status === 0 ? 'done' : function () { return wordsFor('exitStatus', { status: status }); });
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
    speak($('sheet-name'), function () { return file.name; });
    $('sheet-clear').hidden = false;
    rerun();
  });
  $('sheet-clear').addEventListener('click', function () {
    state.sheet = null;
    speak($('sheet-name'), function () { return words.page.sheetNone; });
    $('sheet-clear').hidden = true;
    rerun();
  });
  document.querySelectorAll('#options input[type=radio], #options input[type=checkbox]').forEach(function (input) {
    input.addEventListener('change', rerun);
  });
  $('stop').addEventListener('click', function () { cancelJob('stop'); });
  // The language chosen is kept for the next visit; the atlas on view is
  // drawn again in it, at the same view.
  $('language').addEventListener('change', function () {
    var chosen = this.value;
    if (!tables[chosen]) return;
    try { window.localStorage.setItem(languageKey, chosen); } catch (e) { /* not kept: still shown */ }
    showLanguage(chosen);
    var frame = $('atlas-frame');
    if (frame && frame.contentWindow) frame.contentWindow.postMessage({ type: 'language' }, '*');
  });
  $('zip-png').addEventListener('click', function () { formatRun('png', null).catch(report); });
  $('zip-atlas').addEventListener('click', function () { zipAtlas().catch(report); });
  $('zip-bmp').addEventListener('click', function () { formatRun('bmp', null).catch(report); });
  $('one-png').addEventListener('click', function () { formatRun('png', $('one-map').value).catch(report); });
  $('one-bmp').addEventListener('click', function () { formatRun('bmp', $('one-map').value).catch(report); });
  moduleReady.catch(report);
})();
