#!/usr/bin/env bash
# Times full --format png runs on the sample release and its variants
# against gzip -6 compressing the 31 BMP files that the same run writes
# without it, and compares the sizes with what optipng -o2 makes of the same
# PNG files (run once, its time beside): ostrune with EGA and CGA tiles,
# karsvik, and tolbern in its three colour forms (sharp, soft with -B,
# composite with -B -B), one line per form and variant (VARIANTS and FORMS
# choose fewer: bench/releases.sh). PNG_OPTIONS (say --fast-png) go to every
# PNG run; OPTIPNG=0 leaves optipng out.
#
#   bench/png.sh [BUILD_DIR]      (default build/; needs the three programs
#                                  and their sample generators built)
#
# The two commands take turns, RUNS times (default 9), and the medians are
# compared: on a machine shared with other work, neighbouring runs meet the
# same load. Targets: PNG run / gzip -6 at most 1; PNG bytes at most
# optipng's.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
for tool in ostrune karsvik tolbern make_pc_sample make_pc98_sample make_apple2_sample; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
command -v gzip >/dev/null || { echo "gzip is needed" >&2; exit 1; }
runs=${RUNS:-9}
read -r -a png_options <<<"${PNG_OPTIONS:-}"
have_optipng=0
# OPTIPNG=0 leaves optipng out (it takes 10 to 40 times our run).
[ "${OPTIPNG:-1}" = 1 ] && command -v optipng >/dev/null && have_optipng=1

# variants, forms, make_releases, form_command
. "$(dirname "$0")/releases.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/png-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_releases "$work/releases"

# times_of and median
. "$(dirname "$0")/timing.sh"

# Wall-clock medians decide; the processor-time medians beside them are the
# steadier figure on a machine that other work keeps busy.
printf '%-18s %-7s %4s %9s %9s %6s %9s %9s %6s %10s %9s %9s %9s %7s\n' form variant maps "png wall" "gzip -6" ratio \
  "png cpu" "gzip cpu" ratio "bmp bytes" "png bytes" "optipng" "its time" larger
bench_form() {
  local form=$1 variant=$2
  shift 2
  local program=("$@")
  local bmp=$work/bmp png=$work/png gz=$work/gz
  mkdir -p "$bmp" "$gz"
  (cd "$bmp" && "${program[@]}" --overwrite >/dev/null)
  cp "$bmp"/*.bmp "$gz"/
  local maps
  maps=$(find "$bmp" -name '*.bmp' | wc -l)
  : >"$work/png.times"
  : >"$work/gz.times"
  "${program[@]}" "${png_options[@]}" --overwrite --format png -o "$png" >/dev/null  # warm-up
  for ((i = 0; i < runs; ++i)); do
    times_of "${program[@]}" "${png_options[@]}" --overwrite --format png -o "$png" >>"$work/png.times"
    times_of gzip -6 -k -f -- "$gz"/*.bmp >>"$work/gz.times"
  done
  # optipng -o2 once over a copy; "larger" counts our files larger than its.
  local opt_bytes=0 opt_time=0 larger=0
  if [ "$have_optipng" = 1 ]; then
    local opt=$work/optipng
    cp -r "$png" "$opt"
    opt_time=$(times_of optipng -quiet -o2 "$opt"/*.png | cut -d' ' -f1)
    opt_bytes=$(cat "$opt"/*.png | wc -c)
    for f in "$png"/*.png; do
      [ "$(stat -c %s "$f")" -le "$(stat -c %s "$opt/$(basename "$f")")" ] || larger=$((larger + 1))
    done
    rm -rf "$opt"
  fi
  local png_time gz_time png_cpu gz_cpu bmp_bytes png_bytes
  png_time=$(cut -d' ' -f1 "$work/png.times" | median)
  gz_time=$(cut -d' ' -f1 "$work/gz.times" | median)
  png_cpu=$(cut -d' ' -f2 "$work/png.times" | median)
  gz_cpu=$(cut -d' ' -f2 "$work/gz.times" | median)
  bmp_bytes=$(cat "$bmp"/*.bmp | wc -c)
  png_bytes=$(cat "$png"/*.png | wc -c)
  awk -v f="$form" -v v="$variant" -v m="$maps" -v p="$png_time" -v g="$gz_time" -v pc="$png_cpu" -v gc="$gz_cpu" \
    -v b="$bmp_bytes" -v n="$png_bytes" -v o="$opt_bytes" -v ot="$opt_time" -v l="$larger" 'BEGIN {
      cpu_ratio = gc > 0 ? pc / gc : 0
      printf "%-18s %-7s %4d %8.3fs %8.3fs %6.2f %8.3fs %8.3fs %6.2f %10d %9d %9d %8.1fs %7d\n", f, v, m, p / 1e9, g / 1e9, p / g, pc / 1e9, gc / 1e9, cpu_ratio, b, n, o, ot / 1e9, l }'
  rm -rf "$bmp" "$png" "$gz"
}

for form in "${forms[@]}"; do
  for variant in "${variants[@]}"; do
    form_command "$form" "$work/releases/$variant"
    bench_form "$form" "$variant" "${form_run[@]}"
  done
done
[ "$have_optipng" = 1 ] || echo "optipng is not installed or OPTIPNG=0: its columns are 0"
echo "targets: ratio (png run / gzip -6) at most 1; larger (our files larger than optipng -o2's) 0"
