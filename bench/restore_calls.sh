#!/usr/bin/env bash
# Counts the system calls of whole restores beside tar's, on restore_driver_bench's own trees,
# thread model 0, nothing timed: per file (20,000 files of 4 KiB in 100 folders; 20,000 files
# over 224 nested folders), per folder with its file (20,000 folders with ACLs and an
# attribute), per other name of a hard-link group (6,667 groups of 2 to 4 names over 100
# folders, and 1,667 groups over 1,667 folders, each name in another folder, told against the
# same files under their first names alone), and per symbolic link or pipe of a user's package
# tree restored by root into a folder of hers (100 packages: 601 folders, 3,300 files, 5,000
# links and 200 pipes, told against the same tree without them; root only). Each count is of one restore by
# each side, checked against the source tree, by the kernel's syscall-entry tracepoint where
# the process may open it (root, or CAP_PERFMON, and the tracing folder mounted), else by
# strace (which must be installed). Builds the Release benchmark into the build folder given
# (build/bench by default) first. Run from the repository's top folder:
#   bench/restore_calls.sh
set -euo pipefail
build_dir=${1:-build/bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --target restore_driver_bench >/dev/null
QK_BENCH_STRACE=1 QK_BENCH_CALLS_ONLY=1 "$build_dir/bench/restore_driver_bench" \
  --benchmark_filter='BM_RestoreDriver/[1-468]/0/' --benchmark_counters_tabular=true
