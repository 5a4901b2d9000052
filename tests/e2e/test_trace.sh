#!/usr/bin/env bash
# A route process's trace buffer read with platformctl while the process runs
# and after it has exited, without platformd.
. "$(dirname "$0")/lib.sh"
start_platformd

ps_field() {  # ps_field PROCESS COLUMN
  ctl ps | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 ~ ("(^|/)" p "$") { print $col[c] }'
}

"$BIN/sr_local4" 2>>"$SR_RUNDIR/sr_local4.err" &
pid=$!
PIDS+=($pid)
wait_for "sr_local4 to be ready" test "$(ps_field sr_local4 READY)" = yes
wait_for "the event loop record" bash -c "$BIN/platformctl trace local/ipv4 | grep -q '^[0-9]* 0x1c$'"
live=$(ctl trace local/ipv4)
check "beginning of start-up recorded" bash -c "grep -q '^[0-9]* 0x10000001a 0x1$' <<<'$live'"
check "entering the event loop recorded" bash -c "grep -q ' 0x1c$' <<<'$live'"
check "the buffer is a file of the trace folder" test -f "$SR_RUNDIR/trace/local%2Fipv4"

# Killed and started again, the process keeps the trace of the instance
# before it and goes on after its last record.
kill -KILL "$pid"
wait "$pid" 2>/dev/null
killed=$(ctl trace local/ipv4)
"$BIN/sr_local4" 2>>"$SR_RUNDIR/sr_local4.err" &
pid=$!
PIDS+=($pid)
loops() { test "$("$BIN/platformctl" trace local/ipv4 | grep -c ' 0x1c$')" -eq 2; }
wait_for "the second event loop record" loops
after=$(ctl trace local/ipv4)
n=$(wc -l <<<"$killed")
last=$(tail -n 1 <<<"$killed" | cut -d' ' -f1)
check "the killed instance's records are kept" test "$(head -n "$n" <<<"$after")" = "$killed"
check "the new instance's records are numbered on from its last" \
  test "$(sed -n "$((n + 1))p" <<<"$after" | cut -d' ' -f1)" = "$((last + 1))"
check "the new instance's start-up is recorded after them" \
  bash -c "tail -n +$((n + 1)) <<<'$after' | grep -q ' 0x10000001a 0x1\$'"

ctl cleanup sr_local4 0 >/dev/null
wait "$pid"
for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
wait 2>/dev/null
PIDS=()
check "after the writer and platformd are gone the records remain" test "$(ctl trace local/ipv4 | head -n "$(wc -l <<<"$live")")" = "$live"
check "an unknown buffer is refused" bash -c "! $BIN/platformctl trace local/ipv5 2>/dev/null"
check "a name cannot leave the trace folder" bash -c "$BIN/platformctl trace ../platform.sock 2>&1 | grep -q 'no trace buffer'"
finish
