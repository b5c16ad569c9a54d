#!/bin/bash
# Runs every fuzz target of a fuzz build for SECONDS each, from its seeds in fuzz/corpus/<name>/.
# What a run learns goes to BUILD/corpus/<name>/, a finding (the input and the log) to
# BUILD/findings/<name>/; the tree is only read. Exits 1 when any target found something.
# usage: fuzz/run.sh BUILD SECONDS
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD SECONDS" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=$2
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
# A single input may take this long before it counts as a finding (a hang or a quadratic case).
input_seconds=10
found=0
ran=0
for program in "$build"/bin/*_fuzz; do
  [ -x "$program" ] || continue
  name=$(basename "$program" _fuzz)
  if [ ! -d "$seeds/$name" ]; then
    echo "$name: no seed corpus in $seeds/$name" >&2
    found=1
    continue
  fi
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  log="$findings/fuzz.log"
  echo "fuzzing $name for $seconds s"
  # Run in the findings folder: whatever a target leaves in its current folder stays in the build.
  if (cd "$findings" && "$program" -max_total_time="$seconds" -timeout="$input_seconds" \
        -artifact_prefix="$findings/" -print_final_stats=1 "$work" "$seeds/$name") >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units" "$log" | sed "s/^/  /"
  else
    echo "FINDING in $name: $log" >&2
    grep -E "ERROR|SUMMARY|fuzz finding|Test unit written" "$log" | head -10 >&2
    found=1
  fi
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "no fuzz targets in $build/bin" >&2
  exit 2
fi
exit $found
