#!/usr/bin/env python3
"""Reads an atlas folder's atlas-data.json with Python's own json module and
prints what it holds, one fact a line, for the C++ tests to compare:

  release FORMAT_VERSION|LABEL|PROGRAM|FRAMES|WIDTHxHEIGHT|MAPS
  map NUMBER|NAME|TITLE|FILE|WIDTHxHEIGHT|SURFACE|EARTH
  codes NUMBER|HEX
  monster NUMBER|SLOT|X|Y|TILE|BENEATH
  difference NUMBER|SLOT|X|Y|LINE
  door NUMBER|X|Y|DRAWN
  field PATH              (each field the file holds: maps[].codes)
  script same|differs     (atlas-data.js assigns the same object)

With --documented DOC instead of a folder: a line "field PATH" for each field
that the tables of DOC (docs/atlas-data.md) describe.
"""
import json
import os
import re
import sys

if sys.argv[1] == '--documented':
    with open(sys.argv[2], encoding='utf-8') as f:
        for path in sorted(set(re.findall(r'^\| `([a-z_.\[\]]+)` \|', f.read(), re.M))):
            print('field ' + path)
    sys.exit(0)


def fields(value, path, found):
    if isinstance(value, dict):
        for key, inner in value.items():
            found.add(path + key)
            fields(inner, path + key + '.', found)
    elif isinstance(value, list):
        for inner in value:
            fields(inner, path[:-1] + '[].', found)
    return found


folder = sys.argv[1]
with open(os.path.join(folder, 'atlas-data.json'), encoding='utf-8') as f:
    data = json.load(f)
flag = lambda b: '1' if b else '0'
print('release %d|%s|%s|%s|%dx%d|%d' % (data['format_version'], data['label'], data['program'],
                                        flag(data['code_frames']), data['tile_width'], data['tile_height'],
                                        len(data['maps'])))
for m in data['maps']:
    n = m['number']
    print('map %d|%s|%s|%s|%dx%d|%d|%s' % (n, m['name'], m['title'], m['file'], m['width'], m['height'],
                                           m['surface'], flag(m['earth'])))
    print('codes %d|%s' % (n, m['codes']))
    for a in m['monsters']:
        print('monster %d|%d|%d|%d|%d|%d' % (n, a['slot'], a['x'], a['y'], a['tile'], a['beneath']))
    for d in m['differences']:
        print('difference %d|%d|%d|%d|%s' % (n, d['slot'], d['x'], d['y'], d['line']))
    for d in m['time_doors']:
        print('door %d|%d|%d|%s' % (n, d['x'], d['y'], flag(d['drawn'])))
for path in sorted(fields(data, '', set())):
    print('field ' + path)

with open(os.path.join(folder, 'atlas-data.js'), encoding='utf-8') as f:
    script = f.read().strip()
prefix, suffix = 'window.ATLAS_DATA = ', ';'
same = script.startswith(prefix) and script.endswith(suffix) and \
    json.loads(script[len(prefix):-len(suffix)]) == data
print('script ' + ('same' if same else 'differs'))
