#!/usr/bin/env bash
# Configuration that no process checks is refused with its reason and never
# reaches `platformctl config`: a path that no process takes (a typo), a
# route for a process that is stopped (also after platformd started again),
# the deletion of an item that is not configured. A state folder that cannot
# be used keeps platformd from starting.
. "$(dirname "$0")/lib.sh"
start_platformd

R4=/cfg/gl/static/router/ord_d/default/address/ipv4/unicast/ord_c/default/route
PATH="$BIN:$PATH" sr_static4 2>>"$SR_RUNDIR/sr_static4.err" &
S4=$!
PIDS+=($S4)
echo "set $R4/10.98.0.0/16/,/nexthop//10.0.0.1" >"$SR_RUNDIR/route"
echo "delete $R4/10.98.0.0/16/,/nexthop//10.0.0.1" >"$SR_RUNDIR/unroute"
check "sr_static4 checks its routes" wait_for "sr_static4" bash -c "'$BIN/platformctl' commit '$SR_RUNDIR/route'"
check "and their deletion" ctl commit "$SR_RUNDIR/unroute"
ctl commit "$SR_RUNDIR/unroute" >"$SR_RUNDIR/absent.out" 2>&1
check "deleting what is not configured is refused, naming the item" \
  grep -qF "item 1 ($R4/10.98.0.0/16/,/nexthop//10.0.0.1) refused: not configured" "$SR_RUNDIR/absent.out"
kill "$S4"; wait "$S4" 2>/dev/null

echo "set /cfg/gl/statik/router/max/ipv4" >"$SR_RUNDIR/typo"
echo "set $R4/10.99.0.1/16/,/nexthop//10.0.0.1" >"$SR_RUNDIR/stopped"
refused() {  # refused WHEN: both commits refused with their reasons, nothing configured
  ctl commit "$SR_RUNDIR/typo" >"$SR_RUNDIR/typo.out" 2>&1
  check "a typo'd path is refused $1" test $? -ne 0
  check "saying no process takes it $1" \
    grep -qF "no process takes configuration at /cfg/gl/statik/router/max/ipv4" "$SR_RUNDIR/typo.out"
  ctl commit "$SR_RUNDIR/stopped" >"$SR_RUNDIR/stopped.out" 2>&1
  check "a route for a stopped process is refused $1" test $? -ne 0
  check "naming the process $1" \
    grep -qF "sr_static4 is not running: its configuration cannot be checked" "$SR_RUNDIR/stopped.out"
  check "nothing is configured $1" test -z "$(ctl config 2>/dev/null)"
}
refused "while it runs"
kill "${PIDS[0]}"; wait "${PIDS[0]}" 2>/dev/null
start_platformd
refused "after platformd started again"

# The state folder: a symbolic link, then a folder platformd cannot read.
kill "${PIDS[-1]}"; wait "${PIDS[-1]}" 2>/dev/null
mv "$SR_RUNDIR/state" "$SR_RUNDIR/state.real"
ln -s "$SR_RUNDIR/state.real" "$SR_RUNDIR/state"
"$BIN/platformd" >"$SR_RUNDIR/link.out" 2>&1
check "platformd refuses a state folder that is a symbolic link" test $? -ne 0
check "and says why" grep -qF "$SR_RUNDIR/state is a symbolic link" "$SR_RUNDIR/link.out"
rm "$SR_RUNDIR/state"
mv "$SR_RUNDIR/state.real" "$SR_RUNDIR/state"
chmod 000 "$SR_RUNDIR/state"
"$BIN/platformd" >"$SR_RUNDIR/closed.out" 2>&1
check "platformd refuses a state folder it cannot use" test $? -ne 0
check "and says why" grep -qF "$SR_RUNDIR/state" "$SR_RUNDIR/closed.out"
check "nothing was written at the root" test ! -e /config
chmod 700 "$SR_RUNDIR/state"
finish
