#!/usr/bin/env bash
# What the atlas's thumbnails add to a PNG run: each program and colour form
# on its sample release, a --format png run against the same run with
# --atlas (which also writes the thumbnails and the atlas's few small files),
# taking turns RUNS times (default 9). Prints the medians of wall-clock and
# processor time and what the atlas adds to each.
#
#   bench/thumbnails.sh [BUILD_DIR]   (default build/; the three programs and
#                                      their sample generators built)
#
# Target: the atlas run at most 5 % above the PNG run.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
for tool in ostrune karsvik tolbern make_pc_sample make_pc98_sample make_apple2_sample; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
runs=${RUNS:-9}

work=$(mktemp -d "${TMPDIR:-/tmp}/thumbnail-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/make_pc_sample" "$work/pc" >/dev/null
"$build/make_pc98_sample" "$work/U2_Ultima.fdi" >/dev/null
"$build/make_apple2_sample" "$work" >/dev/null

# times_of and median
. "$(dirname "$0")/timing.sh"

printf '%-18s %9s %9s %7s %9s %9s %7s\n' form "png wall" "atlas" added "png cpu" "atlas" added
bench_form() {
  local form=$1
  shift
  local program=("$@")
  : >"$work/png.times"
  : >"$work/atlas.times"
  "${program[@]}" --overwrite -f png --atlas -o "$work/atlas" >/dev/null  # warm-up
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$work/png" "$work/atlas"
    times_of "${program[@]}" --overwrite -f png -o "$work/png" >>"$work/png.times"
    times_of "${program[@]}" --overwrite -f png --atlas -o "$work/atlas" >>"$work/atlas.times"
  done
  local pw aw pc ac
  pw=$(cut -d' ' -f1 "$work/png.times" | median)
  aw=$(cut -d' ' -f1 "$work/atlas.times" | median)
  pc=$(cut -d' ' -f2 "$work/png.times" | median)
  ac=$(cut -d' ' -f2 "$work/atlas.times" | median)
  awk -v f="$form" -v pw="$pw" -v aw="$aw" -v pc="$pc" -v ac="$ac" 'BEGIN {
      cpu_added = pc > 0 ? 100 * (ac / pc - 1) : 0
      printf "%-18s %8.3fs %8.3fs %6.1f%% %8.3fs %8.3fs %6.1f%%\n", f, pw / 1e9, aw / 1e9, 100 * (aw / pw - 1),
             pc / 1e9, ac / 1e9, cpu_added }'
  rm -rf "$work/png" "$work/atlas"
}

bench_form ostrune "$build/ostrune" "$work/pc"
bench_form karsvik "$build/karsvik" -d "$work/U2_Ultima.fdi"
disks=(-d1 "$work/U2Master.dsk" -d2 "$work/U2Galaxy.dsk")
bench_form "tolbern sharp" "$build/tolbern" "${disks[@]}"
bench_form "tolbern soft" "$build/tolbern" -B "${disks[@]}"
bench_form "tolbern composite" "$build/tolbern" -B -B "${disks[@]}"
echo "target: added (the atlas run over the png run) at most 5 %"
