#!/usr/bin/env bash
# The main job: builds (Release), starts platformd and the six route processes
# in a private run directory, gives the router interfaces and static routes,
# and shows what reaches the RIB, what the show programs print, and how an
# interface going down and up again is followed. Stops everything at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${SR_BUILD:-build}
echo "== building (Release) into $build/ (the first build takes some minutes)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# On a terminal ninja keeps its progress on one line; into a file or a pipe
# the demo passes on one progress line a minute, and every other line
# (warnings, errors) whole.
progress_each_minute() {
  local last=$SECONDS line= shown= final=
  while IFS= read -r line; do
    if [[ $line != \[* ]]; then echo "$line"; continue; fi
    if [ $((SECONDS - last)) -ge 60 ]; then echo "$line"; shown=$line; last=$SECONDS; fi
    final=$line
  done
  if [ -n "$final" ] && [ "$final" != "$shown" ]; then echo "$final"; fi
  return 0
}
if [ -t 1 ]; then ninja -C "$build"; else ninja -C "$build" | progress_each_minute; fi
BIN=$PWD/$build/bin
export SR_ROOT=$PWD/$build/root
export SR_RUNDIR=$(mktemp -d /tmp/sr-demo-XXXXXX)
pids=()
pd=
stop_all() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  [ -n "$pd" ] && kill "$pd" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$SR_RUNDIR"
}
trap stop_all EXIT

step() { printf '\n== %s\n' "$*"; }
# A refusal's reason goes to standard error: it is shown in its place
# whichever stream the demo's output goes to.
ctl() { echo "\$ platformctl $*"; "$BIN/platformctl" "$@" 2>&1; }
show() { echo "\$ $*"; "$BIN/$@" 2>&1 | sed '/^$/d'; }
# first N LABEL CMD...: the first N lines of what CMD prints, and how many
# more it printed.
first() {
  local n=$1 label=$2 out total
  shift 2
  echo "\$ $label"
  out=$("$@" 2>&1) || true
  total=$(printf '%s\n' "$out" | wc -l)
  printf '%s\n' "$out" | head -n "$n"
  if [ "$total" -gt "$n" ]; then echo "  ... (the first $n of $total lines)"; fi
}
# wait_until CMD...: retries CMD for up to 10 s (the processes work
# asynchronously; nothing here sleeps for a fixed time).
wait_until() {
  for _ in $(seq 500); do "$@" >/dev/null 2>&1 && return 0; sleep 0.02; done
  echo "demo: timed out waiting for: $*" >&2; return 1
}
rib_has() { "$BIN/platformctl" rib "$1" | grep -qE "$2"; }
rib_lacks() { ! rib_has "$@"; }
ready() { "$BIN/platformctl" ps | grep -E "^$1 " | grep -q ' yes  *yes '; }

step "platformd, the platform's services, in the private run directory $SR_RUNDIR"
"$BIN/platformd" 2>"$SR_RUNDIR/platformd.log" &
pd=$!
wait_until test -S "$SR_RUNDIR/platform.sock"

step "the six route processes start: connected, local and static, IPv6 and IPv4"
for prog in sr_conn6 sr_local6 sr_static6 sr_conn4 sr_local4 sr_static4; do
  # Started by name, as an operator would: the process name is argv[0].
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/processes.log" &
  pids+=($!)
done
for prog in sr_conn6 sr_local6 sr_static6 sr_conn4 sr_local4 sr_static4; do wait_until ready $prog; done
started=("$pd" "${pids[@]}")
ctl ps

step "a VRF 'blue' with an IPv6 and an IPv4 table"
ctl vrf define blue
BLUE6=$("$BIN/platformctl" table define blue default ipv6)
BLUE4=$("$BIN/platformctl" table define blue default ipv4)
echo "  tables of blue: $BLUE6 (IPv6), $BLUE4 (IPv4); the default VRF's are 0x21000000 and 0x11000000"

