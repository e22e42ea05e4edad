#!/usr/bin/env python3
"""Compares each thumbnail of an atlas with its map reduced by Pillow:

  check_thumbnails.py ATLAS-DIR

For every map of atlas-data.json, the map file (BMP or PNG) is read with
Pillow, reduced by Image.reduce with the least whole factor that brings its
long side to 256 pixels, and compared with the thumbnail the data names.
Prints one line a map, "NAME WIDTHxHEIGHT worst DIFFERENCE" (the largest
difference of one channel of one pixel), or "NAME: WHAT" when the sizes or
the file differ. Exit status 77 when Pillow is missing.

  check_thumbnails.py --sheet PATH MODE WIDTH HEIGHT

writes a tile sheet of 16 x 4 tiles of WIDTH x HEIGHT as a bitmap in
Pillow's MODE ("1", "P", "RGB"): stripes and dots of many colours, so that
every box of a reduced map averages different pixels.
"""
import json
import os
import sys

try:
    from PIL import Image
except ImportError:
    print('Pillow is missing (python3-pil): skipped')
    sys.exit(77)

if sys.argv[1] == '--sheet':
    path, mode, w, h = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    sheet = Image.new('RGB', (16 * w, 4 * h))
    pixels = sheet.load()
    for y in range(4 * h):
        for x in range(16 * w):
            t = (y // h) * 16 + x // w
            pixels[x, y] = ((t * 37 + x * 11) % 256, (t * 91 + y * 23) % 256, (x * y + t * 5) % 256)
    if mode == 'P':
        sheet = sheet.quantize(200)
    elif mode != 'RGB':
        sheet = sheet.convert(mode)
    sheet.save(path, 'BMP')
    sys.exit(0)

folder = sys.argv[1]
with open(os.path.join(folder, 'atlas-data.json'), encoding='utf-8') as f:
    data = json.load(f)
for m in data['maps']:
    full = Image.open(os.path.join(folder, m['file'])).convert('RGB')
    factor = max(1, -(-max(full.size) // 256))
    expected = full.reduce(factor)
    path = os.path.join(folder, m['thumbnail'])
    if not os.path.isfile(path):
        print('%s: no thumbnail %s' % (m['name'], m['thumbnail']))
        continue
    thumbnail = Image.open(path)
    if thumbnail.format != 'PNG' or thumbnail.size != expected.size:
        print('%s: %s %dx%d, expected PNG %dx%d' % (m['name'], thumbnail.format, *thumbnail.size, *expected.size))
        continue
    got = thumbnail.convert('RGB').tobytes()
    worst = max(abs(a - b) for a, b in zip(got, expected.tobytes()))
    print('%s %dx%d worst %d' % (m['name'], *thumbnail.size, worst))
