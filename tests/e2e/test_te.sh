#!/usr/bin/env bash
# A static route through an explicit path, with the real programs: pending
# until TE sets the tunnel up, then installed through the tunnel's interface
# with its binding label (srshow6 -H -U shows it); down selects the backup; in auto mode a new
# explicit path comes up at once on a tunnel-te interface of its own.
. "$(dirname "$0")/lib.sh"

"$BIN/platformd" >>"$SR_RUNDIR/platformd.out" 2>&1 &
PIDS+=($!)
wait_for "platformd" "$BIN/platformctl" get
PATH="$BIN:$PATH" sr_static6 2>>"$SR_RUNDIR/sr_static6.err" &
PIDS+=($!)
ready() { ctl ps | grep -E "^sr_static6 " | grep -q ' yes  *yes '; }
wait_for "sr_static6 to be ready" ready
te_client() { ctl te | grep -q "^client sr_static6.* proto 6 role 1 issu 1 enabled yes$"; }
wait_for "sr_static6 to connect to TE" te_client

T6=0x21000000
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
ctl rib add $T6 2001:db8:b::/64 connected dev 0x78 >/dev/null
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop///ep1 distance=1
set $R6/2001:db8:1::/48/,/nexthop//2001:db8:b::1 distance=5
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the batch is committed" grep -q "committed 2 item(s)" "$SR_RUNDIR/batch.out"

selected() {  # selected PREFIX TEXT: the prefix's selected static path ends with TEXT
  wait_for "$1 to read '$2'" bash -c "SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $T6 $1 |
    grep ' static ' | grep ' selected' | grep -q -- '$2\$'"
}

check "the process asked TE for ep1" wait_for "the request" bash -c \
  "SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' te | grep -q '^  tunnel ep1 pending ifh 0x0 label 0$'"
check "ep1 pending: the backup is installed, with the route's local label" \
  selected 2001:db8:1::/48 "via 2001:db8:b::1 dev - selected label 24000"
check "te tunnel says who was told" test "$(ctl te tunnel ep1 up 0x4100 24010)" = "1 client(s) told"
check "ep1 up: the route goes through the tunnel with its local and binding labels" \
  selected 2001:db8:1::/48 "dev 0x4100 selected label 24000 binding 24010"
check "te lists the tunnel up" bash -c "'$BIN/platformctl' te | grep -q '^  tunnel ep1 up ifh 0x4100 label 24010$'"
shown=$("$BIN/srshow6" -H -U)
check "srshow6 -H -U shows ep1 up with its binding label" grep -Eq "^ep1 +Up +24010 " <<<"$shown"
ctl labels restart
check "a label database restart keeps the route's label" \
  selected 2001:db8:1::/48 "dev 0x4100 selected label 24000 binding 24010"
ctl te tunnel ep1 down >/dev/null
check "ep1 down: the backup is selected" selected 2001:db8:1::/48 "via 2001:db8:b::1 dev - selected label 24000"

ctl te auto on
cat >"$SR_RUNDIR/batch2" <<BATCH
set $R6/2001:db8:2::/48/,/nexthop///ep2 distance=1
BATCH
ctl commit "$SR_RUNDIR/batch2" >/dev/null 2>&1
check "auto mode: ep2 comes up on an interface of its own" wait_for "tunnel-te1" bash -c \
  "SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' intf show tunnel-te1 | grep -q tunnel-te1"
check "and its route goes through it with a local label and a binding label from the label database" \
  selected 2001:db8:2::/48 "selected label 240[0-9][0-9] binding 240[0-9][0-9]"

check "a tunnel set up needs an interface handle" bash -c "! '$BIN/platformctl' te tunnel ep3 up 0 5 2>/dev/null"
check "te enable takes on or off" bash -c "! '$BIN/platformctl' te enable maybe 2>/dev/null"
finish
