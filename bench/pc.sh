#!/usr/bin/env bash
# Times ostrune on the sample IBM PC release against cat writing the same 31
# files' bytes into the same kind of directory, and prints the ratio.
#
#   bench/pc.sh [BUILD-DIR]     (default: build; it must hold ostrune and make_pc_sample)
#
# Uses hyperfine when it is installed, else `date +%s%N` around each run.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
ostrune=$build/ostrune
make_sample=$build/make_pc_sample
for program in "$ostrune" "$make_sample"; do
    if [[ ! -x $program ]]; then
        echo "missing $program: build first (cmake --build ${1:-build} --target ostrune make_pc_sample)" >&2
        exit 1
    fi
done
runs=${RUNS:-20}

work=$(mktemp -d "${TMPDIR:-/tmp}/pc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game" "$work/maps" "$work/out-ostrune" "$work/out-cat"

"$make_sample" "$work/game"
# The 31 maps once, as the bytes for cat to copy.
(cd "$work/maps" && "$ostrune" "$work/game" >/dev/null)
count=$(find "$work/maps" -name '*.bmp' | wc -l)
bytes=$(cat "$work"/maps/*.bmp | wc -c)
echo "sample release: $count maps, $bytes bytes"

# Both commands write into a folder of $work, replacing the files of the
# previous run, so both meet the same file system in the same state.
ostrune_command="$ostrune --overwrite $work/game"
cat_script=$work/cat.sh
cat > "$cat_script" <<SCRIPT
for f in "$work"/maps/*.bmp; do cat "\$f" > "$work/out-cat/\${f##*/}"; done
SCRIPT
cat_command="bash $cat_script"
# For reference: the same bytes through one cat process into one file, the
# cost of the writing alone without 31 process starts.
one_cat_script=$work/one-cat.sh
cat > "$one_cat_script" <<SCRIPT
cat "$work"/maps/*.bmp > "$work/out-cat/all.bin"
SCRIPT
one_cat_command="bash $one_cat_script"

# Mean seconds of a command run in a folder.
mean_seconds() {
    local folder=$1 command=$2
    if command -v hyperfine >/dev/null 2>&1; then
        (cd "$folder" && hyperfine --style none --warmup 3 --runs "$runs" -N \
            --output null --export-csv "$work/result.csv" "$command" >/dev/null)
        awk -F, 'NR == 2 { print $2 }' "$work/result.csv"
    else
        local total=0 start end
        (cd "$folder" && $command >/dev/null)
        for ((i = 0; i < runs; ++i)); do
            start=$(date +%s%N)
            (cd "$folder" && $command >/dev/null)
            end=$(date +%s%N)
            total=$((total + end - start))
        done
        awk -v t="$total" -v n="$runs" 'BEGIN { print t / n / 1e9 }'
    fi
}

ostrune_time=$(mean_seconds "$work/out-ostrune" "$ostrune_command")
cat_time=$(mean_seconds "$work/out-cat" "$cat_command")
one_cat_time=$(mean_seconds "$work/out-cat" "$one_cat_command")
cmp -s "$work/maps/u2.Legends.bmp" "$work/out-ostrune/u2.Legends.bmp" || { echo "ostrune output differs" >&2; exit 1; }

awk -v o="$ostrune_time" -v c="$cat_time" -v one="$one_cat_time" 'BEGIN {
    printf "ostrune:                   %.1f ms\n", o * 1000
    printf "cat, one per file:         %.1f ms\n", c * 1000
    printf "cat, all into one file:    %.1f ms (reference)\n", one * 1000
    printf "ratio ostrune / cat:       %.2f (target: at most 1.5)\n", o / c
    printf "ratio ostrune / one cat:   %.2f\n", o / one
}'
