#!/usr/bin/env bash
# The upgrade role of a running static process: the process manager lists it
# ready with the default role; made secondary, it registers for the end of
# configuration, which the configuration manager shows done; its trace shows
# the role change, the registration and the end of configuration.
. "$(dirname "$0")/lib.sh"
start_platformd

pm_field() {  # pm_field PROCESS COLUMN
  ctl procmgr | awk -v p="$1" -v c="$2" 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $1 == p { print $col[c] }'
}
registered() { test "$(pm_field sr_static6 REGISTERED)" = yes; }

"$BIN/sr_static6" 2>>"$SR_RUNDIR/sr_static6.err" &
pid=$!
PIDS+=($pid)
wait_for "sr_static6 to register with the process manager" registered
check "the process manager's header" bash -c "$BIN/platformctl procmgr | head -n 1 | grep -qE '^PROCESS +PID +READY +REGISTERED +UPGRADE-ROLE$'"
check "sr_static6 is ready" test "$(pm_field sr_static6 READY)" = yes
check "sr_static6 has the default role, primary" test "$(pm_field sr_static6 UPGRADE-ROLE)" = 1
check "its pid is listed" test "$(pm_field sr_static6 PID)" = "$pid"
check "nothing is registered with the configuration manager yet" test -z "$(ctl cfgmgr)"

ctl upgrade-role sr_static6 2
done_line="client sr_static6[$pid] partition /cfg/gl/static/ done yes status 0x00000000"
wait_for "the end of configuration" bash -c "$BIN/platformctl cfgmgr | grep -qxF '$done_line'"
check "the role is listed" test "$(pm_field sr_static6 UPGRADE-ROLE)" = 2
trace=$("$BIN/srshow6" -H -L)
check "the role change is traced" grep -q "NG: PM notify cb, currnet_role:2, old_role:1" <<<"$trace"
check "the registration is traced" grep -q "NG: cfgmgr register status:" <<<"$trace"
check "the end of configuration is traced" grep -q "NG: Rcvd cfgmgr EOC" <<<"$trace"

check "an unknown process is refused" bash -c "! $BIN/platformctl upgrade-role sr_nothing 2 2>/dev/null"
check "a role that is not a number is a usage error" bash -c "$BIN/platformctl upgrade-role sr_static6 two 2>/dev/null; test \$? -eq 2"

# A restarted process manager: the process connects, reports and registers again.
ctl procmgr restart
wait_for "sr_static6 to register again" registered
check "it is ready again, with the role set for it gone" \
  test "$(pm_field sr_static6 READY) $(pm_field sr_static6 UPGRADE-ROLE)" = "yes 1"
finish
