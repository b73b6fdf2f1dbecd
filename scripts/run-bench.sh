#!/usr/bin/env bash
# Runs every benchmark program of a bench build, one after the other. Each program prints
# its paired ratios (project time over reference time) at its end; a program whose outputs
# differed from its reference's fails, and so does this script, after running the rest.
set -uo pipefail
build_dir=${1:-build/bench}
found=0
failed=()
for prog in "$build_dir"/bench/*_bench; do
  [ -x "$prog" ] || continue
  found=1
  echo "== $(basename "$prog")"
  "$prog" || failed+=("$(basename "$prog")")
done
[ $found -eq 1 ] || echo "no benchmarks built yet"
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
