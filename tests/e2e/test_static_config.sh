#!/usr/bin/env bash
# Static routes as an operator configures them: sr_static6 and sr_static4
# under platformd, batches committed with platformctl, a refused batch named
# by its item and reason, the maximum, and the running configuration.
. "$(dirname "$0")/lib.sh"
start_platformd
for prog in sr_static6 sr_static4; do
  # Started by name, as an operator would: the process name is argv[0].
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/static.err" &
  PIDS+=($!)
done
ready() { ctl ps | grep -E "^$1 " | grep -q ' yes  *yes '; }
wait_for sr_static6 ready sr_static6
wait_for sr_static4 ready sr_static4
has() { grep -qF -- "$2" "$SR_RUNDIR/$1"; }

R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
R4=/cfg/gl/static/router/ord_d/default/address/ipv4/unicast/ord_c/default/route
cat >"$SR_RUNDIR/good" <<BATCH
set /cfg/gl/static/router/max/ipv6 maximum=10
set $R6/2001:db8:1::/48/,/nexthop//2001:db8::1 distance=5
set /cfg/gl/static/router/ord_v/red/address/ipv6/unicast/ord_c/default/route/2001:db8:2::/48/,/nexthop/Gi0%2F0%2F0%2F0
set $R6/::/0/ord_z/red
set $R4/10.1.0.0/16/,/nexthop//192.0.2.1
BATCH
ctl commit "$SR_RUNDIR/good" >"$SR_RUNDIR/good.out" 2>&1
check "a batch for both families is committed and applied" has good.out "committed 5 item(s)"
ctl config >"$SR_RUNDIR/config.out"
check "the running configuration holds it" has config.out "set $R6/2001:db8:1::/48/,/nexthop//2001:db8::1 distance=5"

cat >"$SR_RUNDIR/bad" <<BATCH
set $R6/2001:db8:3::/48/,/nexthop//2001:db8::1
set $R6/2001:db8:4::1/48/,/nexthop//2001:db8::1
BATCH
ctl commit "$SR_RUNDIR/bad" >"$SR_RUNDIR/bad.out" 2>&1
rc=$?
check "a refused batch exits 1" test "$rc" -eq 1
check "the refusal names the item and the reason" has bad.out "item 2 ($R6/2001:db8:4::1/48/,/nexthop//2001:db8::1) refused: Inconsistent address and mask: Destination network address may not have host bits set"
ctl config >"$SR_RUNDIR/config2.out"
check "nothing of the refused batch is configured" bash -c "! grep -q 2001:db8:3:: '$SR_RUNDIR/config2.out'"

echo "set /cfg/gl/static/router/max/ipv6 maximum=3" >"$SR_RUNDIR/max3"
ctl commit "$SR_RUNDIR/max3" >"$SR_RUNDIR/max3.out" 2>&1
check "the maximum may equal the routes configured" has max3.out "committed 1 item(s)"
printf 'set %s\nset %s\n' "$R6/2001:db8:3::/48/,/nexthop//2001:db8::1" "$R6/2001:db8:5::/48/,/nexthop//2001:db8::1" \
  >"$SR_RUNDIR/over"
ctl commit "$SR_RUNDIR/over" >"$SR_RUNDIR/over.out" 2>&1
check "the maximum holds across batches" has over.out "refused: Maximum number of routes is already configured"
echo "set /cfg/gl/static/router/max/ipv6 maximum=140001" >"$SR_RUNDIR/max"
ctl commit "$SR_RUNDIR/max" >"$SR_RUNDIR/max.out" 2>&1
check "a maximum beyond 140000 is refused" has max.out "Invalid maximum limit (outside allowable range)"
finish
