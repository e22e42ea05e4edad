#!/usr/bin/env python3
"""Hostile archives and files for the page's browser test, made cheaply:

    make_hostile.py FOLDER DISK-IMAGE GAME-FOLDER

writes into FOLDER
  bomb.zip       one entry of 1 GiB of zeros (deflated to about 1 MB), its
                 size declared truthfully;
  bomb-lies.zip  the same entry, its directory declaring 1,000,000 bytes;
  many.zip       1,000 entries, each declaring 7 MiB and all of them the one
                 deflated GiB of zeros (overlapping entries);
  wrong-crc.zip  DISK-IMAGE deflated by zipfile, its CRC-32 changed;
  odd.zip        four entries zipfile writes, changed or compressed so that
                 the page reads none: bzip2, LZMA, ZIP64 sizes, encrypted;
  huge.img       a sparse file of 3 GB;
  game/          GAME-FOLDER's files, its MAPX00 a sparse file of 3 GB.
"""
import os
import shutil
import struct
import sys
import zipfile
import zlib

folder, disk, game = sys.argv[1], sys.argv[2], sys.argv[3]
MIB = 1 << 20


def zeros_deflated(mibs):
    """A raw deflate stream of `mibs` MiB of zeros and its CRC-32: one
    compressed MiB, flushed in full (so that it refers to nothing before it),
    repeated, and an empty last block."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = compressor.compress(bytes(MIB)) + compressor.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(mibs):
        crc = zlib.crc32(bytes(MIB), crc)
    return block * mibs + zlib.compressobj(9, zlib.DEFLATED, -15).flush(), crc


def write_zip(path, data, crc, records):
    """A .zip of one local entry (`data`, deflated) and a central record per
    (name, declared size) in `records`, each pointing at that entry."""
    first = records[0][0].encode()
    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), records[0][1],
                        len(first), 0) + first + data
    central = b''
    for name, declared in records:
        n = name.encode()
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data), declared,
                               len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(records), len(records), len(central), len(local), 0)
    with open(path, 'wb') as out:
        out.write(local + central + end)


def patch_entry(path, name, central_at, local_at, fmt, value):
    """Sets a field of `name`'s central record (offset `central_at`) and, when
    `local_at` is given, of its local header."""
    data = bytearray(open(path, 'rb').read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    record = data.rfind(b'PK\x01\x02', 0, data.rfind(name.encode()) + 1)
    struct.pack_into(fmt, data, record + central_at, value)
    if local_at is not None:
        struct.pack_into(fmt, data, info.header_offset + local_at, value)
    open(path, 'wb').write(data)


bomb, bomb_crc = zeros_deflated(1024)
write_zip(os.path.join(folder, 'bomb.zip'), bomb, bomb_crc, [('bomb.img', 1 << 30)])
write_zip(os.path.join(folder, 'bomb-lies.zip'), bomb, bomb_crc, [('bomb.img', 1000000)])
write_zip(os.path.join(folder, 'many.zip'), bomb, bomb_crc, [('disk%04d.img' % i, 7 * MIB) for i in range(1000)])

wrong = os.path.join(folder, 'wrong-crc.zip')
with zipfile.ZipFile(wrong, 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(disk, os.path.basename(disk))
crc = zipfile.ZipFile(wrong).getinfo(os.path.basename(disk)).CRC
patch_entry(wrong, os.path.basename(disk), 16, 14, '<I', crc ^ 1)

odd = os.path.join(folder, 'odd.zip')
with zipfile.ZipFile(odd, 'w') as z:
    z.writestr(zipfile.ZipInfo('bzip2.img'), bytes(5000), zipfile.ZIP_BZIP2)
    z.writestr(zipfile.ZipInfo('lzma.img'), bytes(5000), zipfile.ZIP_LZMA)
    z.writestr(zipfile.ZipInfo('zip64.img'), bytes(5000))
    z.writestr(zipfile.ZipInfo('secret.img'), bytes(5000))
patch_entry(odd, 'zip64.img', 24, None, '<I', 0xFFFFFFFF)  # its size in a ZIP64 extra field
patch_entry(odd, 'secret.img', 8, 6, '<H', 1)              # flag bit 0: encrypted

with open(os.path.join(folder, 'huge.img'), 'wb') as out:
    out.truncate(3 * 10**9)
shutil.copytree(game, os.path.join(folder, 'game'))
with open(os.path.join(folder, 'game', 'MAPX00'), 'r+b') as out:
    out.truncate(3 * 10**9)
