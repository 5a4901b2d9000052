#!/usr/bin/env bash
# A route process whose platform root lacks the data store's client library
# starts, finds the bind refused, serves no operational data and runs on.
. "$(dirname "$0")/lib.sh"
start_platformd

ps_field() {  # ps_field PROCESS COLUMN
  ctl ps | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 ~ ("(^|/)" p "$") { print $col[c] }'
}
field_is() {  # field_is PROCESS COLUMN VALUE
  test "$(ps_field "$1" "$2")" = "$3"
}
traced() {  # traced BUFFER ID: a record with that id
  ctl trace "$1" | grep -q "^[0-9]* $2\( \|\$\)"
}

# The same root, every library but the store's.
root=$SR_RUNDIR/root-without-store
mkdir -p "$root/pkg/lib"
for f in "$SR_ROOT"/pkg/lib/*; do
  [ "$(basename "$f")" = libkestore.so ] || ln -s "$f" "$root/pkg/lib/"
done

SR_ROOT=$root "$BIN/sr_conn6" 2>"$SR_RUNDIR/sr_conn6.err" &
pid=$!
PIDS+=($pid)
check "the process starts without the store's library" wait_for "sr_conn6 ready" field_is sr_conn6 READY yes
# 0x5 "DPX: Binding to Kestore"; 0x6 "DPX: Registering for events" follows
# only a bind that succeeded.
check "the provider's bind is attempted" traced connected/ipv6 0x5
check "and refused: nothing is registered" bash -c "! $BIN/platformctl trace connected/ipv6 | grep -q '^[0-9]* 0x6\$'"
check "no operational data is served" bash -c "! $BIN/platformctl oper /oper/connected/gl/ipv6/ list 2>/dev/null"
check "start-up went on to the event loop" traced connected/ipv6 0x1c
ctl role sr_conn6 2 >/dev/null
check "the process runs on" wait_for "role 2" field_is sr_conn6 ROLE 2
check "the loader did not complain" test ! -s "$SR_RUNDIR/sr_conn6.err"

# With the library in its root, the same program serves its data.
"$BIN/sr_local6" 2>>"$SR_RUNDIR/sr_local6.err" &
PIDS+=($!)
wait_for "sr_local6 ready" field_is sr_local6 READY yes
check "a process with the library serves its data" \
  wait_for "local root" bash -c "$BIN/platformctl oper /oper/local/gl/ipv6/ list >/dev/null 2>&1"
check "the first process is still there" kill -0 $pid
finish
