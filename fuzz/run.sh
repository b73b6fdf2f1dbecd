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

# Says what a target's run found, from its log: which kind of finding, the input it wrote and
# how to run that input again. A broken check is a property the target states that the code
# does not keep: a fault of the code, or a check that no longer says what the code promises
# (the seeds should then hold an input that shows the promise).
report_finding() {
  local name=$1 log=$2 kind unit
  unit=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
  if grep -q 'fuzz check failed' "$log"; then
    kind="a broken check (the code or the check is wrong): $(grep -m1 -o 'fuzz check failed: .*' "$log")"
  elif grep -q 'libFuzzer: timeout' "$log"; then
    kind="an input too slow: $(grep -m1 -o 'libFuzzer: timeout.*' "$log")"
  elif grep -q 'libFuzzer: out-of-memory' "$log"; then
    kind="an input that takes too much memory: $(grep -m1 -o 'libFuzzer: out-of-memory.*' "$log")"
  elif grep -qE 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$log"; then
    kind="a fault the sanitizers caught: $(grep -m1 -oE 'SUMMARY: .*|runtime error: .*' "$log")"
  else
    kind="a crash: $(grep -m1 -oE 'ERROR: libFuzzer: .*|SUMMARY: .*' "$log" || echo "see the log")"
  fi
  echo "fuzz: $name found $kind" >&2
  if [ -n "$unit" ]; then
    echo "fuzz:   input $unit; run it again: $build/fuzz/fuzz_$name $unit" >&2
    echo "fuzz:   once mended, keep it in fuzz/regressions/$name/ (the test build replays it)" >&2
  else
    echo "fuzz:   no input written; see $log" >&2
  fi
}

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
    report_finding "$name" "$build/fuzz/$name.log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: findings in ${failed[*]}; inputs under $build/fuzz/artifacts/" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} target(s) ran ${seconds}s each without a finding"
