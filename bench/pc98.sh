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
# Columns: command, mean, stddev, median, user, system, min, max. The ratio of
# the fastest runs is shown too: on a busy machine it is the steadier figure.
awk -F, '
  $1 == "karsvik" { k = $2; kmin = $7 } $1 == "cat" { c = $2; cmin = $7 }
  END { printf "%-6s %9s %9s %6s   %s\n", "", "karsvik", "cat", "ratio", "target"
        printf "%-6s %8.3fs %8.3fs %6.2f   <= 1.5\n", "mean", k, c, k / c
        printf "%-6s %8.3fs %8.3fs %6.2f\n", "min", kmin, cmin, kmin / cmin }' "$work/times.csv"
