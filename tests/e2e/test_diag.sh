#!/usr/bin/env bash
# Debug options, counters and fault points of a running route process, as an
# operator reaches them with platformctl.
. "$(dirname "$0")/lib.sh"
start_platformd

"$BIN/sr_conn6" 2>"$SR_RUNDIR/conn6.err" &
pid=$!
PIDS+=($pid)
ERR=$SR_RUNDIR/conn6.err
OPT=/debug/connected/ipv6/main/events

role_is() { ctl ps | awk -v r="$1" '$1 ~ /(^|\/)sr_conn6$/ && $NF == r { found = 1 } END { exit !found }'; }
debug_lines() { grep -c "^debug $OPT: " "$ERR"; }

wait_for "sr_conn6 debug options" bash -c "$BIN/platformctl debug sr_conn6 | grep -q main/events"
check "31 debug options listed, all off" test "$(ctl debug sr_conn6 | grep -c ' off$')" -eq 31
check "the option by its full path" bash -c "$BIN/platformctl debug sr_conn6 | grep -qx '$OPT off'"

ctl role sr_conn6 2 >/dev/null
wait_for "role 2" role_is 2
check "no debug line while main/events is off" test "$(debug_lines)" -eq 0

check "switch main/events on" ctl debug sr_conn6 main/events on
check "listed as on" bash -c "$BIN/platformctl debug sr_conn6 | grep -qx '$OPT on'"
sleep 0.2  # the switch and the role reach the process on different sockets
ctl role sr_conn6 1 >/dev/null
check "debug line while on" wait_for "debug line" grep -q "^debug $OPT: MAIN: Received node role change" "$ERR"

check "switch it off by full path" ctl debug sr_conn6 $OPT off
sleep 0.2
before=$(debug_lines)
ctl role sr_conn6 2 >/dev/null
wait_for "role 2 again" role_is 2
ctl ps >/dev/null
check "no debug line once off again" test "$(debug_lines)" -eq "$before"
check "an unknown option is refused" bash -c "! $BIN/platformctl debug sr_conn6 main/nothing on 2>/dev/null"
check "on|off is required" bash -c "$BIN/platformctl debug sr_conn6 main/events maybe 2>/dev/null; test \$? -eq 2"

check "fault point armed by name" test "$(ctl fault sr_conn6 'Path Allocation Failure' 3 1)" = \
  "sr_conn6 point 2 armed count 3 mode 0x1"
check "fault point disarmed by index" test "$(ctl fault sr_conn6 2 off)" = "sr_conn6 point 2 off"
check "an unknown fault point is refused" bash -c "! $BIN/platformctl fault sr_conn6 25 1 1 2>/dev/null"
check "a count above 65535 is a usage error" bash -c "$BIN/platformctl fault sr_conn6 2 70000 1 2>/dev/null; test \$? -eq 2"

counters=$(ctl counters sr_conn6)
check "counters of the running process" grep -q "^sr_conn6 pid $pid running$" <<<"$counters"
check "the error counter group" grep -q "^  group 10 ip-static " <<<"$counters"
check "74 error counters by name" test "$(sed -n '/group 10/,$p' <<<"$counters" | grep -c '^    ')" -eq 74
check "counter 59 by name" grep -Eq '^    No TDB +[0-9]+$' <<<"$counters"

ctl cleanup sr_conn6 0 >/dev/null
wait "$pid"
check "counters after the process has gone" bash -c "$BIN/platformctl counters sr_conn6 | grep -q '^sr_conn6 pid $pid exited$'"
check "counters of an unknown process" bash -c "! $BIN/platformctl counters nobody 2>/dev/null"
finish
