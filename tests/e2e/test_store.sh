#!/usr/bin/env bash
# The data store across processes: a provider answering readers through
# platformd, a provider that never answers, verifiers receiving batches from
# platformctl commits, a late verifier's replay, and platformctl's reads.
. "$(dirname "$0")/lib.sh"
start_platformd

PEER="$BIN/kestore_peer"
OPER=/oper/test/gl/ipv6/
ROUTE=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route

start_peer() {  # start_peer NAME ARGS...: runs kestore_peer, waits for "ready"
  local name=$1; shift
  "$PEER" "$@" >"$SR_RUNDIR/$name.out" 2>"$SR_RUNDIR/$name.err" &
  PIDS+=($!)
  wait_for "$name" grep -q '^ready$' "$SR_RUNDIR/$name.out"
}
has() { grep -qF -- "$2" "$SR_RUNDIR/$1"; }

# --- Operational data -------------------------------------------------------------
start_peer provider provider $OPER
"$PEER" get $OPER vrf/red/default/2/1/topology/2001:db8::,64 >"$SR_RUNDIR/get.out"
check "get reaches the provider with its keys" has get.out "kind 7: topo_get:red;default;2;1;2001:db8::;64;"
check "the provider saw typed keys" has provider.out "topo_get [t:red t:default n:2 n:1 a6:2001:db8:: n:100]"

"$PEER" datalist $OPER vrf/red/default/0x2/1/topology/ >"$SR_RUNDIR/hex.out"
"$PEER" datalist $OPER vrf/red/default/2/1/topology/ >"$SR_RUNDIR/dec.out"
check "hex and decimal number keys read the same" cmp -s "$SR_RUNDIR/hex.out" "$SR_RUNDIR/dec.out"
check "datalist gives names and records" has dec.out "2001:db8::,64 kind 7: rec-2001:db8::,64"
check "table/0 names the table list" bash -c "'$PEER' datalist $OPER table/0 | grep -q 'rec-0xe0800000'"

"$PEER" list $OPER vrf/red/default/2/1/topology/ '2001*' >"$SR_RUNDIR/filtered.out"
check "a filtered list is refused" has filtered.out "rc=0x40828400"

start_peer stuck stuck /oper/stuck/gl/ipv6/
start=$(date +%s%N)
"$PEER" get /oper/stuck/gl/ipv6/ table/1 500 >"$SR_RUNDIR/stuck.out"
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
check "a provider that never answers times the reader out" has stuck.out "rc=0x40829000"
check "within the reader's timeout ($elapsed ms)" test "$elapsed" -lt 3000

ctl oper ${OPER}table/0 datalist >"$SR_RUNDIR/oper.out"
check "platformctl oper lists names, kinds and sizes" has oper.out "0xe0000000 kind 7 size 14"

# --- Configuration ----------------------------------------------------------------------
start_peer verifier verifier
cat >"$SR_RUNDIR/batch1" <<EOF
# two routes and the maximum
set $ROUTE/2001:db8::/64/,/nexthop/Gi0_0_0_0/2001:db8::1 distance=5 path_tag=7
set /cfg/gl/static/router/max/ipv6 maximum=9
set $ROUTE/::/0/,red interval=300
EOF
ctl commit "$SR_RUNDIR/batch1" >"$SR_RUNDIR/commit1.out"
check "a batch is committed" has commit1.out "committed 3 item(s)"
v=verifier.out
check "verify sees item 1 of 3 (the maximum first)" has $v "verify 1/3 router/max/ipv6 [] absent=ffffffff old{none} new{mask=1"
check "verify sees values and absent elements" has $v "verify 2/3 router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8::/64/,/nexthop/Gi0_0_0_0/2001:db8::1 [t:default t:unicast t:default a6:2001:db8:: n:64 - - t:Gi0_0_0_0 a6:2001:db8::1 - -] absent=fffff983"
check "defaults stand for absent fields" has $v "new{mask=18 distance=5 interval=100 tag=7 label=100001 metric=1 object=}"
check "every item is applied after the whole verify" has $v "apply 3/3 router/ord_d/default/address/ipv6/unicast/ord_c/default/route/::/0/,red"

cat >"$SR_RUNDIR/batch2" <<EOF
set $ROUTE/2001:db8:1::/64/, distance=1
set $ROUTE/2001:db8:2::/64/, distance=255
EOF
lines_before=$(wc -l <"$SR_RUNDIR/$v")
ctl commit "$SR_RUNDIR/batch2" 2>"$SR_RUNDIR/commit2.err"
status=$?
check "a refused batch fails the commit" test $status -eq 1
check "the committer hears which item was refused" has commit2.err "item 2 ($ROUTE/2001:db8:2::/64/,) refused"
check "nothing of the refused batch is applied" bash -c "! tail -n +$((lines_before + 1)) '$SR_RUNDIR/$v' | grep -q '^apply'"

ctl config >"$SR_RUNDIR/config.out"
check "platformctl config shows the running configuration" has config.out "set /cfg/gl/static/router/max/ipv6 maximum=9"
check "only what was committed" test "$(wc -l <"$SR_RUNDIR/config.out")" -eq 3

start_peer late verifier
wait_for "the replay" grep -q "^apply 3/3" "$SR_RUNDIR/late.out"
check "a late verifier gets the configuration replayed as one batch" has late.out "apply 1/3 router/max/ipv6"
check "the replay is applied, not verified" bash -c "! grep -q '^verify' '$SR_RUNDIR/late.out'"

