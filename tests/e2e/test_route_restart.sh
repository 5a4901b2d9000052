#!/usr/bin/env bash
# Route processes and platformd started again, as an operator sees it in
# `platformctl rib`:
# - a route process killed (SIGKILL) and started again: its routes come back
#   and what changed while it was away is right once it has sent everything
#   again (the RIB keeps a dead client's routes until then, and sweeps what
#   it did not send again);
# - platformd stopped (SIGTERM) and started again under the running
#   processes: they connect again and send their routes; the operator's
#   definitions (VRFs, tables, interfaces, bindings) are defined again and
#   the RIB then holds what it held before.
. "$(dirname "$0")/lib.sh"

PD=
run_platformd() {
  "$BIN/platformd" >>"$SR_RUNDIR/platformd.out" 2>&1 &
  PD=$!
  PIDS+=($PD)
  wait_for "platformd" "$BIN/platformctl" get
}
declare -A PIDOF
run() {  # run PROGRAM: started by name, as an operator would
  PATH="$BIN:$PATH" "$1" 2>>"$SR_RUNDIR/$1.err" &
  PIDOF[$1]=$!
  PIDS+=($!)
}
ready() { ctl ps | grep -E "(^|/)$1 " | grep -q " ${PIDOF[$1]} yes  *yes  *yes "; }
# wait_long SECONDS WHAT CMD...: a RIB sweep waits for the process's first
# update complete, some 15 seconds after its last batch.
wait_long() {
  local n=$(($1 * 10)) what=$2; shift 2
  for _ in $(seq "$n"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "timed out waiting for $what" >&2
  return 1
}
# rib_is TABLE PROTOCOL EXPECTED: the protocol's lines of the table are these.
rib_of() { ctl rib "$1" | grep " $2 " | sort; }
rib_is() { test "$(rib_of "$1" "$2")" = "$3"; }
all_ribs() { local t; for t in 0x11000000 0x21000000 "$red4" "$red6"; do echo "== $t"; ctl rib "$t"; done; }
same_rib() { all_ribs | cmp -s - "$1"; }  # same_rib FILE: every table as the file holds it

run_platformd
for prog in sr_conn4 sr_local4 sr_conn6 sr_local6 sr_static6; do run $prog; done
for prog in sr_conn4 sr_local4 sr_conn6 sr_local6 sr_static6; do wait_for "$prog ready" ready $prog; done

# The operator's definitions, made again after platformd restarts.
define_all() {  # define_all FIRST SECOND: the interfaces are created in that order
  local -A h
  ctl vrf define red >/dev/null &&
    red4=$(ctl table define red default ipv4) && red6=$(ctl table define red default ipv6) &&
    h[$1]=$(ctl intf create "$1") && h[$2]=$(ctl intf create "$2") && gi0=${h[Gi0]} && gi1=${h[Gi1]} &&
    ctl intf-table bind "$gi1" "$red4" Gi1 && ctl intf-table bind "$gi1" "$red6" Gi1 &&
    ctl intf addr add Gi0 10.0.1.1/24 tag 10 && ctl intf addr add Gi0 10.0.9.1/24 tag 19 secondary &&
    ctl intf addr add Gi0 2001:db8:0:1::1/64 tag 11 &&
    ctl intf addr add Gi1 10.0.2.1/24 tag 20 && ctl intf addr add Gi1 2001:db8:0:2::1/64 tag 21 &&
    ctl intf state Gi0 up && ctl intf state Gi1 up
}
# A table of another VRF defined first, and not again after the restart.
ctl vrf define blue >/dev/null && ctl table define blue default ipv4 >/dev/null
check "interfaces in two tables are defined" define_all Gi0 Gi1
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
cat >"$SR_RUNDIR/routes" <<EOT
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:0:1::2
set $R6/2001:db8:2::/48/,/nexthop/Gi0
set $R6/2001:db8:3::/48/,/nexthop/Gi0/2001:db8:0:1::3
EOT
check "static routes are committed" bash -c "$BIN/platformctl commit '$SR_RUNDIR/routes' | grep -q 'committed 3 item'"
STATIC="2001:db8:1::/48 static distance 1 metric 1 via 2001:db8:0:1::2 dev - selected
2001:db8:2::/48 static distance 1 metric 1 via - dev $gi0 selected
2001:db8:3::/48 static distance 1 metric 1 via 2001:db8:0:1::3 dev $gi0 selected"
check "the static routes are in the RIB" wait_for "static routes" rib_is 0x21000000 static "$STATIC"
CONN4="10.0.1.0/24 connected distance 0 metric 0 via 10.0.1.1 dev $gi0 selected tag 10
10.0.9.0/24 connected distance 0 metric 0 via 10.0.9.1 dev $gi0 selected tag 19"
check "the connected routes are in the RIB" wait_for "connected routes" rib_is 0x11000000 connected "$CONN4"

# --- sr_static6 killed: a route deleted meanwhile is swept, the others stay ---
kill -KILL "${PIDOF[sr_static6]}"
wait "${PIDOF[sr_static6]}" 2>/dev/null
check "a dead client's routes stay in the RIB" rib_is 0x21000000 static "$STATIC"
echo "delete $R6/2001:db8:2::/48/,/nexthop/Gi0" >"$SR_RUNDIR/delete"
check "its routes cannot be changed while sr_static6 is away" \
  bash -c "$BIN/platformctl commit '$SR_RUNDIR/delete' 2>&1 | grep -q 'sr_static6 is not running'"
run sr_static6
wait_for "sr_static6 ready" ready sr_static6
check "sr_static6 started again: its routes come back" wait_long 40 "static routes" rib_is 0x21000000 static "$STATIC"
check "a route is deleted once sr_static6 is back" \
  wait_for "sr_static6 to check it" bash -c "$BIN/platformctl commit '$SR_RUNDIR/delete' | grep -q 'committed 1 item'"
STATIC2=$(grep -v 2001:db8:2:: <<<"$STATIC")
check "and goes from the RIB" wait_long 40 "static delete" rib_is 0x21000000 static "$STATIC2"
check "nothing of sr_static6 is stale in the RIB" \
  bash -c "! $BIN/platformctl rib summary | grep -q '^0x21000000 .*static 3'"

# --- sr_conn4 killed: an address removed and one added meanwhile ---
kill -KILL "${PIDOF[sr_conn4]}"
wait "${PIDOF[sr_conn4]}" 2>/dev/null
ctl intf addr del Gi0 10.0.9.1/24
ctl intf addr add Gi0 10.0.5.1/24 tag 15 secondary
check "the dead sr_conn4's routes stay in the RIB" rib_is 0x11000000 connected "$CONN4"
run sr_conn4
wait_for "sr_conn4 ready" ready sr_conn4
CONN4B="10.0.1.0/24 connected distance 0 metric 0 via 10.0.1.1 dev $gi0 selected tag 10
10.0.5.0/24 connected distance 0 metric 0 via 10.0.5.1 dev $gi0 selected tag 15"
check "sr_conn4 started again: the new address is a route, the removed one is swept" \
  wait_long 40 "connected sweep" rib_is 0x11000000 connected "$CONN4B"
check "sr_conn4 started again: the route of the other table is back" \
  rib_is "$red4" connected "10.0.2.0/24 connected distance 0 metric 0 via 10.0.2.1 dev $gi1 selected tag 20"
# Back to the addresses define_all makes, for the restart below.
ctl intf addr del Gi0 10.0.5.1/24
ctl intf addr add Gi0 10.0.9.1/24 tag 19 secondary
check "sr_conn4 follows changes as before" wait_for "conn4" rib_is 0x11000000 connected "$CONN4"

# --- platformd stopped and started again under the running processes ---
# Gi2 is not defined again after the restart.
gi2=$(ctl intf create Gi2) && ctl intf addr add Gi2 10.0.7.1/24 tag 70 && ctl intf state Gi2 up
has_gi2() { ctl rib 0x11000000 | grep -q "^10.0.7.0/24 connected .* dev $gi2 "; }
check "a third interface's route is in the RIB" wait_for "Gi2" has_gi2
all_ribs >"$SR_RUNDIR/rib.before"
IDS="$red4 $red6 $gi0 $gi1"
ctl config >"$SR_RUNDIR/config.before"
kill -TERM "$PD"
wait "$PD" 2>/dev/null
for prog in sr_conn4 sr_local4 sr_conn6 sr_local6 sr_static6; do
  check "$prog outlives platformd" kill -0 "${PIDOF[$prog]}"
done
run_platformd
for prog in sr_conn4 sr_local4 sr_conn6 sr_local6 sr_static6; do
  check "$prog connects again" wait_for "$prog ready again" ready $prog
done
check "the committed configuration is loaded again" \
  wait_for "config" bash -c "$BIN/platformctl config | cmp -s - '$SR_RUNDIR/config.before'"
# The processes send again what they hold: without any definition made
# again, the RIB holds the routes of before.
check "the processes send their routes again by themselves" wait_for "routes again" same_rib "$SR_RUNDIR/rib.before"
check "the interface manager starts empty" test -z "$(ctl intf show)"

# The operator defines everything again, in another order and without the
# blue table: each table and interface gets its id and handle back, and the
# RIB is as before.
check "the definitions are made again" define_all Gi1 Gi0
check "the ids and handles are those of before" test "$red4 $red6 $gi0 $gi1" = "$IDS"
check "the RIB holds what it held before" wait_for "rib as before" same_rib "$SR_RUNDIR/rib.before"
sleep 16  # the processes' first update complete to the new RIB, and its sweep
check "and still after the processes' update complete" same_rib "$SR_RUNDIR/rib.before"

# An interface not defined again keeps its routes: created and deleted, it
# takes them with it.
check "an interface not defined again keeps its routes" has_gi2
ctl intf create Gi2 >/dev/null && ctl intf delete Gi2
check "created and deleted, it takes them with it" wait_for "Gi2 gone" bash -c "! $BIN/platformctl rib 0x11000000 | grep -q 10.0.7."

# Changes reach the processes as before.
ctl intf state Gi1 down
check "an interface going down after the restart withdraws its routes" \
  wait_for "Gi1 down" rib_is "$red6" connected ""

# The store replayed the configuration to sr_static6 when platformd came
# back: its two routes still count once each against the maximum.
printf 'set /cfg/gl/static/router/max/ipv6 maximum=3\nset %s/2001:db8:4::/48/,/nexthop//2001:db8:0:1::4\n' "$R6" \
  >"$SR_RUNDIR/more"
check "after the restart a third route fits a maximum of three" \
  bash -c "$BIN/platformctl commit '$SR_RUNDIR/more' | grep -q 'committed 2 item'"
finish
