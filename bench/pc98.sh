#!/usr/bin/env bash
# Times a full karsvik run on the sample PC-98 release (31 maps of 2048 x
# 2048 pixels at 4 bits from one floppy image) against writing the same 31
# files' bytes with cat, and prints the ratio (target: at most 1.5).
#
#   bench/pc98.sh [BUILD_DIR]      (default build/; needs karsvik and
#                                   make_pc98_sample built, and hyperfine)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
karsvik="$build/karsvik"
generator="$build/make_pc98_sample"
for tool in "$karsvik" "$generator"; do
  [ -x "$tool" ] || { echo "missing $tool: build the karsvik and make_pc98_sample targets first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work/U2_Ultima.fdi"
out="$work/maps" copy="$work/copy"
mkdir -p "$out" "$copy"
(cd "$out" && "$karsvik" --overwrite -d "$work/U2_Ultima.fdi" >/dev/null)

hyperfine --style none --warmup 2 --runs "${RUNS:-10}" --export-csv "$work/times.csv" \
  -n karsvik "cd '$out' && '$karsvik' --overwrite -d '$work/U2_Ultima.fdi' >/dev/null" \
  -n cat "for f in '$out'/*.bmp; do cat \"\$f\" > '$copy'/\"\${f##*/}\"; done" >/dev/null
awk -F, '
  $1 == "karsvik" { k = $2 } $1 == "cat" { c = $2 }
  END { printf "%-8s %10s %10s %7s %7s\n%-8s %9.3fs %9.3fs %7.2f %7s\n",
               "program", "karsvik", "cat", "ratio", "target", "karsvik", k, c, k / c, "<= 1.5" }' "$work/times.csv"
