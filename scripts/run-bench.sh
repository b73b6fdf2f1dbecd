#!/usr/bin/env bash
# Runs every benchmark program of a bench build, one after the other.
set -euo pipefail
build_dir=${1:-build/bench}
found=0
for prog in "$build_dir"/bench/*_bench; do
  [ -x "$prog" ] || continue
  found=1
  echo "== $(basename "$prog")"
  "$prog"
done
[ $found -eq 1 ] || echo "no benchmarks built yet"
