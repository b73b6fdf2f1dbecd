#!/usr/bin/env bash
# Demo of qoltik on the stand-in Oracle client: builds the demo database (an ORCL instance in
# ARCHIVELOG mode whose USERS tablespace a backup left in backup mode) under the build folder,
# then runs the tool on it: first the reports as SYSDBA, then a plain logon without commands.
#
#   run-demo.sh <path-to-qoltik>       (from the repository root)
#
# The passwords are demo settings of this script; override them with QOLTIK_DEMO_SYS_PASSWORD
# and QOLTIK_DEMO_SCOTT_PASSWORD. The unlock command, which waits 30 seconds before it acts,
# is left out.
set -euo pipefail

tool=${1:?usage: run-demo.sh <path-to-qoltik>}
build_dir=$(cd "$(dirname "$tool")/../.." && pwd)
builder="$build_dir/src/oracle/client/qoltik-standin-db"
script=data/oracle-standin/demo.sql
sys_password=${QOLTIK_DEMO_SYS_PASSWORD:-demo-sys}
scott_password=${QOLTIK_DEMO_SCOTT_PASSWORD:-demo-tiger}

if [ ! -x "$builder" ]; then
    echo "run-demo.sh: $builder is not built" >&2
    exit 1
fi
if [ ! -f "$script" ]; then
    echo "run-demo.sh: run me from the repository root ($script not found)" >&2
    exit 1
fi

export QOLTIK_ORACLE_STANDIN="$build_dir/standin"
"$builder" --sysdba "SYS=$sys_password" --account "SCOTT=$scott_password" \
    "$QOLTIK_ORACLE_STANDIN/localhost" ORCL "$script" >/dev/null

run() {
    # Shows the command line with the password masked, then the tool's output and exit code.
    local shown=("$@")
    shown[2]='****'
    echo "\$ qoltik ${shown[*]}"
    local status=0
    "$tool" "$@" || status=$?
    echo "(exit code $status)"
    echo
}

echo "Demo database: $QOLTIK_ORACLE_STANDIN/localhost/ORCL.sqlite"
echo
run //localhost/ORCL sys "$sys_password" archivelog locked tablespaces datafiles
run //localhost/ORCL scott "$scott_password"

echo "To run it by hand (the README's \"Running qoltik by hand\" tells the demo's passwords):"
echo "  export QOLTIK_ORACLE_STANDIN=$QOLTIK_ORACLE_STANDIN"
echo "  $tool //localhost/ORCL sys <password> archivelog locked tablespaces datafiles"
