#!/usr/bin/env bash
# Runs the built tool on its embedded default, so a newcomer sees it work.
set -euo pipefail
build_dir=${1:-build/release}
tool="$build_dir/apps/qoltik/qoltik"
if [ ! -x "$tool" ]; then
  cat <<'MSG'
qoltik is not built yet. When it is, this demo will run:
  qoltik //localhost/ORCL <user> <password> archivelog locked tablespaces datafiles
against a small demo database and print one line per finding, for example whether the
database runs in ARCHIVELOG mode and whether a backup left any tablespace in backup mode.
MSG
  exit 0
fi
exec "$build_dir/apps/qoltik/run-demo.sh" "$tool"
