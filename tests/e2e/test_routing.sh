#!/usr/bin/env bash
# The demo's routing story with the real programs: interfaces become
# connected and local routes, static routes reach the RIB through resolved
# next hops, a refused batch changes nothing, an interface flap withdraws and
# restores (with the backup taking over meanwhile), and the show programs
# print what an operator expects.
. "$(dirname "$0")/lib.sh"
SRC=$(cd "$(dirname "$0")/../.." && pwd)
start_platformd
for prog in sr_conn6 sr_local6 sr_static6 sr_conn4 sr_local4 sr_static4; do
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/processes.log" &  # named as an operator starts it
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
for prog in sr_conn6 sr_local6 sr_static6 sr_conn4 sr_local4 sr_static4; do wait_for "$prog ready" ready $prog; done

ctl vrf define blue >/dev/null
BLUE6=$(ctl table define blue default ipv6)
BLUE4=$(ctl table define blue default ipv4)
for i in 0 1 2; do ctl intf create Gi0/0/0/$i >/dev/null; done
ctl intf addr add Gi0/0/0/0 2001:db8:1::1/64
ctl intf addr add Gi0/0/0/0 192.0.2.1/24 tag 7
ctl intf addr add Gi0/0/0/1 2001:db8:2::1/64
ctl intf addr add Gi0/0/0/1 198.51.100.1/24
ctl intf addr add Gi0/0/0/2 2001:db8:3::1/64
ctl intf-table bind 0x101 "$BLUE6" Gi0/0/0/1
ctl intf-table bind 0x101 "$BLUE4" Gi0/0/0/1
for i in 0 1 2; do ctl intf state Gi0/0/0/$i up; done

# rib_is TABLE EXPECTED: waits until the RIB's table reads exactly EXPECTED.
rib_is() { wait_for "table $1" sh -c "[ \"\$('$BIN/platformctl' rib $1)\" = \"$2\" ]" || { ctl rib "$1"; return 1; }; }

CONNECTED6='2001:db8:1::/64 connected distance 0 metric 0 via 2001:db8:1::1 dev 0x100 selected
2001:db8:1::1/128 local distance 0 metric 0 via - dev 0x100 selected
2001:db8:3::/64 connected distance 0 metric 0 via 2001:db8:3::1 dev 0x102 selected
2001:db8:3::1/128 local distance 0 metric 0 via - dev 0x102 selected'
BLUE6_CONNECTED='2001:db8:2::/64 connected distance 0 metric 0 via 2001:db8:2::1 dev 0x101 selected
2001:db8:2::1/128 local distance 0 metric 0 via - dev 0x101 selected'
CONNECTED4='192.0.2.0/24 connected distance 0 metric 0 via 192.0.2.1 dev 0x100 selected tag 7
192.0.2.1/32 local distance 0 metric 0 via - dev 0x100 selected tag 7'
check "connected and local routes of the default VRF (IPv6)" rib_is 0x21000000 "$CONNECTED6"
check "connected and local routes of VRF blue (IPv6)" rib_is "$BLUE6" "$BLUE6_CONNECTED"
check "connected and local routes of VRF blue (IPv4)" rib_is "$BLUE4" '198.51.100.0/24 connected distance 0 metric 0 via 198.51.100.1 dev 0x101 selected
198.51.100.1/32 local distance 0 metric 0 via - dev 0x101 selected'
check "connected and local routes with the address's tag (IPv4)" rib_is 0x11000000 "$CONNECTED4"

