#!/usr/bin/env bash
# A static route with BFD on its next hop, with the real programs: the
# session appears at the BFD server, up installs the route, down selects
# the backup; srshow6 shows the session; with IPv6 BFD unsupported by the
# platform a BFD path is refused at commit.
. "$(dirname "$0")/lib.sh"

"$BIN/platformd" >>"$SR_RUNDIR/platformd.out" 2>&1 &
PIDS+=($!)
wait_for "platformd" "$BIN/platformctl" get
PATH="$BIN:$PATH" sr_static6 2>>"$SR_RUNDIR/sr_static6.err" &
PIDS+=($!)
ready() { ctl ps | grep -E "^sr_static6 " | grep -q ' yes  *yes '; }
wait_for "sr_static6 to be ready" ready

T6=0x21000000
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
ctl rib add $T6 2001:db8:a::/64 connected dev 0x77 >/dev/null
ctl rib add $T6 2001:db8:b::/64 connected dev 0x78 >/dev/null
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:a::1 distance=1 bfd_enable=1 interval=300 multiplier=3
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:b::1 distance=5
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the batch is committed" grep -q "committed 2 item(s)" "$SR_RUNDIR/batch.out"

is() {  # is EXPECTED: waits until the route's static paths read "<next hop> <distance> "
  wait_for "the route to read '$1'" bash -c "[ \"\$(SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $T6 2001:db8:1::/48 |
    awk '\$2 == \"static\" { print \$8, \$4 }' | tr '\n' ' ')\" = '$1' ]"
}
session() { ctl bfd list | grep -q "^v6-single vrf 0x0 ifh 0x77 dest 2001:db8:a::1 src - state $1 client sr_static6"; }

check "the BFD server holds the next hop's session" wait_for "the session" session init
check "the session not up: the backup is installed" is "2001:db8:b::1 5 "
ctl bfd state 2001:db8:a::1 up >/dev/null
check "the session up: the BFD path is installed" is "2001:db8:a::1 1 "
shown=$("$BIN/srshow6" -H -A 2 -S 1 -O 2>&1)
check "srshow6 -H -O shows the session up" grep -Eq '^2001:db8:a::1 +77 +Up +300 +3 ' <<<"$shown"
ctl bfd state 2001:db8:a::1 down >/dev/null
check "the session down: the backup is selected" is "2001:db8:b::1 5 "
ctl bfd state 2001:db8:a::1 up >/dev/null
check "up again: the BFD path is back" is "2001:db8:a::1 1 "

ctl commit - >"$SR_RUNDIR/del.out" 2>&1 <<BATCH
delete $R6/2001:db8:1::/48/,/nexthop//2001:db8:a::1
BATCH
check "the last BFD path deleted: the session goes" wait_for "no session" bash -c "! SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' bfd list | grep -q 2001:db8:a::1"

ctl set bfd_v6_supported 0
cat >"$SR_RUNDIR/refused" <<BATCH
set $R6/2001:db8:2::/48/,/nexthop//2001:db8:a::1 bfd_enable=1 interval=300 multiplier=3
BATCH
ctl commit "$SR_RUNDIR/refused" >"$SR_RUNDIR/refused.out" 2>&1
check "without IPv6 BFD the commit is refused with its text" grep -q "BFD over IPv6 is not supported on this platform" "$SR_RUNDIR/refused.out"
finish
