#!/usr/bin/env bash
# Times opening each release's atlas overview in headless Chromium (file://)
# until every thumbnail is decoded: ostrune with EGA and CGA tiles, karsvik
# and tolbern in its three colour forms (sharp, soft with -B, composite with
# -B -B), each with BMP and with PNG maps, on the sample release and its
# variants (VARIANTS and FORMS choose fewer: bench/releases.sh). Prints one
# line per form, variant and format: the median of RUNS openings (default 5)
# and the atlas folder's size. Target: at most 0.5 s each.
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

# variants, forms, make_releases, form_command
. "$here/releases.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/overview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_releases "$work/releases"

atlases=()
for form in "${forms[@]}"; do
  for variant in "${variants[@]}"; do
    form_command "$form" "$work/releases/$variant"
    for format in bmp png; do
      folder=$work/atlas/${form// /-}-$variant-$format
      "${form_run[@]}" --atlas --overwrite -f "$format" -o "$folder" >/dev/null </dev/null
      atlases+=("$(printf '%-18s %-7s %s %6s' "$form" "$variant" "$format" "$(du -sh "$folder" | cut -f1)")=$folder")
    done
  done
done
echo "form               variant fmt  size  overview opened, all thumbnails decoded ($runs runs)"
node "$here/overview.mjs" "$runs" "${atlases[@]}"
echo "target: at most 0.5 s each"
