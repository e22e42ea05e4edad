#!/usr/bin/env bash
# Times full tolbern runs on the sample Apple II release in its three colour
# forms (sharp, soft with -B, composite with -B -B) against writing the same
# bytes with cat, and prints the ratios.
#
#   bench/apple2.sh [BUILD_DIR]      (default build/; needs tolbern and
#                                     make_apple2_sample built, and hyperfine)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
tolbern="$build/tolbern"
generator="$build/make_apple2_sample"
for tool in "$tolbern" "$generator"; do
  [ -x "$tool" ] || { echo "missing $tool: build the tolbern and make_apple2_sample targets first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" "$work"
disks="-d1 $work/U2Master.dsk -d2 $work/U2Galaxy.dsk"

# Ratios of the mean times and of the fastest runs (less disturbed by other
# work on a shared machine).
printf '%-10s %10s %10s %7s %10s %10s %7s %7s\n' form tolbern cat ratio "min tolb" "min cat" ratio target
for form in sharp soft composite; do
  case $form in
    sharp) options="" target=1.5 ;;
    soft) options="-B" target=1.5 ;;
    composite) options="-B -B" target=2 ;;
  esac
  out="$work/$form" copy="$work/$form-cat"
  mkdir -p "$out" "$copy"
  (cd "$out" && "$tolbern" --overwrite $options $disks >/dev/null)
  hyperfine --style none --warmup 1 --runs 10 --export-csv "$work/$form.csv" \
    -n tolbern "cd '$out' && '$tolbern' --overwrite $options $disks >/dev/null" \
    -n cat "for f in '$out'/*.bmp; do cat \"\$f\" > '$copy'/\"\${f##*/}\"; done" >/dev/null 2>&1
  awk -F, -v form="$form" -v target="$target" '
    $1 == "tolbern" { t = $2; tm = $7 } $1 == "cat" { c = $2; cm = $7 }
    END { printf "%-10s %9.3fs %9.3fs %7.2f %9.3fs %9.3fs %7.2f %7s\n", form, t, c, t / c, tm, cm, tm / cm, "<= " target }' "$work/$form.csv"
  rm -rf "$out" "$copy"
done
