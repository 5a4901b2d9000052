#!/usr/bin/env bash
# A connected process under platformd learns the tables platformctl defines
# and drops them when they are deleted; the registry shows its registration.
. "$(dirname "$0")/lib.sh"
start_platformd

ps_field() {  # ps_field PROCESS COLUMN
  ctl ps | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 ~ ("(^|/)" p "$") { print $col[c] }'
}
traced() {  # traced BUFFER ID SLOT: a record with that id and first slot
  ctl trace "$1" | grep -q " $2 $3\$"
}

check "the default tables exist from the start" \
  bash -c "$BIN/platformctl tables | grep -q '^table 0x21000000 default default ipv6 unicast'"

"$BIN/sr_conn6" 2>>"$SR_RUNDIR/sr_conn6.err" &
PIDS+=($!)
wait_for "sr_conn6 to be ready" test "$(ps_field sr_conn6 READY)" = yes
wait_for "sr_conn6 to register" bash -c "$BIN/platformctl registry clients | grep -q 'sr_conn6.* registrations 3$'"
check "sr_conn6 registered tables and interface tables" \
  test "$(ctl registry clients | grep -c '^  0x[0-9a-f]* \(tables\|intf-tables\) name \* afi 0x2')" = 3
# Table created: trace 49 (0x100000031) with the id; deleted: 50 (0x100000032).
check "sr_conn6 knows its default table" wait_for "default table" traced connected/ipv6 0x100000031 0x21000000

ctl vrf define red >/dev/null
red6=$(ctl table define red default ipv6)
red4=$(ctl table define red default ipv4)
check "a table defined is learnt" wait_for "table $red6" traced connected/ipv6 0x100000031 "$red6"
ctl table delete red default ipv6
check "a table deleted is dropped" wait_for "table $red6 gone" traced connected/ipv6 0x100000032 "$red6"
check "a table of the other family is not learnt" bash -c "! $BIN/platformctl trace connected/ipv6 | grep -q ' $red4\$'"

client_line() { ctl registry clients | grep '^client .*sr_conn6\['; }
before=$(client_line)
ctl registry restart
registered_again() { local now; now=$(client_line) && [ "$now" != "$before" ] && grep -q ' registrations 3$' <<<"$now"; }
check "after a registry restart the process registers again on a new connection" \
  wait_for "registered again" registered_again
check "the process survives the restart" test "$(ps_field sr_conn6 READY)" = yes
check "definitions survive the restart" bash -c "$BIN/platformctl tables | grep -q '^table $red4 red default ipv4'"
check "a bad table definition is refused" bash -c "! $BIN/platformctl table define nosuch default ipv6 2>/dev/null"
finish
