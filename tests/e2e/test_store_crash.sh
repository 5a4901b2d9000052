#!/usr/bin/env bash
# platformd stopped at each step of a commit (its own stop points, armed
# through the faults service) and started again under a running sr_static6:
# the commit swaps five routes for five others, and after the restart the
# routes the process installs are exactly those configured, whether the
# commit was kept or not.
. "$(dirname "$0")/lib.sh"

R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
T=0x21000000
PD=
run_platformd() {
  "$BIN/platformd" >>"$SR_RUNDIR/platformd.out" 2>&1 &
  PD=$!
  PIDS+=($PD)
  # The next hop's cover, which the RIB forgets with platformd.
  wait_for "platformd" ctl get && ctl rib add $T 2001:db8::/64 connected dev 0x10 >/dev/null
}
routes() { for i in "$@"; do echo "set $R6/2001:db8:$i::/48/,/nexthop//2001:db8::1"; done; }
deletes() { for i in "$@"; do echo "delete $R6/2001:db8:$i::/48/,/nexthop//2001:db8::1"; done; }
installed() { ctl rib $T | awk '$2 == "static" { print $1 }' | sort; }
configured() { ctl config $R6 | sed -n "s|^set $R6/\([^/]*/[0-9]*\)/.*|\1|p" | sort; }
# What the process installs is what is configured, and stays so.
in_step() { [ -n "$(configured)" ] && [ "$(installed)" = "$(configured)" ]; }
settled() { wait_for "$1" in_step && sleep 1 && in_step; }

run_platformd
PATH="$BIN:$PATH" sr_static6 2>>"$SR_RUNDIR/sr_static6.err" &
PIDS+=($!)
routes 1 2 3 4 5 >"$SR_RUNDIR/base"
check "sr_static6 takes its configuration" wait_for "sr_static6" bash -c "'$BIN/platformctl' commit '$SR_RUNDIR/base'"
check "its routes are installed" settled "the first routes"

for step in store.verified store.recorded store.saved store.applying store.applied; do
  if configured | grep -q '^2001:db8:1::/48$'; then old="1 2 3 4 5" new="6 7 8 9 10"; else old="6 7 8 9 10" new="1 2 3 4 5"; fi
  { deletes $old; routes $new; } >"$SR_RUNDIR/swap"
  check "platformd's stop point $step is armed" ctl fault platformd $step 1 0
  ctl commit "$SR_RUNDIR/swap" >"$SR_RUNDIR/swap.out" 2>&1
  wait "$PD" 2>/dev/null
  check "platformd stopped at $step" grep -q "stopped at $step on demand" "$SR_RUNDIR/platformd.out"
  run_platformd
  check "after $step and a restart, sr_static6 installs exactly the configuration" settled "$step"
done
check "the last commits were kept" test "$(configured | wc -l)" -eq 5
finish
