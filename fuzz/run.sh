#!/usr/bin/env bash
# Builds the fuzz targets in a configured clang build folder and runs each (or the one named)
# for the given seconds. Each target starts from a copy of its seeds and saved crash inputs
# in <build>/fuzz/corpus/<target>, which keeps what a run finds for the next one; a crash or
# a broken check is written to <build>/fuzz/artifacts/<target>/ and ends that target's run.
# Exit status: 0 when every target ran its time without a finding.
# Usage: fuzz/run.sh <build folder> <seconds> <jobs> [target]
set -uo pipefail

build=$1 seconds=$2 jobs=$3 only=${4:-}
root=$(cd "$(dirname "$0")" && pwd)

targets=()
for src in "$root"/targets/*.cpp; do
  name=$(basename "$src" .cpp)
  if [ -z "$only" ] || [ "$only" = "$name" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no target named '$only' (see fuzz/targets/)" >&2
  exit 2
fi

cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" || exit 1

failed=()
for name in "${targets[@]}"; do
  corpus="$build/fuzz/corpus/$name" artifacts="$build/fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  for dir in "$root/corpus/$name" "$root/regressions/$name"; do
    [ -d "$dir" ] && cp -n "$dir"/* "$corpus"/ 2>/dev/null
  done
  echo "fuzz: $name for ${seconds}s (log $build/fuzz/$name.log)"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name found a fault:" >&2
    grep -E 'ERROR: |fuzz check failed|runtime error|SUMMARY|Test unit written' "$build/fuzz/$name.log" | head -8 >&2
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs under $build/fuzz/artifacts/" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} target(s) ran ${seconds}s each without a finding"
