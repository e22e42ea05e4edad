// The page's worker: runs the WebAssembly module (ostrune, karsvik,
// tolbern or u2identify, by argv[0]) over a file system in memory, with our
// own WASI preview 1: exactly the calls the module imports.
//
// A page opened from file:// may not start a worker from a file, so this
// script only defines u2WorkerMain; the page starts the worker from a Blob
// of its source, together with u2zip.js's functions.
//
// Messages in (one job per worker):
//   {module: WebAssembly.Module, files: [{path, blob}], runs: [{args, cwd}],
//    collect: [folder...], zip: {folder, name} or null}
// Messages out:
//   {type: 'line', run, text}        a line of standard output or error
//   {type: 'written', run, path}     a map file closed after writing
//   {type: 'exit', run, status, ms}  a run ended (ms: from its entry point to its exit)
//   {type: 'done', files: [{path, blob}], zip: Blob or null,
//    zipError: 'too-large' when the files were too many or too large for one}
//   {type: 'failed', message}        the module itself failed (a trap)

/* exported u2WorkerMain */

function u2WorkerMain() {
  'use strict';

  // WASI error numbers.
  var E = { SUCCESS: 0, BADF: 8, EXIST: 20, INVAL: 28, ISDIR: 31, NOENT: 44, NOSYS: 52, NOTDIR: 54, NOTEMPTY: 55 };
  var FILETYPE = { CHAR: 2, DIR: 3, FILE: 4 };

  // ---- the file system: folders of nodes, files as bytes (or as the
  // dropped Blob, read in slices as the program reads it).
  var nextIno = 1;
  function makeDir(parent) {
    var dir = { type: FILETYPE.DIR, entries: new Map(), parent: null, ino: nextIno++ };
    dir.parent = parent || dir;
    return dir;
  }
  function makeFile(parent, blob) {
    return { type: FILETYPE.FILE, parent: parent, blob: blob || null, blocks: new Map(), data: new Uint8Array(0),
             size: blob ? blob.size : 0, ino: nextIno++ };
  }
  // `length` bytes of a dropped file from `offset` (within its size): large
  // reads straight from the Blob, small ones through the blocks of 64 KiB
  // read last (eight of them), so that a program reading a few bytes at a
  // time reads each block once.
  var blockSize = 1 << 16;
  function readSlice(node, offset, length) {
    var reader = new FileReaderSync();
    if (length >= blockSize) return new Uint8Array(reader.readAsArrayBuffer(node.blob.slice(offset, offset + length)));
    var out = new Uint8Array(length);
    for (var done = 0; done < length;) {
      var index = Math.floor((offset + done) / blockSize);
      var block = node.blocks.get(index);
      if (!block) {
        block = new Uint8Array(reader.readAsArrayBuffer(node.blob.slice(index * blockSize, (index + 1) * blockSize)));
        node.blocks.set(index, block);
        if (node.blocks.size > 8) node.blocks.delete(node.blocks.keys().next().value);
      }
      var from = offset + done - index * blockSize;
      var n = Math.min(length - done, block.length - from);
      out.set(block.subarray(from, from + n), done);
      done += n;
    }
    return out;
  }
  // The whole file as bytes, to be written to.
  function fileBytes(node) {
    if (node.blob) {
      node.data = new Uint8Array(new FileReaderSync().readAsArrayBuffer(node.blob));
      node.size = node.data.length;
      node.blob = null;
      node.blocks = new Map();
    }
    return node.data;
  }
  function ensureCapacity(node, size) {
    var data = fileBytes(node);
    if (data.length >= size) return data;
    var grown = new Uint8Array(Math.max(size, data.length * 2, 4096));
    grown.set(data.subarray(0, node.size));
    node.data = grown;
    return grown;
  }
  var root = makeDir(null);

  function splitPath(path) { return path.split('/').filter(function (p) { return p !== '' && p !== '.'; }); }
  // {node} or {error}; with `parentOnly`, {dir, name} of the last element.
  function resolve(start, path, parentOnly) {
    var dir = path.charAt(0) === '/' ? root : start;
    var parts = splitPath(path);
    var last = parentOnly ? parts.pop() : null;
    for (var i = 0; i < parts.length; ++i) {
      if (dir.type !== FILETYPE.DIR) return { error: E.NOTDIR };
      if (parts[i] === '..') { dir = dir.parent; continue; }
      var next = dir.entries.get(parts[i]);
      if (!next) return { error: E.NOENT };
      dir = next;
    }
    if (!parentOnly) return { node: dir };
    if (dir.type !== FILETYPE.DIR) return { error: E.NOTDIR };
    if (last === undefined) return { error: E.INVAL };
    return { dir: dir, name: last };
  }
  function mkdirs(path) {
    var dir = root;
    splitPath(path).forEach(function (part) {
      var next = dir.entries.get(part);
      if (!next) { next = makeDir(dir); dir.entries.set(part, next); }
      dir = next;
    });
    return dir;
  }
  function addFile(path, blob) {
    var parts = splitPath(path);
    var name = parts.pop();
    var dir = mkdirs(parts.join('/'));
    dir.entries.set(name, makeFile(dir, blob));
  }
  function removeTree(path) {
    var found = resolve(root, path, true);
    if (found.dir) found.dir.entries.delete(found.name);
  }
  // Every file under `path`, as [{path, node}].
  function listFiles(path) {
    var out = [];
    var found = resolve(root, path, false);
    (function walk(node, prefix) {
      if (!node) return;
      if (node.type === FILETYPE.FILE) { out.push({ path: prefix, node: node }); return; }
      Array.from(node.entries.keys()).sort().forEach(function (name) { walk(node.entries.get(name), prefix + '/' + name); });
    })(found.node, path.replace(/\/$/, ''));
    return out;
  }

  // ---- one run of the module.
  function run(module, args, cwd, onLine, onWritten) {
    var memory = null;
    var fds = new Map();
    fds.set(0, { kind: 'stdin' });
    fds.set(1, { kind: 'out', pending: [] });
    fds.set(2, { kind: 'out', pending: [] });
    fds.set(3, { kind: 'node', node: root, preopen: '/', offset: 0 });
    var nextFd = 4;
    var encoder = new TextEncoder();
    var decoder = new TextDecoder();
    var argBytes = args.map(function (a) { return encoder.encode(a + '\0'); });
    var envBytes = [encoder.encode('PWD=' + cwd + '\0')];

    function u8() { return new Uint8Array(memory.buffer); }
    function dv() { return new DataView(memory.buffer); }
    function text(ptr, len) { return decoder.decode(u8().slice(ptr, ptr + len)); }
    function putStrings(list, pointers, buffer) {
      var view = dv();
      var bytes = u8();
      list.forEach(function (s, i) {
        view.setUint32(pointers + 4 * i, buffer, true);
        bytes.set(s, buffer);
        buffer += s.length;
      });
      return E.SUCCESS;
    }
    function sizes(list, countPtr, sizePtr) {
      var view = dv();
      view.setUint32(countPtr, list.length, true);
      view.setUint32(sizePtr, list.reduce(function (n, s) { return n + s.length; }, 0), true);
      return E.SUCCESS;
    }
    function flush(fd, all) {
      var out = fds.get(fd);
      var joined = out.pending.length === 1 ? out.pending[0] : concat(out.pending);
      var start = 0;
      for (var i = 0; i < joined.length; ++i) {
        if (joined[i] === 10) { onLine(decoder.decode(joined.subarray(start, i))); start = i + 1; }
      }
      if (all && start < joined.length) { onLine(decoder.decode(joined.subarray(start))); start = joined.length; }
      out.pending = start < joined.length ? [joined.slice(start)] : [];
    }
    function concat(chunks) {
      var total = chunks.reduce(function (n, c) { return n + c.length; }, 0);
      var out = new Uint8Array(total);
      var at = 0;
      chunks.forEach(function (c) { out.set(c, at); at += c.length; });
      return out;
    }
    function dirOf(fd) {
      var entry = fds.get(fd);
      if (!entry || entry.kind !== 'node') return null;
      return entry.node;
    }
    function pathOf(node) {
      var names = [];
      while (node !== root) {
        var parent = node.parent;
        var name = null;
        parent.entries.forEach(function (child, key) { if (child === node) name = key; });
        names.unshift(name);
        node = parent;
      }
      return '/' + names.join('/');
    }
    function putFilestat(ptr, node) {
      var view = dv();
      for (var i = 0; i < 64; i += 4) view.setUint32(ptr + i, 0, true);
      view.setBigUint64(ptr + 8, BigInt(node.ino), true);
      view.setUint8(ptr + 16, node.type);
      view.setBigUint64(ptr + 24, 1n, true);
      view.setBigUint64(ptr + 32, BigInt(node.type === FILETYPE.FILE ? node.size : 0), true);
    }

    function Exit(status) { this.status = status; }

    var wasi = {
      args_sizes_get: function (c, s) { return sizes(argBytes, c, s); },
      args_get: function (p, b) { return putStrings(argBytes, p, b); },
      environ_sizes_get: function (c, s) { return sizes(envBytes, c, s); },
      environ_get: function (p, b) { return putStrings(envBytes, p, b); },
      proc_exit: function (status) { throw new Exit(status); },
      fd_prestat_get: function (fd, ptr) {
        var entry = fds.get(fd);
        if (!entry || !entry.preopen) return E.BADF;
        var view = dv();
        view.setUint32(ptr, 0, true);
        view.setUint32(ptr + 4, encoder.encode(entry.preopen).length, true);
        return E.SUCCESS;
      },
      fd_prestat_dir_name: function (fd, ptr, len) {
        var entry = fds.get(fd);
        if (!entry || !entry.preopen) return E.BADF;
        u8().set(encoder.encode(entry.preopen).subarray(0, len), ptr);
        return E.SUCCESS;
      },
      fd_fdstat_get: function (fd, ptr) {
        var entry = fds.get(fd);
        if (!entry) return E.BADF;
        var view = dv();
        view.setUint8(ptr, entry.kind === 'node' ? entry.node.type : FILETYPE.CHAR);
        view.setUint16(ptr + 2, 0, true);
        view.setBigUint64(ptr + 8, 0xffffffffffffffffn, true);
        view.setBigUint64(ptr + 16, 0xffffffffffffffffn, true);
        return E.SUCCESS;
      },
      fd_fdstat_set_flags: function (fd) { return fds.has(fd) ? E.SUCCESS : E.BADF; },
      fd_close: function (fd) {
        var entry = fds.get(fd);
        if (!entry || fd < 4) return E.BADF;
        fds.delete(fd);
        if (entry.written) onWritten(pathOf(entry.node));
        return E.SUCCESS;
      },
      fd_read: function (fd, iovs, count, readPtr) {
        var entry = fds.get(fd);
        if (!entry) return E.BADF;
        var view = dv();
        var total = 0;
        if (entry.kind === 'node') {
          if (entry.node.type !== FILETYPE.FILE) return E.ISDIR;
          var node = entry.node;
          var bytes = u8();
          for (var i = 0; i < count; ++i) {
            var buf = view.getUint32(iovs + 8 * i, true);
            var len = view.getUint32(iovs + 8 * i + 4, true);
            var n = Math.max(0, Math.min(len, node.size - entry.offset));
            bytes.set(node.blob ? readSlice(node, entry.offset, n) : node.data.subarray(entry.offset, entry.offset + n), buf);
            entry.offset += n;
            total += n;
            if (n < len) break;
          }
        } else if (entry.kind !== 'stdin') {
          return E.BADF;
        }
        view.setUint32(readPtr, total, true);  // standard input is at its end
        return E.SUCCESS;
      },
      fd_write: function (fd, iovs, count, writtenPtr) {
        var entry = fds.get(fd);
        if (!entry) return E.BADF;
        var view = dv();
        var bytes = u8();
        var total = 0;
        for (var i = 0; i < count; ++i) {
          var buf = view.getUint32(iovs + 8 * i, true);
          var len = view.getUint32(iovs + 8 * i + 4, true);
          if (entry.kind === 'out') {
            entry.pending.push(bytes.slice(buf, buf + len));
          } else if (entry.kind === 'node' && entry.node.type === FILETYPE.FILE) {
            if (entry.append) entry.offset = entry.node.size;
            var data = ensureCapacity(entry.node, entry.offset + len);
            data.set(bytes.subarray(buf, buf + len), entry.offset);
            entry.offset += len;
            if (entry.offset > entry.node.size) entry.node.size = entry.offset;
            entry.written = true;
          } else {
            return E.BADF;
          }
          total += len;
        }
        if (entry.kind === 'out') flush(fd, false);
        view.setUint32(writtenPtr, total, true);
        return E.SUCCESS;
      },
      fd_seek: function (fd, offset, whence, resultPtr) {
        var entry = fds.get(fd);
        if (!entry) return E.BADF;
        if (entry.kind !== 'node' || entry.node.type !== FILETYPE.FILE) return 70;  // ESPIPE
        var base = whence === 0 ? 0 : whence === 1 ? entry.offset : entry.node.size;
        var target = base + Number(offset);
        if (target < 0) return E.INVAL;
        entry.offset = target;
        dv().setBigUint64(resultPtr, BigInt(target), true);
        return E.SUCCESS;
      },
      fd_readdir: function (fd, buf, len, cookie, usedPtr) {
        var dir = dirOf(fd);
        if (!dir) return E.BADF;
        if (dir.type !== FILETYPE.DIR) return E.NOTDIR;
        var names = ['.', '..'].concat(Array.from(dir.entries.keys()));
        var view = dv();
        var bytes = u8();
        var used = 0;
        for (var i = Number(cookie); i < names.length && used < len; ++i) {
          var node = i === 0 ? dir : i === 1 ? dir.parent : dir.entries.get(names[i]);
          var name = encoder.encode(names[i]);
          var record = new Uint8Array(24 + name.length);
          var r = new DataView(record.buffer);
          r.setBigUint64(0, BigInt(i + 1), true);
          r.setBigUint64(8, BigInt(node.ino), true);
          r.setUint32(16, name.length, true);
          r.setUint8(20, node.type);
          record.set(name, 24);
          var n = Math.min(record.length, len - used);
          bytes.set(record.subarray(0, n), buf + used);
          used += n;
        }
        view.setUint32(usedPtr, used, true);
        return E.SUCCESS;
      },
      path_create_directory: function (fd, ptr, len) {
        var dir = dirOf(fd);
        if (!dir) return E.BADF;
        var found = resolve(dir, text(ptr, len), true);
        if (found.error) return found.error;
        if (found.name === '..' || found.dir.entries.has(found.name)) return E.EXIST;
        found.dir.entries.set(found.name, makeDir(found.dir));
        return E.SUCCESS;
      },
      path_filestat_get: function (fd, flags, ptr, len, statPtr) {
        var dir = dirOf(fd);
        if (!dir) return E.BADF;
        var found = resolve(dir, text(ptr, len), false);
        if (found.error) return found.error;
        putFilestat(statPtr, found.node);
        return E.SUCCESS;
      },
      path_open: function (fd, dirflags, ptr, len, oflags, rightsBase, rightsInheriting, fdflags, fdPtr) {
        var dir = dirOf(fd);
        if (!dir) return E.BADF;
        var path = text(ptr, len);
        var found = resolve(dir, path, false);
        var node = found.node;
        if (!node) {
          if (found.error !== E.NOENT || !(oflags & 1)) return found.error;
          var place = resolve(dir, path, true);
          if (place.error) return place.error;
          node = makeFile(place.dir, null);
          place.dir.entries.set(place.name, node);
        } else {
          if ((oflags & 1) && (oflags & 4)) return E.EXIST;
          if ((oflags & 2) && node.type !== FILETYPE.DIR) return E.NOTDIR;
          if (node.type === FILETYPE.DIR && (oflags & 8)) return E.ISDIR;
          if (oflags & 8) { node.blob = null; node.blocks = new Map(); node.data = new Uint8Array(0); node.size = 0; }
        }
        var number = nextFd++;
        fds.set(number, { kind: 'node', node: node, offset: 0, append: (fdflags & 1) !== 0 });
        dv().setUint32(fdPtr, number, true);
        return E.SUCCESS;
      }
    };
    var instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: wasi });
    memory = instance.exports.memory;
    var status = 0;
    var start = performance.now();
    try {
      instance.exports._start();
    } catch (error) {
      if (!(error instanceof Exit)) {
        flush(1, true);
        flush(2, true);
        throw error;
      }
      status = error.status;
    }
    flush(1, true);
    flush(2, true);
    return { status: status, ms: performance.now() - start };
  }

  self.onmessage = function (event) {
    var job = event.data;
    try {
      job.files.forEach(function (f) { addFile(f.path, f.blob); });
      (job.remove || []).forEach(removeTree);
      (job.folders || []).forEach(mkdirs);
      job.runs.forEach(function (r, index) {
        var ended = run(job.module, r.args, r.cwd || '/',
          function (line) { self.postMessage({ type: 'line', run: index, text: line }); },
          function (path) { self.postMessage({ type: 'written', run: index, path: path }); });
        self.postMessage({ type: 'exit', run: index, status: ended.status, ms: ended.ms });
      });
      var files = [];
      (job.collect || []).forEach(function (folder) {
        listFiles(folder).forEach(function (f) {
          files.push({ path: f.path, blob: f.node.blob || new Blob([f.node.data.subarray(0, f.node.size)]) });
        });
      });
      var zip = null;
      var zipError = null;
      if (job.zip) {
        var prefix = job.zip.folder.replace(/\/$/, '') + '/';
        var pattern = job.zip.pattern ? new RegExp(job.zip.pattern) : null;
        var entries = listFiles(job.zip.folder).filter(function (f) {
          return !pattern || pattern.test(f.path.slice(prefix.length));
        }).map(function (f) {
          return { name: f.path.slice(prefix.length), bytes: fileBytes(f.node).subarray(0, f.node.size) };
        });
        try {
          zip = u2ZipStore(entries);  // eslint-disable-line no-undef
        } catch (error) {
          if (error.code !== 'too-large') throw error;
          zipError = error.code;
        }
      }
      self.postMessage({ type: 'done', files: files, zip: zip, zipError: zipError });
    } catch (error) {
      self.postMessage({ type: 'failed', message: String(error && error.message || error) });
    }
  };
}
