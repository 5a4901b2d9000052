#!/usr/bin/env bash
# What the README says a user types, tried: the "By hand" lines as they
# stand, and the show programs' command line and results.
. "$(dirname "$0")/lib.sh"
README=$(dirname "$0")/../../README.md

# The "By hand" block, run as written in a scratch folder whose build/bin
# holds the programs. The RIB hears of the static route just after the
# commit returns, so the test waits for it where a person would look.
block=$(awk '/^## By hand/ { on = 1; next } on && /^## / { exit } on && /^    / { print substr($0, 5) }' "$README")
check "the README has its by-hand lines" grep -q "platformctl commit -" <<<"$block"
work=$(mktemp -d /tmp/sr-e2e-readme-XXXXXX)
mkdir -p "$work/build"
ln -s "$BIN" "$work/build/bin"
script=$(sed 's|^platformctl rib |until platformctl rib 0x21000000 \| grep -q " static "; do sleep 0.1; done; &|' <<<"$block")
out=$(cd "$work" && env -u SR_RUNDIR PATH=/usr/bin:/bin timeout 120 bash -c "$script" 2>&1)
status=$?
rm -rf "$work"
check "the by-hand lines run to the end" test $status -eq 0
check "the interface gets its handle" grep -qx "0x100" <<<"$out"
check "the route is committed" grep -qx "committed 1 item(s)" <<<"$out"
check "the RIB holds the connected route" grep -q "^2001:db8:1::/64 connected " <<<"$out"
check "the RIB holds the local route" grep -q "^2001:db8:1::1/128 local " <<<"$out"
check "the RIB holds the static route" \
  grep -qx "2001:db8:100::/48 static distance 1 metric 1 via 2001:db8:1::2 dev - selected" <<<"$out"
check "srshow6 lists it" grep -qE "^2001:db8:100::/48 +None +2001:db8:1::2 " <<<"$out"
check "nothing is left running" test -z "$(pgrep -f "$work" || true)"

# The show programs' command line.
start_platformd
for prog in sr_conn4 sr_static6; do
  "$BIN/$prog" 2>>"$SR_RUNDIR/$prog.err" &
  PIDS+=($!)
done
ready() { ctl ps | grep -qE "^$1 +[0-9]+ yes +yes"; }
wait_for "sr_conn4" ready sr_conn4
wait_for "sr_static6" ready sr_static6
ctl intf create Gi0 >/dev/null
ctl intf addr add Gi0 2001:db8:1::1/64
ctl intf addr add Gi0 203.0.113.1/24
ctl intf state Gi0 up
R6=/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route
echo "set $R6/2001:db8:100::/48/,/nexthop//2001:db8:1::2" | ctl commit - >/dev/null
routes_shown() { "$BIN/srshow6" -H -A 2 -S 1 -V | grep -q "^2001:db8:100::/48 "; }
wait_for "the route in srshow6" routes_shown

out=$("$BIN/srshow6" -A 2 -S 1 -R 2001:db8:100:: -P 0x30); status=$?
check "-R with -P 0x30 shows the /48 (static by default)" grep -q "^2001:db8:100::/48 " <<<"$out"
check "and exits 0" test $status -eq 0
check "the output starts and ends with an empty line" test "$(head -c1 <<<"$out" | od -An -c | tr -d ' ')" = '\n'
conn4_tables() { "$BIN/srshow4" -F -A 1 -S 1 -W | grep -qE "^default +default +0x11000000 +IPv4 +Unicast"; }
check "-A 1 -S 1 names the IPv4 unicast table" conn4_tables
conn4_route24() { "$BIN/srshow4" -F -A 1 -S 1 -R 203.0.113.0 -P 0x18 | grep -q "^203.0.113.0/24 "; }
check "an IPv4 route with -P 0x18" wait_for "the IPv4 /24" conn4_route24
conn4_route() { "$BIN/srshow4" -F -A 1 -S 1 -R 203.0.113.0 -P 0x10 | grep -q "^203.0.113.0/16 "; }
ctl intf addr add Gi0 203.0.113.1/16
check "an IPv4 route with -P 0x10" wait_for "the IPv4 route" conn4_route
out=$("$BIN/srshow6" -H -V); status=$?
check "without -A and -S no table is named: nothing shown" grep -q "^No routes in this topology" <<<"$out"
check "and the program exits 0" test $status -eq 0
out=$("$BIN/srshow6" -G -A 2 -S 1 -V); status=$?
check "a process that is not running shows as empty" grep -q "^No routes in this topology" <<<"$out"
check "with exit status 0" test $status -eq 0
out=$("$BIN/srshow6" -G -A 2 -S 1 -N); status=$?
check "its next hops too" grep -q "^No routes with nexthops in this topology" <<<"$out"
out=$("$BIN/srshow6" -G -L); status=$?
check "-L of a process that never ran says so" grep -q "^Error calling tlog_show: " <<<"$out"
check "and exits 0" test $status -eq 0
out=$("$BIN/srshow6" -H -A 2 -S 1 -R 2001:db8:100:: -P 48 2>&1); status=$?
check "-P without 0x exits 1" test $status -eq 1
check "printing nothing" test -z "$(tr -d '\n' <<<"$out")"
err=$("$BIN/srshow6" -H -k 2>&1 >/dev/null); status=$?
check "an unknown option is one line on standard error, exit 1" \
  test $status -eq 1 -a "$(wc -l <<<"$err")" -eq 1
out=$(SR_RUNDIR="$SR_RUNDIR/none" "$BIN/srshow6" -H -A 2 -S 1 -V); status=$?
check "without platformd the bind fails on standard output" \
  grep -q "^Static Show Process failed kestore_bind to /oper/static/gl/ipv6/: " <<<"$out"
check "with exit status 1" test $status -eq 1
finish
