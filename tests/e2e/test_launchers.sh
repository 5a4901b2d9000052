#!/usr/bin/env bash
# The four launchers as real programs under platformd: registration,
# readiness, roles, the cleanup notification and a failed start-up.
. "$(dirname "$0")/lib.sh"
start_platformd

ps_field() {  # ps_field PROCESS COLUMN
  ctl ps | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 ~ ("(^|/)" p "$") { print $col[c] }'
}
process_gone() { ! kill -0 "$1" 2>/dev/null; }

for prog in sr_conn6 sr_local6 sr_conn4 sr_local4; do
  for value in 1 0; do
    "$BIN/$prog" 2>>"$SR_RUNDIR/$prog.err" &
    pid=$!
    PIDS+=($pid)
    wait_for "$prog to be ready" test "$(ps_field $prog READY)" = yes
    check "$prog registered" test "$(ps_field $prog REGISTERED)" = yes
    check "$prog active" test "$(ps_field $prog ROLE)" = 1
    ctl role $prog 2 >/dev/null
    wait_for "$prog standby" test "$(ps_field $prog ROLE)" = 2
    check "$prog follows role 2" test "$(ps_field $prog ROLE)" = 2
    ctl role $prog 1 >/dev/null
    check "$prog follows role 1" wait_for "role 1" test "$(ps_field $prog ROLE)" = 1
    ctl cleanup $prog $value >/dev/null
    wait "$pid"
    check "$prog cleanup $value exits 0" test $? -eq 0
  done
done

# A start-up made to fail before the process starts: SHUTDOWN with the
# code's text, and a nonzero exit.
ctl fail sysmgr ready once 0x4375C200 >/dev/null
"$BIN/sr_conn6" 2>"$SR_RUNDIR/fail.err"
status=$?
check "failed start-up exits nonzero" test $status -ne 0
check "failed start-up logs SHUTDOWN" grep -q "shutting down" "$SR_RUNDIR/fail.err"

check "an unknown process is refused" bash -c "! $BIN/platformctl role sr_conn6 1 2>/dev/null"
finish
