#!/usr/bin/env bash
# Times opening each release's atlas overview in headless Chromium (file://)
# until every thumbnail is decoded: ostrune, karsvik and tolbern in its three
# colour forms (sharp, soft with -B, composite with -B -B), each with BMP and
# with PNG maps, on the sample releases. Prints the median of RUNS openings
# (default 5) and the atlas folder's size. Target: at most 0.5 s each.
#
#   bench/overview.sh [BUILD-DIR]   (default build/; needs the three programs
#                                    and the sample generators, node, Debian's
#                                    Chromium and npm ci --prefix tests/atlas)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-5}
for tool in ostrune karsvik tolbern make_pc_sample make_pc98_sample make_apple2_sample; do
  [[ -x $build/$tool ]] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
command -v node >/dev/null || { echo "node is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/overview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pc" "$work/apple2"
"$build/make_pc_sample" "$work/pc" >/dev/null
"$build/make_pc98_sample" "$work/U2_Ultima.fdi" >/dev/null
"$build/make_apple2_sample" "$work/apple2" >/dev/null
disks=(-d1 "$work/apple2/U2Master.dsk" -d2 "$work/apple2/U2Galaxy.dsk")

atlases=()
for format in bmp png; do
  # atlas NAME PROGRAM ARGUMENT...: the atlas of one release and form.
  atlas() {
    local name=$1 folder=$work/atlas-$format/${1// /-}
    shift
    "$@" --atlas --overwrite -f "$format" -o "$folder" >/dev/null </dev/null
    atlases+=("$(printf '%-18s %s %6s' "$name" "$format" "$(du -sh "$folder" | cut -f1)")=$folder")
  }
  atlas ostrune "$build/ostrune" "$work/pc"
  atlas karsvik "$build/karsvik" -d "$work/U2_Ultima.fdi"
  atlas "tolbern sharp" "$build/tolbern" "${disks[@]}"
  atlas "tolbern soft" "$build/tolbern" -B "${disks[@]}"
  atlas "tolbern composite" "$build/tolbern" -B -B "${disks[@]}"
done
echo "form               fmt  size  overview opened, all thumbnails decoded ($runs runs)"
node "$here/overview.mjs" "$runs" "${atlases[@]}"
echo "target: at most 0.5 s each"
