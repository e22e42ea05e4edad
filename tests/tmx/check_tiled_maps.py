#!/usr/bin/python3
"""Tiled maps of one program on its sample release, checked with Tiled's own tools.

    check_tiled_maps.py BUILD-DIR CASE [--draw-one]

runs the program once with -f tmx and once with -f png --fast-png (for tolbern: with -s
and the tileset's picture, which draws the maps tile by tile without the
colour step), renders every .tmx with tmxrasterizer and compares its pixels
with the PNG map (Pillow). The plain case of each program renders all 31
maps; a case of options renders three chosen maps (CHOSEN below). Also: every .tmx and .tsx is well-formed
(xmllint) and valid against tmx.xsd beside this script, Tiled opens a map
and exports it to JSON, each map's properties name it, and the difference
objects hold exactly the lines the run printed; without options, --list -f tmx
names the files and --atlas -f tmx is refused.

With --draw-one (the sanitizer build, whose programs the sanitizers check
as they run) tmxrasterizer draws the first map only: the pictures are the
plain build's to compare, the same bytes drawn by the same tools.

Exit status 0 when all holds, 1 otherwise, 77 (skipped) when tmxrasterizer,
tiled, xmllint or Pillow is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))

try:
    from PIL import Image
except ImportError:
    print("skipped: Pillow is missing (Debian: python3-pil)")
    sys.exit(SKIP)

# The maps of a case of options: what an option changes shows on them all.
# Legends is an Earth surface (its edges join, shores, the four time doors),
# B.C. British's Castle a town full of people, Jupiter Village the map whose
# tiles win over its monster table; each prints a difference line. Every
# other map goes through the same steps, which the plain cases check on all
# 31 maps.
CHOSEN = ["--map", "1,8,20"]

# case: program, sample, options; "SHEET24" and "TALL24", "MASK" stand for
# sheets made here.
CASES = {
    "ostrune": ("ostrune", "pc", []),
    "ostrune-n-t-s24": ("ostrune", "pc", ["-n", "-t", "-s", "SHEET24", "--ignore-diff"] + CHOSEN),
    "karsvik": ("karsvik", "pc98", []),
    "karsvik-n-t": ("karsvik", "pc98", ["-n", "-t"] + CHOSEN),
    "karsvik-M": ("karsvik", "pc98", ["-M"] + CHOSEN),
    "karsvik-s24-m-N": ("karsvik", "pc98", ["-s", "TALL24", "-m", "MASK", "-N"] + CHOSEN),
    "tolbern": ("tolbern", "apple2", []),
    "tolbern-B-B-n-t": ("tolbern", "apple2", ["-B", "-B", "-n", "-t"] + CHOSEN),
}



def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True, errors="replace")
    return result


def fail(message):
    print("FAIL: " + message)
    return 1


def make_sample(build, sample, folder):
    """The sample release's files; returns the program's data arguments."""
    if sample == "pc":
        game = os.path.join(folder, "game")
        os.mkdir(game)
        r = run([os.path.join(build, "make_pc_sample"), game, os.path.join(folder, "shapes.bmp")])
        if r.returncode != 0:
            sys.exit(fail("make_pc_sample: " + r.stdout + r.stderr))
        return [game]
    if sample == "pc98":
        fdi = os.path.join(folder, "U2_Ultima.fdi")
        r = run([os.path.join(build, "make_pc98_sample"), fdi])
        if r.returncode != 0:
            sys.exit(fail("make_pc98_sample: " + r.stdout + r.stderr))
        return ["-d", fdi]
    disks = os.path.join(folder, "disks")
    os.mkdir(disks)
    r = run([os.path.join(build, "make_apple2_sample"), disks])
    if r.returncode != 0:
        sys.exit(fail("make_apple2_sample: " + r.stdout + r.stderr))
    return ["-d1", os.path.join(disks, "U2Master.dsk"), "-d2", os.path.join(disks, "U2Galaxy.dsk")]


def make_sheets(build, folder):
    """A 24-bit 16 x 4 sheet with a pure magenta tile (the tileset's first
    choice of a transparent colour), and a 16 x 10 one with a 1-bit mask,
    from the PC sample's tiles."""
    source = os.path.join(folder, "pc-shapes.bmp")
    game = os.path.join(folder, "pc-game")
    os.mkdir(game)
    if run([os.path.join(build, "make_pc_sample"), game, source]).returncode != 0:
        sys.exit(fail("make_pc_sample failed"))
    shapes = Image.open(source).convert("RGB")
    w, h = shapes.size
    tile_w, tile_h = w // 16, h // 4
    sheet = shapes.copy()
    sheet.paste((255, 0, 255), (tile_w * 5, 0, tile_w * 6, tile_h))
    sheet.save(os.path.join(folder, "sheet24.bmp"))
    big = shapes.resize((w * 2, h * 2), Image.NEAREST)
    tall = Image.new("RGB", (w * 2, tile_h * 2 * 10))
    for k in range(3):
        tall.paste(big, (0, k * h * 2))
    tall.paste((255, 0, 255), (0, 0, tile_w * 2, tile_h * 2))
    tall.save(os.path.join(folder, "tall24.bmp"))
    mask = tall.convert("L").point(lambda v: 255 if v > 100 else 0).convert("1")
    mask.save(os.path.join(folder, "mask.bmp"))
    return {"SHEET24": os.path.join(folder, "sheet24.bmp"), "TALL24": os.path.join(folder, "tall24.bmp"),
            "MASK": os.path.join(folder, "mask.bmp")}


