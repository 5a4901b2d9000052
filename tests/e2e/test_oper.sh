#!/usr/bin/env bash
# Route processes started as launchers start them serve their operational
# data through the store: platformctl reads the root and the fixed lists, a
# table list needs a defined table, and the cleanup notification with value
# 1 takes the data away before the process exits.
. "$(dirname "$0")/lib.sh"
start_platformd

ps_field() {  # ps_field PROCESS COLUMN
  ctl ps | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 ~ ("(^|/)" p "$") { print $col[c] }'
}
names() {  # names PATH: the names a list of PATH gives, one per line
  ctl oper "$1" list | awk '{ print $1 }'
}
lines() { printf '%s\n' "$@"; }
served() { ctl oper "$1" list >/dev/null 2>&1; }

declare -A ROOTS=([sr_conn6]=/oper/connected/gl/ipv6/ [sr_local6]=/oper/local/gl/ipv6/
                  [sr_conn4]=/oper/connected/gl/ipv4/ [sr_local4]=/oper/local/gl/ipv4/)
declare -A PIDOF
for prog in sr_conn6 sr_local6 sr_conn4; do
  "$BIN/$prog" 2>>"$SR_RUNDIR/$prog.err" &
  PIDOF[$prog]=$!
  PIDS+=($!)
done
for prog in sr_conn6 sr_local6 sr_conn4; do
  wait_for "$prog to be ready" test "$(ps_field $prog READY)" = yes
done

root=${ROOTS[sr_conn6]}
check "the root lists its five components in order" \
  test "$(names $root)" = "$(lines ifdb/ table/ otdb/ tedb/ sr_policy/)"
check "the root names are directories" \
  test "$(ctl oper $root list | awk '{ print $2, $3 }' | sort -u)" = "kind -3"
check "a VRF serves its main table only" test "$(names ${root}ifdb/default/)" = "default/"
check "the same under vrf/ and fridb/" \
  test "$(names ${root}vrf/red/)$(names ${root}fridb/blue/)" = "default/default/"
check "two address families, as keys" \
  test "$(ctl oper ${root}ifdb/default/default/ list)" = "$(lines '0x1/ kind 1 size 0' '0x2/ kind 1 size 0')"
check "two sub-families, as keys" \
  test "$(names ${root}vrf/default/default/0x2/ | wc -l)" = 2
check "below the sub-family, the four kinds of table data" \
  test "$(names ${root}vrf/default/default/2/1/)" = "$(lines bfd/ topology/ nhdb/ colocation/)"
check "a defined table lists its next hops and routes" \
  test "$(names ${root}table/0x21000000/default)" = "$(lines nhdb/ topology/)"
ctl oper ${root}table/0x5/default list 2>"$SR_RUNDIR/undefined.err"
status=$?
check "an undefined table id is refused" test $status -ne 0
check "with the table lookup's code (index 46)" grep -q "(0x4375dc00)" "$SR_RUNDIR/undefined.err"
# A failed read prints nothing either: the status tells the two apart.
tables=$(ctl oper ${root}table/ 2>"$SR_RUNDIR/tables.err")
status=$?
check "the tables datalist is answered" test $status -eq 0
check "the tables datalist names each defined table by its id" grep -q "^0x21000000 kind 7 " <<<"$tables"

check "the local process serves its own root" \
  test "$(names ${ROOTS[sr_local6]})" = "$(lines ifdb/ table/ otdb/ tedb/ sr_policy/)"
check "the IPv4 build serves the ipv4 root" \
  test "$(names ${ROOTS[sr_conn4]})" = "$(lines ifdb/ table/ otdb/ tedb/ sr_policy/)"
check "an IPv4 table lists its next hops and routes" \
  test "$(names ${ROOTS[sr_conn4]}table/0x11000000/default)" = "$(lines nhdb/ topology/)"

# Cleanup 1 ends the registration (trace 104, 0x68) before the exit; cleanup
# 0 exits without it. Either way the path is no longer served after.
ctl cleanup sr_conn6 1 >/dev/null
wait "${PIDOF[sr_conn6]}"
check "cleanup 1 exits 0" test $? -eq 0
check "cleanup 1 unregisters the operational data" bash -c "$BIN/platformctl trace connected/ipv6 | grep -q ' 0x68\$'"
check "the connected root is no longer served" bash -c "! $BIN/platformctl oper $root list 2>/dev/null"
check "the other processes still serve theirs" served ${ROOTS[sr_local6]}

ctl cleanup sr_local6 0 >/dev/null
wait "${PIDOF[sr_local6]}"
check "cleanup 0 leaves the registration to the exit" \
  bash -c "! $BIN/platformctl trace local/ipv6 | grep -q ' 0x68\$'"
# Here the store ends the registration when it sees the connection close.
check "the local root is no longer served" \
  wait_for "local root gone" bash -c "! $BIN/platformctl oper ${ROOTS[sr_local6]} list 2>/dev/null"
finish
