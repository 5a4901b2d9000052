#!/usr/bin/env bash
# Static routes in the RIB with the real programs: the connected processes
# turn an interface address into the connected route that resolves a
# static route's next hop; the path is installed, withdrawn when the
# address goes (the backup of higher distance through a next hop that a
# route put in with `platformctl rib add` resolves comes in), and installed
# again when the address returns. A next hop nothing covers stays out. A
# next hop that a static route through a next hop of the subnet covers is
# resolved through both routes down to the interface.
. "$(dirname "$0")/lib.sh"
start_platformd
for prog in sr_conn6 sr_conn4 sr_static6 sr_static4; do
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/$prog.err" &
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
for prog in sr_conn6 sr_conn4 sr_static6 sr_static4; do
  wait_for "$prog to be ready" ready $prog
done

T6=0x21000000
T4=0x11000000
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
R4=/cfg/gl/static/router/ord_d/default/address/ipv4/unicast/ord_c/default/route

ctl intf create Gi0 >/dev/null
ctl intf addr add Gi0 2001:db8:a::2/64 >/dev/null
ctl intf addr add Gi0 192.0.2.2/24 >/dev/null
ctl intf state Gi0 up >/dev/null
ctl rib add $T6 2001:db8:b::/64 ospf dev 0x77 distance 110 >/dev/null
ctl rib add $T4 198.51.100.0/24 ospf dev 0x77 distance 110 >/dev/null
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:a::1 distance=1
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:b::1 distance=5
set $R6/2001:db8:2::/48/,/nexthop//2001:db8:c::1
set $R4/10.1.0.0/16/,/nexthop//192.0.2.1 distance=1
set $R4/10.1.0.0/16/,/nexthop//198.51.100.1 distance=5
set $R4/10.2.0.0/16/,/nexthop//203.0.113.1
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the batch is committed" grep -q "committed 6 item(s)" "$SR_RUNDIR/batch.out"

# static_via TABLE PREFIX: "<next hop> <distance>" of the static paths of the route.
static_via() {
  ctl rib "$1" "$2" | awk '$2 == "static" { print $8, $4 }' | tr '\n' ' '
}
is() {  # is TABLE PREFIX EXPECTED: waits until the route's static paths are EXPECTED
  wait_for "$2 in $1 to read '$3'" bash -c "[ \"\$(SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $1 $2 |
    awk '\$2 == \"static\" { print \$8, \$4 }' | tr '\n' ' ')\" = '$3' ]"
}

check "IPv6: the path through the interface's subnet is installed" is $T6 2001:db8:1::/48 "2001:db8:a::1 1 "
check "IPv4: the path through the interface's subnet is installed" is $T4 10.1.0.0/16 "192.0.2.1 1 "
check "IPv6: a next hop nothing covers stays out" test -z "$(static_via $T6 2001:db8:2::/48)"
check "IPv4: a next hop nothing covers stays out" test -z "$(static_via $T4 10.2.0.0/16)"

ctl intf addr del Gi0 2001:db8:a::2/64 >/dev/null
ctl intf addr del Gi0 192.0.2.2/24 >/dev/null
check "IPv6: the address gone, the backup is installed" is $T6 2001:db8:1::/48 "2001:db8:b::1 5 "
check "IPv4: the address gone, the backup is installed" is $T4 10.1.0.0/16 "198.51.100.1 5 "

ctl intf addr add Gi0 2001:db8:a::2/64 >/dev/null
ctl intf addr add Gi0 192.0.2.2/24 >/dev/null
check "IPv6: the address back, the better path is installed again" is $T6 2001:db8:1::/48 "2001:db8:a::1 1 "
check "IPv4: the address back, the better path is installed again" is $T4 10.1.0.0/16 "192.0.2.1 1 "

ctl rib add $T6 2001:db8:c::/64 connected dev 0x78 >/dev/null
ctl rib add $T4 203.0.113.0/24 connected dev 0x78 >/dev/null
check "IPv6: a route put in covers the waiting next hop" is $T6 2001:db8:2::/48 "2001:db8:c::1 1 "
check "IPv4: a route put in covers the waiting next hop" is $T4 10.2.0.0/16 "203.0.113.1 1 "

# Recursive next hops: 2001:db8:50::1 lies in a static route whose next hop
# lies in Gi0's subnet. The RIB resolves it down to Gi0, so a route through
# it that names Gi0 is installed through Gi0; it goes when the route in the
# middle goes, and comes back with it.
GI0=$(ctl intf show Gi0 | awk 'NR == 1 { print $2 }')
cat >"$SR_RUNDIR/recursive" <<BATCH
set $R6/2001:db8:50::/48/,/nexthop//2001:db8:a::9
set $R6/2001:db8:60::/48/,/nexthop/Gi0/2001:db8:50::1
set $R4/10.50.0.0/16/,/nexthop//192.0.2.9
set $R4/10.60.0.0/16/,/nexthop/Gi0/10.50.0.1
BATCH
ctl commit "$SR_RUNDIR/recursive" >"$SR_RUNDIR/recursive.out" 2>&1
check "the recursive routes are committed" grep -q "committed 4 item(s)" "$SR_RUNDIR/recursive.out"
via_dev() {  # via_dev TABLE PREFIX EXPECTED: waits until the route's static paths read "<next hop> <dev> "
  wait_for "$2 in $1 to go via '$3'" bash -c "[ \"\$(SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $1 $2 |
    awk '\$2 == \"static\" { print \$8, \$10 }' | tr '\n' ' ')\" = '$3' ]"
}
check "IPv6: a route two routes above the interface is installed through it" \
  via_dev $T6 2001:db8:60::/48 "2001:db8:50::1 $GI0 "
check "IPv4: a route two routes above the interface is installed through it" \
  via_dev $T4 10.60.0.0/16 "10.50.0.1 $GI0 "
printf '%s\n' "delete $R6/2001:db8:50::/48/,/nexthop//2001:db8:a::9" "delete $R4/10.50.0.0/16/,/nexthop//192.0.2.9" |
  ctl commit - >/dev/null
check "IPv6: the route in the middle gone, it is withdrawn" via_dev $T6 2001:db8:60::/48 ""
check "IPv4: the route in the middle gone, it is withdrawn" via_dev $T4 10.60.0.0/16 ""
printf '%s\n' "set $R6/2001:db8:50::/48/,/nexthop//2001:db8:a::9" "set $R4/10.50.0.0/16/,/nexthop//192.0.2.9" |
  ctl commit - >/dev/null
check "IPv6: back with it" via_dev $T6 2001:db8:60::/48 "2001:db8:50::1 $GI0 "
check "IPv4: back with it" via_dev $T4 10.60.0.0/16 "10.50.0.1 $GI0 "
finish
