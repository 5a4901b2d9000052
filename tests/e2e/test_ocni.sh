#!/usr/bin/env bash
# The OpenConfig overlays and telemetry events as an operator sees them:
# sr_static6 and sr_static4 under platformd, routes committed with
# platformctl, each overlay path read back decoded with `platformctl oper`,
# and the commit's events listed by `platformctl telemetry`.
. "$(dirname "$0")/lib.sh"
start_platformd
for prog in sr_static6 sr_static4; do
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/static.err" &
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
wait_for sr_static6 ready sr_static6
wait_for sr_static4 ready sr_static4
has() { grep -qF -- "$2" "$SR_RUNDIR/$1"; }

R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
R4=/cfg/gl/static/router/ord_d/default/address/ipv4/unicast/ord_c/default/route
cat >"$SR_RUNDIR/batch" <<BATCH
set $R6/2001:db8:1::/48/,/nexthop//2001:db8::1 path_tag=7
set $R6/2001:db8:2::/64/,/nexthop/Null0
set $R4/10.1.0.0/16/,/nexthop/Gi0%2F0%2F0%2F0.100
BATCH
ctl commit "$SR_RUNDIR/batch" >"$SR_RUNDIR/batch.out" 2>&1
check "the routes are committed" has batch.out "committed 3 item(s)"

for fam in 6 4; do
  lr=/oper/overlays/gl/ocni/openconfig-network-instance/ipv$fam/network-instances/network-instance__list_S
  proto=$lr/default/protocols/protocol__list_SS/STATIC,DEFAULT
  tables=/oper/overlays/gl/ocni-ipv$fam-tables/openconfig-network-instance/network-instances/network-instance__list_S/default/tables/table__list_S__bag_overlay_ocni_ipv${fam}_tables_state
  ctl oper $lr/ list >"$SR_RUNDIR/vrfs$fam" 2>&1
  check "ipv$fam: the VRF is listed" has vrfs$fam "default/ kind -3"
  ctl oper $proto/state__bag_overlay_ocni_state >"$SR_RUNDIR/proto$fam" 2>&1
  check "ipv$fam: the protocol record is decoded" has proto$fam 'Identifier: "STATIC"'
  ctl oper $proto/static-routes/static__list_S/ list >"$SR_RUNDIR/routes$fam" 2>&1
  ctl oper "$tables/STATIC,IPV$fam" >"$SR_RUNDIR/tables$fam" 2>&1
  check "ipv$fam: the tables record is decoded" has tables$fam "AddressFamily: \"IPV$fam\""
done
check "ipv6: the routes are listed by key" has routes6 "2001:db8:1::%2F48/ kind -3"
check "ipv4: the routes are listed by key" has routes4 "10.1.0.0%2F16/ kind -3"
LR6=/oper/overlays/gl/ocni/openconfig-network-instance/ipv6/network-instances/network-instance__list_S/default/protocols/protocol__list_SS/STATIC,DEFAULT/static-routes/static__list_S
ctl oper "$LR6/2001:db8:1::%2F48/state__bag_overlay_ocni_static_state" >"$SR_RUNDIR/state6" 2>&1
check "the static state carries the tag" has state6 'SetTag: "7"'
ctl oper "$LR6/2001:db8:2::%2F64/next-hops/next-hop__list_S__bag_overlay_ocni_next_hop/" >"$SR_RUNDIR/hops6" 2>&1
check "a path to Null0 drops" has hops6 'NextHop: "DROP"'
LR4=/oper/overlays/gl/ocni/openconfig-network-instance/ipv4/network-instances/network-instance__list_S/default/protocols/protocol__list_SS/STATIC,DEFAULT/static-routes/static__list_S
ctl oper "$LR4/10.1.0.0%2F16/next-hops/next-hop__list_S__bag_overlay_ocni_next_hop/" >"$SR_RUNDIR/hops4" 2>&1
check "an interface path is a local link" has hops4 'NextHop: "LOCAL_LINK"'
check "its subinterface is read from the name" has hops4 "Subinterface: 100"
ctl oper "$LR6/2001*" find >"$SR_RUNDIR/find6" 2>&1
check "find names the routes by their key's start" test "$(grep -c 'static__list_S/2001' "$SR_RUNDIR/find6")" = 2

ctl telemetry >"$SR_RUNDIR/producers" 2>&1
check "both producers are listed with their events" \
  bash -c "grep -qE '^producer IPV6_STATIC\[[0-9]+\] templates 4 events 7$' '$SR_RUNDIR/producers' &&
           grep -qE '^producer IPV4_STATIC\[[0-9]+\] templates 4 events 4$' '$SR_RUNDIR/producers'"
ctl telemetry events IPV4_STATIC >"$SR_RUNDIR/events4" 2>&1
check "the IPv4 commit's events, in order" \
  test "$(awk '{ print $1, $2 }' "$SR_RUNDIR/events4" | tr '\n' ' ')" = "1 update 2 update 3 update 4 update "
check "the tables event comes first" bash -c "head -1 '$SR_RUNDIR/events4' | grep -q 'ocni-ipv4-tables/.*/default/tables/.*/STATIC,IPV4$'"
check "the next-hop event names the index" has events4 "next-hop__list_S__bag_overlay_ocni_next_hop/##Gi0%2F0%2F0%2F0.100##"
ctl telemetry events 2 >"$SR_RUNDIR/last2" 2>&1
check "a count takes the last events of each producer" test "$(wc -l <"$SR_RUNDIR/last2")" = 4
echo "delete $R4/10.1.0.0/16/,/nexthop/Gi0%2F0%2F0%2F0.100" >"$SR_RUNDIR/del"
ctl commit "$SR_RUNDIR/del" >/dev/null 2>&1
four_deletes() { test "$(ctl telemetry events IPV4_STATIC | grep -c ' delete ')" = 4; }
wait_for "the deletes" four_deletes
ctl telemetry clear
check "clear forgets the events" test -z "$(ctl telemetry events)"
finish
