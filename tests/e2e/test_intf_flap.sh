#!/usr/bin/env bash
# An IPv6 interface that went down and up keeps its addresses in the
# connected and local processes: a table it is bound to afterwards gets its
# connected and local routes (a multicast table, which the processes fill
# from the addresses they hold, and a unicast table of another VRF, to which
# the addresses move), and unbinding takes them away again. A tag change of
# the address makes the routes again with the new tag.
. "$(dirname "$0")/lib.sh"
start_platformd
for prog in sr_conn6 sr_local6; do
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/processes.log" &
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
for prog in sr_conn6 sr_local6; do wait_for "$prog ready" ready $prog; done

# rib_is TABLE EXPECTED: waits until the RIB's table reads exactly EXPECTED.
rib_is() { wait_for "table $1" sh -c "[ \"\$('$BIN/platformctl' rib $1)\" = \"$2\" ]" || { ctl rib "$1"; return 1; }; }

ctl vrf define red >/dev/null
RED6=$(ctl table define red default ipv6)
MCAST6=$(ctl table define default default ipv6 multicast)
IFH=$(ctl intf create Gi0/0/0/0)
ctl intf addr add Gi0/0/0/0 2001:db8:1::1/64 tag 5
ctl intf state Gi0/0/0/0 up
ROUTES='2001:db8:1::/64 connected distance 0 metric 0 via 2001:db8:1::1 dev 0x100 selected tag 5
2001:db8:1::1/128 local distance 0 metric 0 via - dev 0x100 selected tag 5'
check "connected and local routes in the default table" rib_is 0x21000000 "$ROUTES"

ctl intf state Gi0/0/0/0 down
check "down: the routes are withdrawn" rib_is 0x21000000 ""
ctl intf state Gi0/0/0/0 up
check "up: the routes return" rib_is 0x21000000 "$ROUTES"

ctl intf-table bind "$IFH" "$MCAST6" Gi0/0/0/0
check "bound after the flap: the routes are in the multicast table" rib_is "$MCAST6" "$ROUTES"
check "and still in the default table" rib_is 0x21000000 "$ROUTES"
ctl intf-table unbind "$IFH" "$MCAST6"
check "unbound: the multicast table is empty" rib_is "$MCAST6" ""

ctl intf-table bind "$IFH" "$RED6" Gi0/0/0/0
check "bound to VRF red: the routes are in its table" rib_is "$RED6" "$ROUTES"
check "and no longer in the default table" rib_is 0x21000000 ""

ctl intf-table unbind "$IFH" "$RED6"
check "unbound: the second table is empty" rib_is "$RED6" ""
check "and the routes are back in the default table" rib_is 0x21000000 "$ROUTES"

ctl intf addr add Gi0/0/0/0 2001:db8:1::1/64 tag 9
check "a new tag of the address makes the routes again with it" rib_is 0x21000000 "${ROUTES//tag 5/tag 9}"
finish
