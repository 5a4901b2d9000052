#!/usr/bin/env bash
# The main job: builds everything, starts platformd and route processes in a
# private run directory, and shows through platformctl what they do.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${SR_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build"
BIN=$PWD/$build/bin
export SR_ROOT=$PWD/$build/root
export SR_RUNDIR=$(mktemp -d /tmp/sr-demo-XXXXXX)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$SR_RUNDIR"' EXIT

step() { printf '\n== %s\n' "$*"; }
ctl() { echo "\$ platformctl $*"; "$BIN/platformctl" "$@"; }
wait_ready() {
  for _ in $(seq 100); do
    "$BIN/platformctl" ps 2>/dev/null | grep -E "(^|/)$1 " | grep -q ' yes  *yes ' && return 0
    sleep 0.1
  done
  echo "demo: $1 did not become ready" >&2; return 1
}

step "platformd in $SR_RUNDIR"
"$BIN/platformd" 2>"$SR_RUNDIR/platformd.log" &
pids+=($!)
for _ in $(seq 100); do [ -S "$SR_RUNDIR/platform.sock" ] && break; sleep 0.1; done
ctl get

step "the connected and local processes start, register with the system manager and report ready"
for prog in sr_conn6 sr_local6 sr_conn4 sr_local4; do
  # Started by name, as an operator would: the process name is argv[0].
  PATH="$BIN:$PATH" "$prog" 2>>"$SR_RUNDIR/processes.log" &
  pids+=($!)
done
for prog in sr_conn6 sr_local6 sr_conn4 sr_local4; do wait_ready $prog; done
ctl ps

step "the node role changes: each process follows the role it is given"
ctl role sr_conn6 2
ctl role sr_local4 2
sleep 0.2
ctl ps

step "the table registry: each process registered for the tables of its family; a table defined is learnt"
ctl registry clients
ctl vrf define red
ctl table define red default ipv6
ctl tables
sleep 0.2
echo "\$ platformctl trace connected/ipv6   (the last record: table created, with its id)"
"$BIN/platformctl" trace connected/ipv6 | tail -n 1

step "operational data: each process serves its tree in the store; platformctl reads the root and the fixed lists"
ctl oper /oper/connected/gl/ipv6/ list
ctl oper /oper/connected/gl/ipv6/ifdb/default/ list
ctl oper /oper/connected/gl/ipv6/ifdb/default/default/ list
ctl oper /oper/connected/gl/ipv6/table/0x21000000/default list
ctl oper /oper/local/gl/ipv4/ list
echo "  (a table id that is not defined is refused with the table lookup's code)"
ctl oper /oper/connected/gl/ipv6/table/0x5/default list || true

step "diagnostics: error counters, a debug option switched on, a fault point armed"
ctl counters sr_conn6 | head -8
echo "  ..."
ctl debug sr_conn6 main/events on
ctl role sr_conn6 1
sleep 0.3
echo "  debug lines of sr_conn6 while main/events is on:"
grep 'debug .*main/events' "$SR_RUNDIR/processes.log" | tail -3 | sed 's/^/  /'
ctl debug sr_conn6 main/events off
ctl fault sr_conn6 "Path Allocation Failure" 1 1
ctl fault sr_conn6 2 off

step "the platform's interface manager and RIB (the route processes' clients of them come next)"
ctl intf create Gi0/0/0/0
ctl intf addr add Gi0/0/0/0 2001:db8:1::1/64
ctl intf state Gi0/0/0/0 up
ctl intf show
ctl rib add 0x21000000 2001:db8:1::/64 connected dev 0x100
ctl rib 0x21000000
ctl rib summary

step "the show program decodes a process's trace buffer"
echo "\$ srshow6 -F -L | tail -3"
"$BIN/srshow6" -F -L | tail -3

step "the cleanup notification ends a process with status 0"
ctl cleanup sr_local4 1
sleep 0.5
ctl ps

step "a start-up made to fail (system manager refuses readiness) is logged and exits nonzero"
ctl fail sysmgr ready once 0x4375C200
set +e
PATH="$BIN:$PATH" sr_local6 2>&1 | sed 's/^/  sr_local6: /'
echo "  exit status: ${PIPESTATUS[0]}"
set -e

step "the platform log"
ctl log
