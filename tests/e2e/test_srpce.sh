#!/usr/bin/env bash
# A static route through an SR policy, with the real programs: the policy
# brought up by SR path computation installs the route through its
# interface handle with its binding label; a new label reaches the RIB;
# down selects the backup; platformctl srpce lists the client and its
# registration; srshow6 shows the policy.
. "$(dirname "$0")/lib.sh"

start_platformd
PATH="$BIN:$PATH" sr_static6 2>>"$SR_RUNDIR/sr_static6.err" &
PIDS+=($!)
ready() { ctl ps | grep -E "^sr_static6 " | grep -q ' yes  *yes '; }
wait_for "sr_static6 to be ready" ready
connected_pce() { ctl srpce | grep -q '^client sr_static6\[[0-9]*\] instance ipv6_static proto 6 igp-eoc yes eod yes$'; }
check "the process connects to SR path computation and ends its replay" wait_for "the connection" connected_pce

T6=0x21000000
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
POL=p_c_10_ep_192.0.2.9
ctl rib add $T6 2001:db8:b::/64 connected dev 0x78 >/dev/null
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:a::1//$POL distance=1
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:b::1 distance=5
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the batch is committed" grep -q "committed 2 item(s)" "$SR_RUNDIR/batch.out"

is() {  # is EXPECTED: waits until the route's selected static path reads "<distance> <dev> [<binding label>]"
  wait_for "the route to read '$1'" bash -c "[ \"\$(SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $T6 2001:db8:1::/48 |
    awk '\$2 == \"static\" && / selected/ { print \$4, \$10, \$NF }')\" = '$1' ]"
}
registered() { ctl srpce | grep -q '^  reg color 10 endpoint 192.0.2.9$'; }

check "the process registers the policy by colour and end-point" wait_for "registration" registered
check "no policy yet: the backup is installed" is "5 - selected"
ctl srpce policy 10 192.0.2.9 up 0x3000 16001
check "the policy up: the route goes through it with its binding label" is "1 0x3000 16001"
check "srpce lists the policy" test "$(ctl srpce | grep '^policy')" = "policy - color 10 endpoint 192.0.2.9 up ifh 0x3000 label 16001"
ctl srpce policy 10 192.0.2.9 up 0x3000 16002
check "a new binding label reaches the RIB" is "1 0x3000 16002"
check "set says what changed" test "$(ctl srpce set 10,192.0.2.9 down)" = "1 policy(ies) changed"
check "the policy down: the backup is selected" is "5 - selected"
ctl srpce set 10,192.0.2.9 up >/dev/null
check "up again: the route is back" is "1 0x3000 16002"

shown=$("$BIN/srshow6" -H -c)
check "srshow6 -H -c shows the policy up with its label" grep -Eq "^$POL +Up +16002 " <<<"$shown"

before=$(ctl srpce | grep -c '^client')
ctl srpce restart
check "after a restart the process connects and registers again" wait_for "registration" registered
check "and the route is unchanged" is "1 0x3000 16002"
test "$before" = 1

check "a policy needs an address end-point" bash -c "! '$BIN/platformctl' srpce policy 10 nowhere up 1 2 2>/dev/null"
check "an unknown policy cannot be set" bash -c "! '$BIN/platformctl' srpce set 11,192.0.2.9 up 2>/dev/null"
check "names takes on or off" bash -c "! '$BIN/platformctl' srpce names maybe 2>/dev/null"
finish
