# Shared by the benchmark scripts (sourced): timing one command and taking
# medians. times_of keeps GNU time's report in "$work/cpu", so the script
# sets `work` to its temporary folder first.

# Wall-clock and processor time of one command, in nanoseconds: one line
# "WALL CPU" (CPU = user + system, from GNU time when it is installed, else 0).
times_of() {
  local start end cpu=0
  start=$(date +%s%N)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" >/dev/null 2>&1
    # %.0f: mawk's %d stops at 2^31 - 1, 2.1 s in nanoseconds.
    cpu=$(awk '{ printf "%.0f", ($1 + $2) * 1e9 }' "$work/cpu")
  else
    "$@" >/dev/null 2>&1
  fi
  end=$(date +%s%N)
  echo "$((end - start)) $cpu"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
