#!/usr/bin/env bash
# One route read alone by its prefix and length, for every length of each
# family: the route process names it, the store keys it and the show program
# asks for it in one form, whatever the length's text in either base.
. "$(dirname "$0")/lib.sh"
start_platformd
for prog in sr_static6 sr_static4; do
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/static.err" &
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
wait_for sr_static6 ready sr_static6
wait_for sr_static4 ready sr_static4

R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
R4=/cfg/gl/static/router/ord_d/default/address/ipv4/unicast/ord_c/default/route
: >"$SR_RUNDIR/batch"
for len in $(seq 0 128); do echo "set $R6/::/$len/,/nexthop//2001:db8::1" >>"$SR_RUNDIR/batch"; done
for len in $(seq 0 32); do echo "set $R4/0.0.0.0/$len/,/nexthop//192.0.2.1" >>"$SR_RUNDIR/batch"; done
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/commit.out" 2>&1
check "a route of every length is committed" grep -q "committed 162 item(s)" "$SR_RUNDIR/commit.out"

# lengths PROGRAM FAMILY PREFIX MAX: the lengths whose route -R does not show.
missing() {
  local prog=$1 afi=$2 prefix=$3 max=$4 len out
  for len in $(seq 0 "$max"); do
    out=$("$BIN/$prog" -H -A "$afi" -S 1 -R "$prefix" -P "$(printf '0x%x' "$len")")
    grep -q "^$prefix/$len " <<<"$out" || printf '%s ' "$len"
  done
}
gone6=$(missing srshow6 2 :: 128)
check "srshow6 -R reads the route of every length 0 to 128 (missing: $gone6)" test -z "$gone6"
gone4=$(missing srshow4 1 0.0.0.0 32)
check "srshow4 -R reads the route of every length 0 to 32 (missing: $gone4)" test -z "$gone4"

# Every key the store lists reads back.
T4=/oper/static/gl/ipv4/vrf/default/default/1/1/topology/
keys=$(ctl oper "$T4" list 2>&1 | awk '{ print $1 }')
check "the store lists the routes" grep -q "0.0.0.0,24" <<<"$keys"
bad=""
for key in $keys; do
  ctl oper "$T4$key" get >/dev/null 2>&1 || bad="$bad $key"
done
check "each listed key reads back (failed:$bad)" test -z "$bad"
finish