# --- Apply failures, values, large configurations, restarts -------------------------
echo "set $ROUTE/2001:db8:9::/64/, distance=254" >"$SR_RUNDIR/batch3"
ctl commit "$SR_RUNDIR/batch3" >"$SR_RUNDIR/commit3.out" 2>"$SR_RUNDIR/commit3.err"
status=$?
check "an apply that fails exits 3" test $status -eq 3
check "the batch is kept all the same" has commit3.out "committed 1 item(s)"
check "the failure names the verifier and the item" grep -qE "kestore_peer\[[0-9]+\]: 1 item\(s\) failed to apply, the first, item 1 \($ROUTE/2001:db8:9::/64/,\)" "$SR_RUNDIR/commit3.err"

echo "set $ROUTE/2001:db8:8::/64/, distance=-4294967295" >"$SR_RUNDIR/wraps"
ctl commit "$SR_RUNDIR/wraps" 2>"$SR_RUNDIR/wraps.err"
check "a number beyond 32 bits is refused" has wraps.err "field distance: -4294967295 does not fit a 32-bit number"

ODD=$ROUTE/2001:db8:77::/64/,
printf 'set %s distance=-2147483648 object_name="tab\\there\\x01 and \\"quote\\""\n' "$ODD" >"$SR_RUNDIR/odd"
ctl commit "$SR_RUNDIR/odd" >/dev/null
ctl config $ODD >"$SR_RUNDIR/odd.out"
check "control characters are escaped in config" has odd.out 'object_name="tab\there\x01 and \"quote\""'
check "numbers keep their sign" has odd.out 'distance=-2147483648'
ctl commit "$SR_RUNDIR/odd.out" >/dev/null && ctl config $ODD >"$SR_RUNDIR/odd2.out"
check "and commit back unchanged" cmp -s "$SR_RUNDIR/odd.out" "$SR_RUNDIR/odd2.out"

ctl oper ${OPER}vrf/red/default/2/1/topology/2001:db8::,40 >/dev/null
ctl oper ${OPER}vrf/red/default/2/1/topology/2001:db8::,0x40 >/dev/null
check "prefix lengths in operational paths are hexadecimal, 0x or not" \
  test "$(grep -c 'topo_get .*a6:2001:db8:: n:64]' "$SR_RUNDIR/provider.out")" -eq 2
ctl oper ${OPER}vrf/red/default/2/1/topology/2001:db8::,129 2>"$SR_RUNDIR/len129.err"
check "a length beyond the address is invalid, and says why" has len129.err "invalid: a prefix length of 129 is longer than an IPv6 address (128 bits)"

# The configuration outlives platformd.
ctl config >"$SR_RUNDIR/before.config"
kill "${PIDS[0]}"; wait "${PIDS[0]}" 2>/dev/null
start_platformd
ctl config >"$SR_RUNDIR/after.config"
check "a restarted platformd holds the committed configuration" cmp -s "$SR_RUNDIR/before.config" "$SR_RUNDIR/after.config"

# A damaged state file keeps it from starting, and says which and why.
kill "${PIDS[-1]}"; wait "${PIDS[-1]}" 2>/dev/null
printf 'X' | dd of="$SR_RUNDIR/state/config" bs=1 count=1 conv=notrunc 2>/dev/null
"$BIN/platformd" >"$SR_RUNDIR/damaged.out" 2>&1
status=$?
check "platformd refuses a damaged state file" test $status -ne 0
check "naming the file and what is wrong" has damaged.out "$SR_RUNDIR/state/config is damaged: it is not a configuration state file"
mv "$SR_RUNDIR/state/config" "$SR_RUNDIR/state/config.damaged"
start_platformd
check "without it, platformd starts empty" test "$(ctl config | wc -l)" -eq 0

# A configuration larger than the largest message (64 MiB), committed in two
# batches once the verifiers registered again: config reads it in parts.
echo "set /cfg/gl/static/router/max/ipv6 maximum=9" >"$SR_RUNDIR/max"
check "the verifiers check commits again" wait_for "the verifiers" bash -c "'$BIN/platformctl' commit '$SR_RUNDIR/max'"
echo "delete /cfg/gl/static/router/max/ipv6" >"$SR_RUNDIR/nomax"
ctl commit "$SR_RUNDIR/nomax" >/dev/null
pad=$(printf 'x%.0s' $(seq 1250))
for half in 0 1; do
  awk -v pad="$pad" -v h=$half -v r="$ROUTE" 'BEGIN { for (i = 0; i < 28000; i++) printf "set %s/2001:db8:%x:%x::/64/, object_name=%s\n", r, 256 + h, i, pad }' >"$SR_RUNDIR/big$half"
  ctl commit "$SR_RUNDIR/big$half" 120000 >"$SR_RUNDIR/big$half.out"
  check "a large batch commits ($half)" has big$half.out "committed 28000 item(s)"
done
cat "$SR_RUNDIR/big0" "$SR_RUNDIR/big1" | LC_ALL=C sort >"$SR_RUNDIR/big"
ctl config $ROUTE >"$SR_RUNDIR/big.config"
check "config gives all of it back ($(wc -c <"$SR_RUNDIR/big.config") bytes)" cmp -s "$SR_RUNDIR/big" "$SR_RUNDIR/big.config"

finish