check "the demo's batch is committed" sh -c "'$BIN/platformctl' commit '$SRC/scripts/demo-static.batch' | grep -qx 'committed 5 item(s)'"
STATIC6='2001:db8:100::/48 static distance 1 metric 1 via 2001:db8:1::2 dev - selected
2001:db8:200::/48 static distance 1 metric 1 via - dev 0x102 selected'
check "static routes: best distance only, and an interface route" rib_is 0x21000000 "$CONNECTED6
$STATIC6"
check "the cross-VRF route is in VRF blue" rib_is "$BLUE6" "$BLUE6_CONNECTED
2001:db8:300::/48 static distance 1 metric 1 via 2001:db8:1::2 dev - selected"
check "the IPv4 static route" rib_is 0x11000000 "$CONNECTED4
203.0.113.0/24 static distance 5 metric 1 via 192.0.2.2 dev - selected"

before=$(ctl rib summary; ctl config)
echo 'set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8:400::1/48/,/nexthop//2001:db8:1::2' >"$SR_RUNDIR/bad.batch"
echo 'set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8:500::/48/,/nexthop//2001:db8:1::2' >>"$SR_RUNDIR/bad.batch"
out=$(ctl commit "$SR_RUNDIR/bad.batch" 2>&1)
check "a route with host bits set is refused with its reason" grep -q 'item 1 (.*2001:db8:400::1/48.*) refused: Inconsistent address and mask: Destination network address may not have host bits set' <<<"$out"
check "and nothing of its batch is applied" test "$before" = "$(ctl rib summary; ctl config)"

# The show programs (times masked).
mask() { sed -E 's/[A-Z][a-z]{2} [ 0-9][0-9] [0-9:.]+/<time>/g'; }
out=$("$BIN/srshow6" -H -A 2 -S 1 -V | mask)
check "srshow6 lists the routes of the default VRF with their paths" grep -qF '                    None                     2001:db8:3::2       None                             None                [0/0/10/0/1]	No label  ' <<<"$out"
check "an interface route shows its interface" grep -qE '^2001:db8:200::/48   Gi0/0/0/2 +None' <<<"$out"
out=$("$BIN/srshow6" -H -A 2 -S 1 -Z blue -V)
check "the cross-VRF route shows its fallback VRF" grep -qE '^ +fallback to VRF default$' <<<"$out"
out=$("$BIN/srshow6" -H -A 2 -S 1 -N | mask)
check "next hops with their routes and resolution" grep -qE '^2001:db8:1::2 +Resolved +Unresolved +NotReady +Disable +2001:db8:300::/48$' <<<"$out"
out=$("$BIN/srshow6" -H -A 2 -S 1 -W)
check "tables of the static process" grep -qE '^blue +default +0x21000001 +IPv6 +Unicast' <<<"$out"
out=$("$BIN/srshow6" -F -A 2 -S 1 -I)
check "interfaces of the connected process" grep -qE '^Gi0/0/0/0 +default +Up +2001:db8:1::/64' <<<"$out"
out=$("$BIN/srshow4" -H -A 1 -S 1 -V -C | mask)
check "status columns of an installed IPv4 route" grep -qE '^203.0.113.0/24 +DOWN +UP +Not Ready +Unknown +YES' <<<"$out"

ctl intf state Gi0/0/0/0 down
check "down: the backup takes over, the cross-VRF and IPv4 routes go" rib_is 0x21000000 '2001:db8:3::/64 connected distance 0 metric 0 via 2001:db8:3::1 dev 0x102 selected
2001:db8:3::1/128 local distance 0 metric 0 via - dev 0x102 selected
2001:db8:100::/48 static distance 10 metric 1 via 2001:db8:3::2 dev - selected
2001:db8:200::/48 static distance 1 metric 1 via - dev 0x102 selected'
check "down: VRF blue keeps its own routes only" rib_is "$BLUE6" "$BLUE6_CONNECTED"
check "down: the IPv4 default table is empty" rib_is 0x11000000 ""

ctl intf state Gi0/0/0/0 up
check "up: everything returns, the best path replaces the backup" rib_is 0x21000000 "$CONNECTED6
$STATIC6"
check "up: the IPv4 routes return" rib_is 0x11000000 "$CONNECTED4
203.0.113.0/24 static distance 5 metric 1 via 192.0.2.2 dev - selected"
finish
