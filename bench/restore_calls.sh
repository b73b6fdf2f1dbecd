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
# strace (which must be installed). Then, as root, who mounts them, the count per folder with
# its file again on the drives users restore to, where each call is a round trip to the file
# system's program: bindfs mapping root to nobody (--map=0/65534:@0/@65534), bindfs showing
# every entry open to all (--perms=a+rwX) and an NTFS image through ntfs-3g, each mounted over
# a folder of its own given to the bench as its temporary folder (the whole run there: tree,
# save set and both restores); a drive the bench did not write on is an error, and every mount
# is undone on the way out. Builds the Release benchmark into the build folder given
# (build/bench by default) first. Run from the repository's top folder:
#   bench/restore_calls.sh
set -euo pipefail
build_dir=${1:-build/bench}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQK_BUILD_TESTS=OFF -DQK_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" --target restore_driver_bench >/dev/null
QK_BENCH_STRACE=1 QK_BENCH_CALLS_ONLY=1 "$build_dir/bench/restore_driver_bench" \
  --benchmark_filter='BM_RestoreDriver/[1-468]/0/' --benchmark_counters_tabular=true

if [ "$(id -u)" -ne 0 ]; then
  echo "restore_calls: the drives are counted by root alone (this runs as uid $(id -u))" >&2
  exit 0
fi
drives=$(mktemp -d /var/tmp/qk-restore-calls-XXXXXX)
undo() {
  for point in "$drives"/*/mnt; do
    if mountpoint -q "$point"; then umount "$point" 2>/dev/null || umount -l "$point"; fi
  done
  rm -rf "$drives"
}
trap undo EXIT
for drive in bindfs-map bindfs-open ntfs-3g; do
  back=$drives/$drive/back
  point=$drives/$drive/mnt
  mkdir -p "$back" "$point"
  case $drive in
    bindfs-map) bindfs --map=0/65534:@0/@65534 "$back" "$point" ;;
    bindfs-open) bindfs --perms=a+rwX "$back" "$point" ;;
    ntfs-3g)
      truncate -s 4G "$drives/$drive/image"
      mkntfs -Q -F "$drives/$drive/image" >/dev/null
      ntfs-3g "$drives/$drive/image" "$point"
      ;;
  esac
  # The bench's folder made and removed there changes the drive's top folder.
  before=$(stat -c %y "$point")
  echo "== per folder with its file on $drive"
  TMPDIR=$point QK_BENCH_STRACE=1 QK_BENCH_CALLS_ONLY=1 "$build_dir/bench/restore_driver_bench" \
    --benchmark_filter='BM_RestoreDriver/2/0/' --benchmark_counters_tabular=true
  if [ "$(stat -c %y "$point")" = "$before" ]; then
    echo "restore_calls: the bench did not run on $drive (it found its temporary folder unfit)" >&2
    exit 1
  fi
done
