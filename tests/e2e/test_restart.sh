#!/usr/bin/env bash
# platformd killed and started again under running route processes: the
# processes stay, and within seconds the system manager, the registry and
# the store know them as before, and they learn the tables defined after.
. "$(dirname "$0")/lib.sh"

PD=
run_platformd() {
  "$BIN/platformd" >>"$SR_RUNDIR/platformd.out" 2>&1 &
  PD=$!
  PIDS+=($PD)
  wait_for "platformd" "$BIN/platformctl" get
}
ps_field() {  # ps_field PROCESS COLUMN
  ctl ps | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 ~ ("(^|/)" p "$") { print $col[c] }'
}
field_is() { test "$(ps_field "$1" "$2")" = "$3"; }
processes() { ctl ps | sort; }
running_config() { ctl config; }
# Each registry client on one line, without what a new connection changes
# (its connection number and the handles the registry gives out).
clients() {
  ctl registry clients | sed -E 's/ connection [0-9]+//; s/^  0x[0-9a-f]+ /  /' |
    awk '/^client/ { if (r) print r; r = $0; next } { r = r " |" $0 } END { if (r) print r }' | sort
}
# mentions BUFFER ID: how many records of the process's trace end with that table id.
mentions() { "$BIN/platformctl" trace "$1" | grep -c " $2\$"; }
# more_than BUFFER ID N: more than N of them.
more_than() { test "$(mentions "$1" "$2")" -gt "$3"; }
same() {  # same WHAT FILE: what is now is what the file holds
  test "$("$1")" = "$(cat "$2")"
}

run_platformd
LAUNCHERS=(sr_conn6 sr_local6 sr_conn4 sr_local4)
declare -A BUFFER=([sr_conn6]=connected/ipv6 [sr_local6]=local/ipv6 [sr_conn4]=connected/ipv4 [sr_local4]=local/ipv4)
declare -A PIDOF
for prog in "${LAUNCHERS[@]}"; do
  "$BIN/$prog" 2>>"$SR_RUNDIR/$prog.err" &
  PIDOF[$prog]=$!
  PIDS+=($!)
done
for prog in "${LAUNCHERS[@]}"; do
  wait_for "$prog ready" field_is $prog AVAILABLE yes
  wait_for "$prog registered with the registry" bash -c "$BIN/platformctl registry clients | grep -q '$prog\\[.* registrations 3\$'"
done

ctl vrf define red >/dev/null
red6=$(ctl table define red default ipv6)
red4=$(ctl table define red default ipv4)
ROUTE=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
cat >"$SR_RUNDIR/batch" <<EOT
set $ROUTE/2001:db8::/64/,/nexthop/Gi0_0_0_0/2001:db8::1 distance=5 path_tag=7
set /cfg/gl/static/router/max/ipv6 maximum=9
EOT
# The configuration's verifier (it connects again by itself too).
"$BIN/kestore_peer" verifier >"$SR_RUNDIR/verifier.out" 2>&1 &
PIDS+=($!)
wait_for "the verifier" grep -q '^ready$' "$SR_RUNDIR/verifier.out"
check "configuration is committed" \
  wait_for "sr_static6 to check it" bash -c "$BIN/platformctl commit '$SR_RUNDIR/batch' | grep -q 'committed 2 item'"
declare -A RED=([sr_conn6]=$red6 [sr_local6]=$red6 [sr_conn4]=$red4 [sr_local4]=$red4)
declare -A SEEN
for prog in "${LAUNCHERS[@]}"; do
  wait_for "$prog learns red" more_than ${BUFFER[$prog]} ${RED[$prog]} 0
  SEEN[$prog]=$(mentions ${BUFFER[$prog]} ${RED[$prog]})
done

processes >"$SR_RUNDIR/ps.before"
clients >"$SR_RUNDIR/clients.before"
ctl tables >"$SR_RUNDIR/tables.before"
ctl config >"$SR_RUNDIR/config.before"
check "the configuration is read back" test -s "$SR_RUNDIR/config.before"

kill -KILL "$PD"
wait "$PD" 2>/dev/null
for prog in "${LAUNCHERS[@]}"; do
  check "$prog outlives platformd" kill -0 ${PIDOF[$prog]}
done
run_platformd

check "the system manager knows every process as before" wait_for "ps" same processes "$SR_RUNDIR/ps.before"
check "every process is registered with the registry as before" wait_for "clients" same clients "$SR_RUNDIR/clients.before"

# The registry's definitions are the operator's, kept in platformd's memory:
# defined again, they get the same ids and reach every process anew.
ctl vrf define red >/dev/null
check "a table defined again gets its id (ipv6)" test "$(ctl table define red default ipv6)" = "$red6"
check "a table defined again gets its id (ipv4)" test "$(ctl table define red default ipv4)" = "$red4"
check "the registry's definitions are as before" test "$(ctl tables)" = "$(cat "$SR_RUNDIR/tables.before")"
for prog in "${LAUNCHERS[@]}"; do
  check "$prog hears of the table again" \
    wait_for "$prog hears of red" more_than ${BUFFER[$prog]} ${RED[$prog]} ${SEEN[$prog]}
done

# The store keeps the committed configuration in the run directory's state
# folder and loads it when it starts again.
check "the configuration is as before" wait_for "config" same running_config "$SR_RUNDIR/config.before"

check "operational data is served again" \
  wait_for "oper" bash -c "$BIN/platformctl oper /oper/local/gl/ipv4/ list >/dev/null 2>&1"
ctl role sr_conn6 2 >/dev/null
check "a role change reaches a process" wait_for "role 2" field_is sr_conn6 ROLE 2
check "a debug switch reaches a process" \
  bash -c "$BIN/platformctl debug sr_local6 main/events on && $BIN/platformctl debug sr_local6 | grep -q 'main/events on'"
ctl cleanup sr_local4 0 >/dev/null
wait ${PIDOF[sr_local4]}
check "the cleanup notification ends a process" test $? -eq 0
finish
