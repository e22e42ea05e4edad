#!/usr/bin/env bash
# Times the WebAssembly module under Node against the native programs, run
# for run on the sample releases, taking turns RUNS times (default 7): the
# native program's wall-clock time, the module's own run time (entry point
# to exit, as tools/u2maps-node.mjs reports it with U2MAPS_NODE_TIMES=1)
# and Node's whole run (its start and the module's compiling included).
# Prints the medians in milliseconds and module / native. Target: at most
# 2.5.
#
#   bench/wasm.sh [NATIVE-BUILD [WEB-BUILD]]    (default build/ and build-web/)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "${1:-$source_dir/build}" && pwd)
web=$(cd "${2:-$source_dir/build-web}" && pwd)
runs=${RUNS:-7}
for tool in ostrune karsvik tolbern make_pc_sample make_pc98_sample make_apple2_sample; do
  [[ -x $native/$tool ]] || { echo "missing $native/$tool: build it first" >&2; exit 1; }
done
[[ -f $web/site/u2maps.wasm ]] || { echo "missing $web/site/u2maps.wasm: cmake --workflow --preset web" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wasm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pc" "$work/apple2" "$work/out"
"$native/make_pc_sample" "$work/pc" >/dev/null
"$native/make_pc98_sample" "$work/U2_Ultima.fdi" >/dev/null
"$native/make_apple2_sample" "$work/apple2" >/dev/null
disks=(-d1 "$work/apple2/U2Master.dsk" -d2 "$work/apple2/U2Galaxy.dsk")

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-24s %9s %9s %9s %7s\n' "run" "native" "module" "node" "ratio"
# bench NAME PROGRAM ARGUMENT...
bench() {
  local name=$1 program=$2
  shift 2
  local i start native_ms=() module_ms=() node_ms=()
  for ((i = 0; i < runs; ++i)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    start=$(now)
    (cd "$work/out" && "$native/$program" "$@" >/dev/null </dev/null)
    native_ms+=($((($(now) - start) / 1000000)))
    rm -rf "$work/out" && mkdir -p "$work/out"
    start=$(now)
    local times
    times=$(cd "$work/out" && U2MAPS_NODE_TIMES=1 node --single-threaded-gc "$source_dir/tools/u2maps-node.mjs" --module "$web/site/u2maps.wasm" \
      --dir "$work" "$program" "$@" 2>&1 >/dev/null </dev/null | sed -n 's/^u2maps-node: .* run \([0-9.]*\) ms$/\1/p')
    node_ms+=($((($(now) - start) / 1000000)))
    module_ms+=("${times%.*}")
  done
  local n m w
  n=$(printf '%s\n' "${native_ms[@]}" | median)
  m=$(printf '%s\n' "${module_ms[@]}" | median)
  w=$(printf '%s\n' "${node_ms[@]}" | median)
  printf '%-24s %9s %9s %9s %7s\n' "$name" "$n" "$m" "$w" "$(awk -v m="$m" -v n="$n" 'BEGIN { printf "%.2f", m / n }')"
}

bench "ostrune" ostrune "$work/pc"
bench "ostrune -f png" ostrune -f png "$work/pc"
bench "karsvik" karsvik -d "$work/U2_Ultima.fdi"
bench "karsvik -f png" karsvik -f png -d "$work/U2_Ultima.fdi"
bench "tolbern -B -B" tolbern -B -B "${disks[@]}"
bench "tolbern -B -B -f png" tolbern -B -B -f png "${disks[@]}"
bench "ostrune --atlas -f png" ostrune --atlas -f png "$work/pc"
