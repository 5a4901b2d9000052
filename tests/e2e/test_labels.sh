#!/usr/bin/env bash
# Local labels with the real programs: a route through explicit path "ep1"
# gets a label that platformctl labels lists active for its prefix; a
# restart of the label database keeps it; after platformd restarts the
# process asks for it again and gets it back.
. "$(dirname "$0")/lib.sh"

PD=
run_platformd() {
  "$BIN/platformd" >>"$SR_RUNDIR/platformd.out" 2>&1 &
  PD=$!
  PIDS+=($PD)
  wait_for "platformd" "$BIN/platformctl" get
}
run_platformd
PATH="$BIN:$PATH" sr_static6 2>>"$SR_RUNDIR/sr_static6.err" &
PIDS+=($!)
ready() { ctl ps | grep -E "^sr_static6 " | grep -q ' yes  *yes '; }
wait_for "sr_static6 to be ready" ready

T6=0x21000000
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
ctl rib add $T6 2001:db8:a::/64 connected dev 0x77 >/dev/null
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:a::1/ep1 distance=1
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the batch is committed" grep -q "committed 1 item(s)" "$SR_RUNDIR/batch.out"

labelled() {  # labelled: the one label is sr_static6's, active, for the route
  ctl labels | grep -Eq "^[0-9]+ sr_static6\[[0-9]+\] active 0x21000000 2001:db8:1::/48 default$"
}
label() { ctl labels | awk '{ print $1 }'; }
check "the route's label is active at the label database" wait_for "the label" labelled
first=$(label)
check "it is the first of the range" test "$first" = 24000

ctl labels restart
check "after a label database restart the label is active again" wait_for "the label" labelled
check "and it is the same label" test "$(label)" = "$first"
check "nothing else is held" test "$(ctl labels | wc -l)" = 1

kill -KILL "$PD"
wait "$PD" 2>/dev/null
run_platformd
check "after platformd restarts the label is given back" wait_for "the label" labelled
check "the same label" test "$(label)" = "$first"

check "a range needs two numbers" bash -c "! '$BIN/platformctl' labels range 5 2>/dev/null"
check "a range below 16 is refused" bash -c "! '$BIN/platformctl' labels range 3 100 2>/dev/null"
finish
