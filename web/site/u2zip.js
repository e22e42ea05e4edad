// Zip files of stored entries (no compression: PNG files are compressed
// already, and a BMP map zips in the archive reader of the user's choice),
// each with its CRC-32, and the reader of the .zip files users drop: the
// central directory, then each entry stored or deflated (the browser's
// DecompressionStream('deflate-raw')).
//
// The functions are plain declarations without outside names, so that the
// worker's script (u2maps-worker.js) carries their source too.

/* exported u2Crc32, u2ZipStore, u2ZipRead */

// The CRC-32 of zip and PNG (reflected polynomial 0xEDB88320).
function u2Crc32(bytes) {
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
  var crc = -1;
  for (var i = 0; i < bytes.length; ++i) crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ -1) >>> 0;
}

// A .zip of `entries` ({name, bytes: Uint8Array}) as a Blob. Names are
// stored as UTF-8 (flag bit 11); the date is 1 January 1980 so that the
// same maps give the same archive.
function u2ZipStore(entries) {
  var encoder = new TextEncoder();
  var parts = [];
  var central = [];
  var offset = 0;
  var header = function (size) { var b = new Uint8Array(size); return { bytes: b, view: new DataView(b.buffer) }; };
  entries.forEach(function (entry) {
    var name = encoder.encode(entry.name);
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

// The files of a .zip Blob: a promise of [{name, blob}] (folders left
// out), or a rejection whose message says what is wrong with the archive.
function u2ZipRead(blob) {
  var tailSize = Math.min(blob.size, 22 + 65535);
  return blob.slice(blob.size - tailSize).arrayBuffer().then(function (tail) {
    var view = new DataView(tail);
    var at = -1;
    for (var i = tail.byteLength - 22; i >= 0; --i) {
      if (view.getUint32(i, true) === 0x06054b50) { at = i; break; }
    }
    if (at < 0) throw new Error('no end of central directory: not a zip file, or cut short');
    var count = view.getUint16(at + 10, true);
    var size = view.getUint32(at + 12, true);
    var start = view.getUint32(at + 16, true);
    if (start + size > blob.size) throw new Error('the central directory lies outside the file');
    return blob.slice(start, start + size).arrayBuffer().then(function (directory) {
      var d = new DataView(directory);
      var decoder = new TextDecoder();
      var found = [];
      var p = 0;
      for (var n = 0; n < count; ++n) {
        if (p + 46 > directory.byteLength || d.getUint32(p, true) !== 0x02014b50) {
          throw new Error('damaged central directory');
        }
        var method = d.getUint16(p + 10, true);
        var flags = d.getUint16(p + 8, true);
        var packed = d.getUint32(p + 20, true);
        var unpacked = d.getUint32(p + 24, true);
        var nameLength = d.getUint16(p + 28, true);
        var extraLength = d.getUint16(p + 30, true);
        var commentLength = d.getUint16(p + 32, true);
        var local = d.getUint32(p + 42, true);
        var name = decoder.decode(new Uint8Array(directory, p + 46, nameLength));
        p += 46 + nameLength + extraLength + commentLength;
        if (name.endsWith('/')) continue;
        found.push({ name: name, method: method, flags: flags, packed: packed, unpacked: unpacked, local: local });
      }
      return Promise.all(found.map(function (entry) {
        return blob.slice(entry.local, entry.local + 30).arrayBuffer().then(function (head) {
          var h = new DataView(head);
          if (head.byteLength < 30 || h.getUint32(0, true) !== 0x04034b50) {
            throw new Error('damaged entry ' + entry.name);
          }
          var dataStart = entry.local + 30 + h.getUint16(26, true) + h.getUint16(28, true);
          var data = blob.slice(dataStart, dataStart + entry.packed);
          if (entry.flags & 1) throw new Error(entry.name + ' is encrypted');
          if (entry.method === 0) return { name: entry.name, blob: data };
          if (entry.method !== 8) throw new Error(entry.name + ': compression method ' + entry.method + ' is unknown');
          var stream = data.stream().pipeThrough(new DecompressionStream('deflate-raw'));
          return new Response(stream).blob().then(function (out) { return { name: entry.name, blob: out }; });
        });
      }));
    });
  });
}
