#!/usr/bin/env bash
# Times full --format png runs on the sample releases against gzip -3
# compressing the 31 BMP files that the same run writes without it, and
# compares the sizes: ostrune, karsvik, and tolbern in its three colour forms
# (sharp, soft with -B, composite with -B -B).
#
#   bench/png.sh [BUILD_DIR]      (default build/; needs the three programs
#                                  and their sample generators built)
#
# The two commands take turns, RUNS times (default 9), and the medians are
# compared: on a machine shared with other work, neighbouring runs meet the
# same load. Targets: PNG run / gzip -3 at most 1, BMP bytes / PNG bytes at
# least 15.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
for tool in ostrune karsvik tolbern make_pc_sample make_pc98_sample make_apple2_sample; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
command -v gzip >/dev/null || { echo "gzip is needed" >&2; exit 1; }
runs=${RUNS:-9}

work=$(mktemp -d "${TMPDIR:-/tmp}/png-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/make_pc_sample" "$work/pc" >/dev/null
"$build/make_pc98_sample" "$work/U2_Ultima.fdi" >/dev/null
"$build/make_apple2_sample" "$work" >/dev/null

# Nanoseconds one command takes.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-18s %8s %10s %10s %7s %12s %10s %7s\n' form maps "png run" "gzip -3" ratio "bmp bytes" "png bytes" smaller
bench_form() {
  local form=$1
  shift
  local program=("$@")
  local bmp=$work/$form-bmp png=$work/$form-png gz=$work/$form-gz
  mkdir -p "$bmp" "$gz"
  (cd "$bmp" && "${program[@]}" --overwrite >/dev/null)
  cp "$bmp"/*.bmp "$gz"/
  local maps
  maps=$(find "$bmp" -name '*.bmp' | wc -l)
  : >"$work/png.times"
  : >"$work/gz.times"
  "${program[@]}" --overwrite --format png -o "$png" >/dev/null  # warm-up
  for ((i = 0; i < runs; ++i)); do
    nanoseconds "${program[@]}" --overwrite --format png -o "$png" >>"$work/png.times"
    nanoseconds gzip -3 -k -f -- "$gz"/*.bmp >>"$work/gz.times"
  done
  local png_time gz_time bmp_bytes png_bytes
  png_time=$(median <"$work/png.times")
  gz_time=$(median <"$work/gz.times")
  bmp_bytes=$(cat "$bmp"/*.bmp | wc -c)
  png_bytes=$(cat "$png"/*.png | wc -c)
  awk -v f="$form" -v m="$maps" -v p="$png_time" -v g="$gz_time" -v b="$bmp_bytes" -v n="$png_bytes" \
    'BEGIN { printf "%-18s %8d %9.3fs %9.3fs %7.2f %12d %10d %6.1fx\n", f, m, p / 1e9, g / 1e9, p / g, b, n, b / n }'
  rm -rf "$bmp" "$png" "$gz"
}

bench_form ostrune "$build/ostrune" "$work/pc"
bench_form karsvik "$build/karsvik" -d "$work/U2_Ultima.fdi"
disks=(-d1 "$work/U2Master.dsk" -d2 "$work/U2Galaxy.dsk")
bench_form "tolbern sharp" "$build/tolbern" "${disks[@]}"
bench_form "tolbern soft" "$build/tolbern" -B "${disks[@]}"
bench_form "tolbern composite" "$build/tolbern" -B -B "${disks[@]}"
echo "targets: ratio (png run / gzip -3) at most 1, smaller (bmp bytes / png bytes) at least 15"
