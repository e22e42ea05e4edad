#!/usr/bin/env bash
# Counts the instructions tolbern spends turning the sample Apple II disks
# into sectors (apple2::unpack_disk_image, under valgrind's callgrind) in
# each nibble form, for one build or two side by side: the forms as DOS 3.3
# writes them, and (made by NEW-BUILD's generator) with the other marks of
# a copy-protected original (make_apple2_sample --marks). A count does not
# depend on the machine's load, so the figure holds on a busy machine too.
# A build that cannot read the -marks forms stops early on them: there only
# the new build's count says something (what the reading by structure
# costs against the standard form above it).
#
#   bench/nibbles.sh [OLD-BUILD] NEW-BUILD
#
# Each run is tolbern --map 1: the player master disk is opened twice (the
# shapes, then the map), the galactic disk not at all.
set -euo pipefail

if (($# == 0 || $# > 2)); then
  echo "usage: bench/nibbles.sh [OLD-BUILD] NEW-BUILD" >&2
  exit 2
fi
builds=()
for build in "$@"; do
  builds+=("$(cd "$build" && pwd)")
done
new=${builds[${#builds[@]} - 1]}
for tool in tolbern make_apple2_sample; do
  [ -x "$new/$tool" ] || { echo "missing $new/$tool: build it first" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nibbles-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
for form in nib woz1 woz2; do
  mkdir -p "$work/$form" "$work/$form-marks"
  "$new/make_apple2_sample" "$work/$form" --form "$form" >/dev/null
  "$new/make_apple2_sample" "$work/$form-marks" --form "$form" --marks >/dev/null
done

# instructions BUILD DISK: the count inside unpack_disk_image.
instructions() {
  mkdir -p "$work/out"
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    --toggle-collect='apple2::unpack_disk_image*' \
    "$1/tolbern" --overwrite -o "$work/out" --map 1 -d1 "$2" -d2 "$2" >/dev/null 2>&1 || true
  sed -n 's/^totals: //p' "$work/callgrind.out"
}

printf '%-12s' form
for build in "${builds[@]}"; do printf ' %14s' "$(basename "$(dirname "$build")")/$(basename "$build")"; done
((${#builds[@]} == 2)) && printf ' %8s' change
printf '\n'
for form in nib woz1 woz2 nib-marks woz1-marks woz2-marks; do
  disk=$(ls "$work/$form"/U2Master.*)
  printf '%-12s' "$form"
  counts=()
  for build in "${builds[@]}"; do
    counts+=("$(instructions "$build" "$disk")")
    printf ' %14s' "${counts[${#counts[@]} - 1]}"
  done
  if ((${#builds[@]} == 2)); then
    awk -v a="${counts[0]}" -v b="${counts[1]}" 'BEGIN { printf " %+7.2f%%", a ? 100 * (b - a) / a : 0 }'
  fi
  printf '\n'
done