step "three interfaces with addresses; Gi0/0/0/1 is bound to VRF blue; all come up"
ctl intf create Gi0/0/0/0
ctl intf create Gi0/0/0/1
ctl intf create Gi0/0/0/2
ctl intf addr add Gi0/0/0/0 2001:db8:1::1/64
ctl intf addr add Gi0/0/0/0 192.0.2.1/24 tag 7
ctl intf addr add Gi0/0/0/1 2001:db8:2::1/64
ctl intf addr add Gi0/0/0/1 198.51.100.1/24
ctl intf addr add Gi0/0/0/2 2001:db8:3::1/64
ctl intf-table bind 0x101 "$BLUE6" Gi0/0/0/1
ctl intf-table bind 0x101 "$BLUE4" Gi0/0/0/1
for i in 0 1 2; do ctl intf state Gi0/0/0/$i up; done
ctl intf show

step "each address became a connected route and a local host route, in the tables of its interface"
wait_until rib_has 0x21000000 '^2001:db8:3::1/128 local'
wait_until rib_has "$BLUE4" '^198.51.100.1/32 local'
wait_until rib_has 0x11000000 '^192.0.2.1/32 local'
ctl rib 0x21000000
ctl rib "$BLUE6"
ctl rib 0x11000000

step "static routes committed: via a next hop of a connected subnet, a backup of distance 10, an interface route, a cross-VRF route"
grep -v '^#' scripts/demo-static.batch | sed 's/^/  /'
ctl commit scripts/demo-static.batch
wait_until rib_has 0x21000000 '^2001:db8:200::/48 static'
wait_until rib_has "$BLUE6" '^2001:db8:300::/48 static'
wait_until rib_has 0x11000000 '^203.0.113.0/24 static'
ctl rib 0x21000000
ctl rib "$BLUE6"
ctl rib 0x11000000
echo "  (only the best distance is offered: the backup waits in the static process)"

step "a route with host bits set is refused, with its reason, and nothing of its batch is applied"
echo 'set /cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/2001:db8:400::1/48/,/nexthop//2001:db8:1::2' \
  >"$SR_RUNDIR/bad.batch"
ctl commit "$SR_RUNDIR/bad.batch" || true

step "what the static processes show"
show srshow6 -H -A 2 -S 1 -V
show srshow6 -H -A 2 -S 1 -Z blue -V
show srshow6 -H -A 2 -S 1 -N
show srshow4 -H -A 1 -S 1 -V
show srshow6 -H -A 2 -S 1 -W

step "Gi0/0/0/0 goes down: its connected and local routes go, 2001:db8:1::2 is unresolved, the backup takes over"
ctl intf state Gi0/0/0/0 down
wait_until rib_has 0x21000000 '^2001:db8:100::/48 static distance 10'
wait_until rib_lacks "$BLUE6" '^2001:db8:300::/48'
wait_until rib_lacks 0x11000000 '^203.0.113.0/24'
ctl rib 0x21000000
ctl rib "$BLUE6"
ctl rib 0x11000000

step "Gi0/0/0/0 comes up again: everything returns, and the best path replaces the backup"
ctl intf state Gi0/0/0/0 up
wait_until rib_has 0x21000000 '^2001:db8:100::/48 static distance 1 '
wait_until rib_has "$BLUE6" '^2001:db8:300::/48 static'
wait_until rib_has 0x11000000 '^203.0.113.0/24 static'
ctl rib 0x21000000
ctl rib summary

step "the platform underneath: roles, counters, a decoded trace, the configuration kept by the store"
ctl role sr_conn6 2
wait_until sh -c "'$BIN/platformctl' ps | grep -qE '^sr_conn6 .* 2\$'"
ctl role sr_conn6 1
first 4 "platformctl counters sr_static6" "$BIN/platformctl" counters sr_static6
echo "\$ srshow6 -H -L | tail -3    # the last 3 lines of the decoded trace"
"$BIN/srshow6" -H -L | sed '/^$/d' | tail -3
ctl config

step "everything stops: the route processes, then platformd; no process is left and the run directory goes"
kill "${pids[@]}"
for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
pids=()
kill "$pd"
wait "$pd" 2>/dev/null || true
pd=
left=
for p in "${started[@]}"; do kill -0 "$p" 2>/dev/null && left="$left $p"; done
rm -rf "$SR_RUNDIR"
if [ -z "$left" ] && [ ! -e "$SR_RUNDIR" ]; then echo "  no process left; $SR_RUNDIR removed"; else echo "  still running:$left" >&2; exit 1; fi
