#!/usr/bin/env bash
# The trace a small commit leaves in a static process, decoded by the show
# program, is the one kept in tests/e2e/fixtures/commit_trace<family>.txt:
# how records are written may change, what they say may not. The table is
# made by a first commit, so the records compared are those of a change, two
# creations (one through a next hop nothing covers) and a deletion, from the
# first of them until the RIB holds the result.
#
# SR_TRACE_FIXTURE_WRITE=1 writes the fixtures instead of comparing.
. "$(dirname "$0")/lib.sh"
FIXTURES=$(cd "$(dirname "$0")" && pwd)/fixtures
start_platformd
for prog in sr_static6 sr_static4; do
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/$prog.err" &
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
for prog in sr_static6 sr_static4; do
  wait_for "$prog to be ready" ready $prog
done

# The records of a static process's trace, decoded, without their time.
decoded() { "$BIN/srshow$1" -H -L | sed -n 's/^[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:.]* //p'; }
# static_paths FAMILY TABLE PREFIX: the next hops and distances of the route's static paths.
static_paths() {
  ctl rib "$2" "$3" | awk '$2 == "static" { print $8, $4 }' | tr '\n' ' '
}
is() {  # is TABLE PREFIX EXPECTED
  wait_for "$2 in $1 to read '$3'" bash -c "[ \"\$(SR_RUNDIR='$SR_RUNDIR' '$BIN/platformctl' rib $1 $2 |
    awk '\$2 == \"static\" { print \$8, \$4 }' | tr '\n' ' ')\" = '$3' ]"
}
commit() {  # commit BATCH-TEXT
  printf '%s\n' "$1" >"$SR_RUNDIR/batch"
  ctl commit "$SR_RUNDIR/batch" >/dev/null
}

run_family() {  # run_family 6|4
  local fam=$1 T R P1 P2 P3 NH COVER FAR
  if [ "$fam" = 6 ]; then
    T=0x21000000 R=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
    P1=2001:db8:1::/64 P2=2001:db8:2::/64 P3=2001:db8:3::/64
    NH=2001:db8:a::1 COVER=2001:db8:a::/64 FAR=2001:db8:c::1
  else
    T=0x11000000 R=/cfg/gl/static/router/ord_d/default/address/ipv4/unicast/ord_c/default/route
    P1=10.1.0.0/16 P2=10.2.0.0/16 P3=10.3.0.0/16
    NH=192.0.2.1 COVER=192.0.2.0/24 FAR=203.0.113.1
  fi
  ctl rib add $T $COVER ospf dev 0x77 distance 110 >/dev/null
  commit "set $R/$P1/,/nexthop//$NH"
  check "IPv$fam: the first route is installed" is $T $P1 "$NH 1 "
  local before
  before=$(decoded $fam | wc -l)

  commit "set $R/$P1/,/nexthop//$NH distance=5
set $R/$P2/,/nexthop//$NH
set $R/$P3/,/nexthop//$FAR"
  check "IPv$fam: the changed route is installed again" is $T $P1 "$NH 5 "
  check "IPv$fam: the new route is installed" is $T $P2 "$NH 1 "
  commit "delete $R/$P2/,/nexthop//$NH"
  check "IPv$fam: the deleted route leaves the RIB" is $T $P2 ""
  check "IPv$fam: a next hop nothing covers stays out" test -z "$(static_paths $fam $T $P3)"

  local got=$SR_RUNDIR/trace$fam want=$FIXTURES/commit_trace$fam.txt
  decoded $fam | tail -n +$((before + 1)) >"$got"
  if [ -n "${SR_TRACE_FIXTURE_WRITE:-}" ]; then
    cp "$got" "$want"
  fi
  check "IPv$fam: the commits' trace reads as before" diff -u "$want" "$got"
}

run_family 6
run_family 4
finish
