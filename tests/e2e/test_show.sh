#!/usr/bin/env bash
# The show programs read a route process's operational data and trace buffer
# through the store and its trace file only; every failure exits nonzero.
. "$(dirname "$0")/lib.sh"

# Without a store the bind fails, with its message and a failing status.
out=$(SR_RUNDIR="$SR_RUNDIR/nostore" "$BIN/srshow6" -F -A 2 -S 1 -V)
status=$?
check "a failed bind exits nonzero" test $status -ne 0
check "and says why" grep -q "^Static Show Process failed kestore_bind to /oper/connected/gl/ipv6/: " <<<"$out"
out=$(SR_RUNDIR="$SR_RUNDIR/nostore" "$BIN/srshow4" -G -V)
check "the IPv4 build names its own root" grep -q "failed kestore_bind to /oper/local/gl/ipv4/: " <<<"$out"

"$BIN/srshow6" -P 24 -V >/dev/null
status=$?
check "a bad prefix length exits nonzero" test $status -ne 0

start_platformd
for prog in sr_conn6 sr_conn4; do
  "$BIN/$prog" 2>>"$SR_RUNDIR/$prog.err" &
  PIDS+=($!)
done
ready() { ctl ps | awk -v p="$1" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  $1 ~ ("(^|/)" p "$") { print $col["READY"] }' | grep -q yes; }
wait_for "sr_conn6 to be ready" ready sr_conn6
wait_for "sr_conn4 to be ready" ready sr_conn4

out=$("$BIN/srshow6" -F -A 2 -S 1 -V)
status=$?
check "an empty topology is shown" grep -q "^No routes in this topology" <<<"$out"
check "and the program succeeds" test $status -eq 0
check "no command is reported" grep -qx "Command not specified" <<<"$("$BIN/srshow6" -F)"
out=$("$BIN/srshow6" -F -A 2 -S 3 -N)
check "both SAFIs run, unicast first" \
  test "$(grep -c 'No routes with nexthops in this topology' <<<"$out")" = 2 -a \
       "$(grep -n 'IPv6 Unicast:' <<<"$out" | cut -d: -f1)" -lt "$(grep -n 'IPv6 Multicast:' <<<"$out" | cut -d: -f1)"
check "the IPv4 build reads its own process" \
  grep -qE "^default +default +0x[0-9a-f]+ +IPv4 +Unicast" <<<"$("$BIN/srshow4" -F -A 1 -S 1 -W)"
out=$("$BIN/srshow6" -F -L)
check "the trace buffer is decoded" grep -q "MAIN: Entering event loop" <<<"$out"
# A record the decoder refuses is printed raw: its time, then its id.
check "every record of it is known" test -z "$(grep -E '^[A-Z][a-z]{2} [ 0-9]{2} [0-9:.]+ 0x[0-9a-f]+' <<<"$out")"
out=$("$BIN/srshow6" -H -L)
check "a buffer that does not exist is reported" grep -q "^Error calling tlog_show: " <<<"$out"

finish