def same_pixels(rendered, reference):
    a = Image.open(rendered).convert("RGB")
    b = Image.open(reference).convert("RGB")
    if a.size != b.size:
        return "size %dx%d, the map is %dx%d" % (a.size + b.size)
    if a.tobytes() != b.tobytes():
        data_a, data_b = a.tobytes(), b.tobytes()
        at = next(i for i in range(len(data_a)) if data_a[i] != data_b[i]) // 3
        return "pixel (%d,%d) is %s, the map has %s" % (at % a.size[0], at // a.size[0],
                                                         a.getpixel((at % a.size[0], at // a.size[0])),
                                                         b.getpixel((at % a.size[0], at // a.size[0])))
    return None


def properties(element):
    found = {}
    props = element.find("properties")
    if props is not None:
        for p in props.findall("property"):
            found[p.get("name")] = p.get("value")
    return found


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[2] not in CASES or sys.argv[3:] not in ([], ["--draw-one"]):
        print("usage: check_tiled_maps.py BUILD-DIR CASE [--draw-one] (%s)" % ", ".join(CASES))
        return 2
    build, case = sys.argv[1], sys.argv[2]
    draw_one = sys.argv[3:] == ["--draw-one"]
    tools = {name: shutil.which(name) for name in ("tmxrasterizer", "tiled", "xmllint")}
    missing = [name for name, path in tools.items() if path is None]
    if missing:
        print("skipped: %s missing (Debian: tiled, libxml2-utils)" % ", ".join(missing))
        return SKIP
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program, sample, options = CASES[case]
    errors = 0
    with tempfile.TemporaryDirectory(prefix="u2tmx.") as folder:
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        data = make_sample(build, sample, folder)
        sheets = make_sheets(build, folder) if any(o in ("SHEET24", "TALL24", "MASK") for o in options) else {}
        options = [sheets.get(o, o) for o in options]
        binary = os.path.join(build, program)
        tmx = os.path.join(folder, "tmx")
        r = run([binary, "-f", "tmx", "-o", tmx] + options + data)
        if r.returncode != 0:
            return fail("%s -f tmx: status %d\n%s" % (program, r.returncode, r.stdout))
        printed = [line for line in r.stdout.splitlines() if line]
        reference = os.path.join(folder, "png")
        if program == "tolbern":
            # The maps drawn tile by tile from the tileset's own tiles: -s
            # takes a bitmap and leaves the colour step out.
            tiles_bmp = os.path.join(folder, "tiles.bmp")
            Image.open(os.path.join(tmx, "u2.tiles.png")).convert("RGB").save(tiles_bmp)
            r = run([binary, "-f", "png", "--fast-png", "-o", reference, "-s", tiles_bmp] + options + data)
        else:
            r = run([binary, "-f", "png", "--fast-png", "-o", reference] + options + data)
        if r.returncode != 0:
            return fail("%s -f png: status %d\n%s" % (program, r.returncode, r.stdout))

        maps = sorted(name for name in os.listdir(tmx) if name.endswith(".tmx"))
        expected = 3 if "--map" in options else 31
        if len(maps) != expected:
            errors += fail("%d .tmx files, not %d" % (len(maps), expected))
        tileset = os.path.join(tmx, "u2.tiles.tsx")
        if not os.path.exists(tileset) or not os.path.exists(os.path.join(tmx, "u2.tiles.png")):
            return fail("no u2.tiles.tsx and u2.tiles.png")

        lint = run([tools["xmllint"], "--noout", "--schema", os.path.join(HERE, "tmx.xsd"), tileset] +
                   [os.path.join(tmx, m) for m in maps])
        if lint.returncode != 0:
            errors += fail("xmllint:\n" + lint.stderr[-3000:])

        exported = os.path.join(folder, "map.json")
        r = subprocess.run([tools["tiled"], "--export-map", "json", os.path.join(tmx, maps[0]), exported],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if r.returncode != 0 or not os.path.exists(exported):
            errors += fail("tiled --export-map json %s: status %d\n%s" % (maps[0], r.returncode, r.stdout))

        lines_in_maps = []
        for index, name in enumerate(maps):
            # PPM is written three times as fast as PNG; the first map as PNG
            # shows that no pixel is left transparent.
            rendered = os.path.join(folder, "rendered.png" if index == 0 else "rendered.ppm")
            path = os.path.join(tmx, name)
            root = ET.parse(path).getroot()
            props = properties(root)
            base = name[:-4]
            if props.get("name") != base[3:] or props.get("title") is None or props.get("release") is None:
                errors += fail("%s: properties %s" % (name, props))
            for group in root.findall("objectgroup"):
                if group.get("name") == "differences":
                    lines_in_maps += [properties(o).get("line") for o in group.findall("object")]
            if draw_one and index > 0:
                continue
            if os.path.exists(rendered):
                os.remove(rendered)
            r = subprocess.run([tools["tmxrasterizer"], path, rendered], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
            if r.returncode != 0 or not os.path.exists(rendered):
                errors += fail("tmxrasterizer %s: status %d\n%s" % (name, r.returncode, r.stdout))
                continue
            if index == 0 and Image.open(rendered).convert("RGBA").getextrema()[3] != (255, 255):
                errors += fail("%s: transparent pixels" % name)
            why = same_pixels(rendered, os.path.join(reference, base + ".png"))
            if why:
                errors += fail("%s: %s" % (name, why))
        if sorted(lines_in_maps) != sorted(printed):
            errors += fail("difference objects %s, printed %s" % (lines_in_maps, printed))
        if not options:
            # --list names the files a run writes; the atlas needs pictures.
            r = run([binary, "--list", "-f", "TMX"] + data)
            listed = r.stdout.splitlines()
            if (r.returncode != 0 or len(listed) != 32 or sorted(line.split()[1] for line in listed[:31]) != maps
                    or listed[31].split()[0] != "u2.tiles.tsx" or "u2.tiles.png" not in listed[31]):
                errors += fail("--list -f tmx: status %d\n%s" % (r.returncode, r.stdout))
            atlas = os.path.join(folder, "atlas")
            r = run([binary, "--atlas", "-f", "tmx", "-o", atlas] + data)
            if (r.returncode != 1 or r.stdout != "error: --atlas shows bmp or png maps, not tmx\n"
                    or os.path.exists(atlas)):
                errors += fail("--atlas -f tmx: status %d\n%s" % (r.returncode, r.stdout))
    if errors:
        print("%s: %d failures" % (case, errors))
        return 1
    if draw_one:
        print("%s: %d maps, the first as tmxrasterizer draws it equal to its PNG map" % (case, len(maps)))
    else:
        print("%s: %d maps as tmxrasterizer draws them equal the PNG maps" % (case, len(maps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
