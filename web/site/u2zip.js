// Zip files of stored entries (no compression: PNG files are compressed
// already, and a BMP map zips in the archive reader of the user's choice),
// each with its CRC-32, and the reader of the .zip files users drop: the
// central directory, then each entry stored or deflated (the browser's
// DecompressionStream('deflate-raw')), one after another, never more of one
// than its directory says nor more than any disk image of the game.
//
// The functions are plain declarations without outside names, so that the
// worker's script (u2maps-worker.js) carries their source too.

/* exported u2Crc32, u2ZipStore, u2ZipRead, u2ZipBudget */

// The CRC-32 of zip and PNG (reflected polynomial 0xEDB88320); `previous`,
// the CRC-32 of the bytes before these, continues it.
function u2Crc32(bytes, previous) {
  var table = u2Crc32.table;
  if (!table) {
    table = new Int32Array(256);
    for (var n = 0; n < 256; ++n) {
      var c = n;
      for (var k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    u2Crc32.table = table;
  }
  var crc = (previous || 0) ^ -1;
  for (var i = 0; i < bytes.length; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

// A .zip of `entries` ({name, bytes: Uint8Array}) as a Blob. Names are
// stored as UTF-8 (flag bit 11); the date is 1 January 1980 so that the
// same maps give the same archive. Without ZIP64 a .zip holds at most
// 65,535 entries and 4 GiB: more throws an Error whose `code` is 'too-large'
// (and no archive is made).
function u2ZipStore(entries) {
  var encoder = new TextEncoder();
  var names = entries.map(function (entry) { return encoder.encode(entry.name); });
  var end = entries.reduce(function (sum, entry, i) { return sum + 76 + 2 * names[i].length + entry.bytes.length; }, 22);
  if (entries.length > 0xffff || end > 0xffffffff) {
    var error = new Error('too large for a .zip without ZIP64');
    error.code = 'too-large';
    throw error;
  }
  var parts = [];
  var central = [];
  var offset = 0;
  var header = function (size) { var b = new Uint8Array(size); return { bytes: b, view: new DataView(b.buffer) }; };
  entries.forEach(function (entry, i) {
    var name = names[i];
    var crc = u2Crc32(entry.bytes);
    var size = entry.bytes.length;
    // The fields a local header and its central record share, from `at`:
    // version needed, flags (UTF-8 name), method (stored), time, date
    // (1980-01-01), CRC-32, both sizes, the name's length.
    var shared = function (view, at) {
      view.setUint16(at, 20, true);
      view.setUint16(at + 2, 0x0800, true);
      view.setUint16(at + 4, 0, true);
      view.setUint16(at + 6, 0, true);
      view.setUint16(at + 8, 0x21, true);
      view.setUint32(at + 10, crc, true);
      view.setUint32(at + 14, size, true);
      view.setUint32(at + 18, size, true);
      view.setUint16(at + 22, name.length, true);
    };
    var local = header(30 + name.length);
    local.view.setUint32(0, 0x04034b50, true);
    shared(local.view, 4);
    local.bytes.set(name, 30);
    var record = header(46 + name.length);
    record.view.setUint32(0, 0x02014b50, true);
    record.view.setUint16(4, 20, true);  // made by
    shared(record.view, 6);
    record.view.setUint32(42, offset, true);
    record.bytes.set(name, 46);
    parts.push(local.bytes, entry.bytes);
    central.push(record.bytes);
    offset += local.bytes.length + size;
  });
  var centralSize = central.reduce(function (sum, b) { return sum + b.length; }, 0);
  var end = header(22);
  end.view.setUint32(0, 0x06054b50, true);
  end.view.setUint16(8, entries.length, true);
  end.view.setUint16(10, entries.length, true);
  end.view.setUint32(12, centralSize, true);
  end.view.setUint32(16, offset, true);
  return new Blob(parts.concat(central, [end.bytes]), { type: 'application/zip' });
}

// What the .zip files of one drop may hold together: files, and bytes
// inflated (those of entries left out count too: the work is bounded,
// however many entries share one bomb). One file may hold no more than `entry` bytes: more than any
// disk image of the game (the programs say what is wrong with one a little
// too large), far less than a zip bomb.
function u2ZipBudget() {
  return { entry: 8 << 20, bytes: 32 << 20, files: 1000 };
}

// The files of a .zip Blob, taken out one after another within `budget`
// (u2ZipBudget(), less what earlier archives took): a promise of
// {files: [{name, blob}], problems: [{name, code, value}]} (folders left
// out). A problem with `name` null is the archive's; the codes:
//   not-zip, directory-outside, directory-damaged, too-many: the archive
//     (too-many: the budget is spent; the files after it are left out);
//   encrypted, zip64, method (value: its number), too-large (value: the
//     limit), size-differs (the entry holds more or less than its directory
//     says), crc (its CRC-32 differs), damaged: one entry, left out.
function u2ZipRead(blob, budget) {
  var files = [];
  var problems = [];
  var problem = function (name, code, value) { problems.push({ name: name, code: code, value: value }); };
  var result = function () { return { files: files, problems: problems }; };
  var tailSize = Math.min(blob.size, 22 + 65535);
  return blob.slice(blob.size - tailSize).arrayBuffer().then(function (tail) {
    var view = new DataView(tail);
    var at = -1;
    for (var i = tail.byteLength - 22; i >= 0; --i) {
      if (view.getUint32(i, true) === 0x06054b50) { at = i; break; }
    }
    if (at < 0) { problem(null, 'not-zip'); return result(); }
    var count = view.getUint16(at + 10, true);
    var size = view.getUint32(at + 12, true);
    var start = view.getUint32(at + 16, true);
    var locator = at >= 20 && view.getUint32(at - 20, true) === 0x07064b50;
    if (locator || count === 0xffff || size === 0xffffffff || start === 0xffffffff) { problem(null, 'zip64'); return result(); }
    if (start + size > blob.size) { problem(null, 'directory-outside'); return result(); }
    // 46 bytes a file and its name, comment and extra fields: a directory
    // larger than the budget allows would be of a zip not worth reading.
    if (size > budget.entry) { problem(null, 'too-many'); return result(); }
    return blob.slice(start, start + size).arrayBuffer().then(function (directory) {
      var d = new DataView(directory);
      var decoder = new TextDecoder();
      var found = [];
      var p = 0;
      for (var n = 0; n < count; ++n) {
        if (p + 46 > directory.byteLength || d.getUint32(p, true) !== 0x02014b50) {
          problem(null, 'directory-damaged');
          return result();
        }
        var nameLength = d.getUint16(p + 28, true);
        var entry = {
          flags: d.getUint16(p + 8, true), method: d.getUint16(p + 10, true), crc: d.getUint32(p + 16, true),
          packed: d.getUint32(p + 20, true), unpacked: d.getUint32(p + 24, true), local: d.getUint32(p + 42, true),
          name: decoder.decode(new Uint8Array(directory, p + 46, Math.min(nameLength, directory.byteLength - p - 46)))
        };
        p += 46 + nameLength + d.getUint16(p + 30, true) + d.getUint16(p + 32, true);
        if (!entry.name.endsWith('/')) found.push(entry);
      }
      return found.reduce(function (before, entry) {
        return before.then(function (going) { return going && takeEntry(entry); });
      }, Promise.resolve(true)).then(result);
    });
  });

  // Takes one entry (or says why not); false once the budget is spent.
  // Every entry counts as a file, those left out too (each one a message).
  function takeEntry(entry) {
    if (budget.files === 0) { problem(null, 'too-many'); return false; }
    budget.files -= 1;
    if (entry.flags & 1) { problem(entry.name, 'encrypted'); return true; }
    if (entry.packed === 0xffffffff || entry.unpacked === 0xffffffff || entry.local === 0xffffffff) {
      problem(entry.name, 'zip64');
      return true;
    }
    if (entry.method !== 0 && entry.method !== 8) { problem(entry.name, 'method', entry.method); return true; }
    if (entry.unpacked > budget.entry) { problem(entry.name, 'too-large', budget.entry); return true; }
    if (entry.unpacked > budget.bytes) { problem(null, 'too-many'); return false; }
    return blob.slice(entry.local, entry.local + 30).arrayBuffer().then(function (head) {
      var h = new DataView(head);
      if (head.byteLength < 30 || h.getUint32(0, true) !== 0x04034b50) { problem(entry.name, 'damaged'); return true; }
      var dataStart = entry.local + 30 + h.getUint16(26, true) + h.getUint16(28, true);
      if (dataStart + entry.packed > blob.size) { problem(entry.name, 'damaged'); return true; }
      var data = blob.slice(dataStart, dataStart + entry.packed);
      // Deflate's stored blocks add 5 bytes to each block (zlib's of 16 KiB
      // and more): far more packed bytes than that is no entry of the size
      // the directory says, and is not read.
      var most = entry.method === 0 ? entry.unpacked : entry.unpacked + (entry.unpacked >> 3) + 1024;
      if (entry.packed > most) { problem(entry.name, 'size-differs'); return true; }
      return data.arrayBuffer().then(function (packed) { return inflateEntry(entry, data, new Uint8Array(packed)); });
    });
  }

  // Checks and keeps an entry whose packed bytes are `packed` (the Blob
  // `data`). The inflater gets 4 KiB at a time, and the next only once its
  // output is read: what one piece can inflate to (4 MiB) is as far as a
  // bomb gets past the size its directory says.
  function inflateEntry(entry, data, packed) {
    var at = 0;
    var source = new ReadableStream({
      pull: function (controller) {
        if (at >= packed.length) { controller.close(); return; }
        controller.enqueue(packed.subarray(at, at + 4096));
        at += 4096;
      }
    }, { highWaterMark: 0 });
    var reader = entry.method === 0 ? source.getReader() : source.pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    var chunks = [];
    var size = 0;
    var crc = 0;
    var next = function () {
      return reader.read().then(function (chunk) {
        if (chunk.done) return 'end';
        size += chunk.value.length;
        // A byte more than the directory says is enough to know.
        if (size > entry.unpacked) {
          reader.cancel().catch(function () {});
          return 'size-differs';
        }
        crc = u2Crc32(chunk.value, crc);
        if (entry.method !== 0) chunks.push(chunk.value);
        return next();
      });
    };
    return next().then(function (how) {
      budget.bytes -= Math.min(size, entry.unpacked);
      if (how === 'end' && size !== entry.unpacked) how = 'size-differs';
      if (how === 'end' && crc !== entry.crc) how = 'crc';
      if (how !== 'end') { problem(entry.name, how); return true; }
      // Stored bytes are kept as the slice of the archive.
      files.push({ name: entry.name, blob: entry.method === 0 ? data : new Blob(chunks) });
      return true;
    }, function () {
      budget.bytes -= Math.min(size, entry.unpacked);
      problem(entry.name, 'damaged');
      return true;
    });
  }
}
