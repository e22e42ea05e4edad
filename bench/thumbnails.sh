#!/usr/bin/env bash
# What the atlas's thumbnails add to a PNG run: each program and colour form
# on the sample release and its variants (VARIANTS and FORMS choose fewer:
# bench/releases.sh), a --format png run against the same run with --atlas
# (which also writes the thumbnails and the atlas's few small files), taking
# turns RUNS times (default 9). Prints, one line per form and variant, the
# medians of wall-clock and processor time and what the atlas adds to each
# (in milliseconds, and wall-clock as a share).
#
#   bench/thumbnails.sh [BUILD_DIR]   (default build/; the three programs and
#                                      their sample generators built)
#
# Target: the atlas run at most 40 ms above the PNG run.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
for tool in ostrune karsvik tolbern make_pc_sample make_pc98_sample make_apple2_sample; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
runs=${RUNS:-9}

# variants, forms, make_releases, form_command
. "$(dirname "$0")/releases.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/thumbnail-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_releases "$work/releases"

# times_of and median
. "$(dirname "$0")/timing.sh"

printf '%-18s %-7s %9s %9s %9s %7s %9s %9s %9s\n' form variant "png wall" "atlas" added "" "png cpu" "atlas" added
bench_form() {
  local form=$1 variant=$2
  shift 2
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
  awk -v f="$form" -v v="$variant" -v pw="$pw" -v aw="$aw" -v pc="$pc" -v ac="$ac" 'BEGIN {
      printf "%-18s %-7s %8.3fs %8.3fs %6.1fms %6.1f%% %8.3fs %8.3fs %6.1fms\n", f, v, pw / 1e9, aw / 1e9,
             (aw - pw) / 1e6, 100 * (aw / pw - 1), pc / 1e9, ac / 1e9, (ac - pc) / 1e6 }'
  rm -rf "$work/png" "$work/atlas"
}

for form in "${forms[@]}"; do
  for variant in "${variants[@]}"; do
    form_command "$form" "$work/releases/$variant"
    bench_form "$form" "$variant" "${form_run[@]}"
  done
done
echo "target: the atlas run at most 40 ms above the png run"
