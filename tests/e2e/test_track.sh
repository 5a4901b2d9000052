#!/usr/bin/env bash
# A static route that follows a tracked object, with the real programs: the
# object defined up installs it, set down selects the backup; a restart of
# object tracking leaves the route as it is and the process registers
# again; srshow6 shows the object; after platformd restarts, defining the
# object again brings the route back.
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
subnets() {
  ctl rib add $T6 2001:db8:a::/64 connected dev 0x77 >/dev/null
  ctl rib add $T6 2001:db8:b::/64 connected dev 0x78 >/dev/null
}
subnets
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:a::1 distance=1 object_name=t1
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:b::1 distance=5
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the batch is committed" grep -q "committed 2 item(s)" "$SR_RUNDIR/batch.out"

is() {  # is EXPECTED: waits until the route's static paths read "<next hop> <distance> "
  wait_for "the route to read '$1'" bash -c "[ \"\$(SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $T6 2001:db8:1::/48 |
    awk '\$2 == \"static\" { print \$8, \$4 }' | tr '\n' ' ')\" = '$1' ]"
}
registered() {  # registered HANDLE-NOT: sr_static6 follows t1 under a handle other than the one given
  ctl track clients | awk -v not="$1" '/^client sr_static6/ { h = $4 } /^  t1$/ && h != not { ok = 1 } END { exit !ok }'
}
handle() { ctl track clients | awk '/^client sr_static6/ { print $4 }'; }

check "t1 not defined: the backup is installed" is "2001:db8:b::1 5 "
check "the process registered t1" registered none
ctl track define t1 up >/dev/null
check "t1 defined up: the tracked path is installed" is "2001:db8:a::1 1 "
check "track lists the object with its client" test "$(ctl track)" = "t1 up clients 1"
check "track state says what changed" test "$(ctl track state down t1)" = "1 object(s) changed"
check "t1 down: the backup is selected" is "2001:db8:b::1 5 "
ctl track state up t1 >/dev/null
check "t1 up again: the tracked path is back" is "2001:db8:a::1 1 "

before=$(handle)
ctl track restart
check "after a restart of object tracking the process registered again" wait_for "registration" registered "$before"
check "and the route is unchanged" is "2001:db8:a::1 1 "

shown=$("$BIN/srshow6" -H -K)
check "srshow6 -H -K shows the object up" grep -Eq "^t1 +Up +default +2001:db8:1::/48" <<<"$shown"

kill -KILL "$PD"
wait "$PD" 2>/dev/null
run_platformd
subnets
check "after platformd restarts the process registers again" wait_for "registration" registered none
check "t1 unknown to the new platformd: the backup is installed" is "2001:db8:b::1 5 "
ctl track define t1 up >/dev/null
check "t1 defined again: the route is back" is "2001:db8:a::1 1 "

check "an unknown object cannot be set" bash -c "! '$BIN/platformctl' track state up nosuch 2>/dev/null"
check "a define needs a known state" bash -c "! '$BIN/platformctl' track define t2 sideways 2>/dev/null"
finish
