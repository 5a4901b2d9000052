#!/usr/bin/env bash
# End of configuration for a static process that starts as upgrade
# secondary with many routes configured: platformd with the routes already
# committed (by a first sr_static6, stopped again), the platform's
# upgrade_role set to 2, then sr_static6 started; the time runs from its
# start until the configuration manager sends it the end of configuration,
# that is until the process has applied the store's replay of
# "/cfg/gl/static/" and confirmed it (`platformctl cfgmgr` shows it done;
# the process takes the message from its loop next, behind the RIB batches
# of the replay it has queued). The process's own trace record of the end
# cannot be used: the replay's records push it out of the trace buffer.
# Polling costs a few tens of milliseconds a poll on a loaded machine, so a
# figure is late by up to one poll. Each run starts
# afresh; the line printed holds the median and the route process's peak
# resident memory over the runs:
#
#   routes <n> start_to_eoc_ms <median> route_process_rss_kb <peak>
#
# Usage: bench/bench_upgrade_eoc.sh [build-dir] [runs] [routes]
# (default build-rel 5 140000; a Release build: -DCMAKE_BUILD_TYPE=Release
# -DSR_SANITIZE=OFF). It needs platformd, platformctl, sr_static6, srerr and
# descriptor_libraries built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
runs=${2:-5}
routes=${3:-140000}

case $build in /*) ;; *) build=$PWD/$build ;; esac
BIN=$build/bin
export SR_ROOT=$build/root
for prog in platformd platformctl sr_static6; do
    [ -x "$BIN/$prog" ] || { echo "bench_upgrade_eoc: $BIN/$prog is missing; build it first" >&2; exit 2; }
done
for lib in ekkono/libsrerr.dll bags/libsrbags6.dll; do
    [ -e "$SR_ROOT/pkg/lib/$lib" ] ||
        { echo "bench_upgrade_eoc: $SR_ROOT/pkg/lib/$lib is missing; build srerr and descriptor_libraries" >&2; exit 2; }
done

work=$(mktemp -d /tmp/sr-bench-XXXXXX)
pids=()
cleanup() {
    [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

batch=$work/batch
awk -v n="$routes" 'BEGIN {
    root = "/cfg/gl/static/router/ord_d/default/address/ipv6/unicast/ord_c/default/route/"
    printf "set /cfg/gl/static/router/max/ipv6 maximum=%d\n", n
    for (i = 0; i < n; i++)
        printf "set %s2001:db8:%x:%x::/64/,/nexthop//2001:db8::1\n", root, 256 + int(i / 65536), i % 65536
}' >"$batch"

now_ms() { date +%s%3N; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
ctl() { "$BIN/platformctl" "$@"; }
ready() { ctl ps 2>/dev/null | grep -E "^sr_static6 " | grep -q ' yes  *yes '; }
until_ready() {
    for _ in $(seq 400); do ready && return 0; sleep 0.05; done
    echo "bench_upgrade_eoc: run $run: sr_static6 did not become ready ($SR_RUNDIR/static-first.log: $(tail -n 3 "$SR_RUNDIR/static-first.log" 2>/dev/null))" >&2
    exit 1
}

times=()
peak=0
for run in $(seq "$runs"); do
    export SR_RUNDIR=$work/run$run
    mkdir -m 700 "$SR_RUNDIR"
    "$BIN/platformd" 2>"$SR_RUNDIR/platformd.log" &
    pd=$!
    pids=("$pd")
    for _ in $(seq 100); do [ -S "$SR_RUNDIR/platform.sock" ] && break; sleep 0.05; done

    # The routes, committed by a first instance, which then goes.
    "$BIN/sr_static6" 2>"$SR_RUNDIR/static-first.log" &
    first=$!
    pids+=("$first")
    until_ready
    ctl commit "$batch" 120000 >/dev/null
    kill "$first"
    wait "$first" 2>/dev/null || true
    pids=("$pd")
    while ctl ps 2>/dev/null | grep -qE "^sr_static6 "; do sleep 0.01; done

    ctl set upgrade_role 2
    t0=$(now_ms)
    "$BIN/sr_static6" 2>"$SR_RUNDIR/static.log" &
    sp=$!
    pids+=("$sp")
    until grep -q "^client sr_static6\[$sp\] partition /cfg/gl/static/ done yes" <<<"$(ctl cfgmgr 2>/dev/null)"; do
        if [ $(($(now_ms) - t0)) -gt 120000 ]; then
            echo "bench_upgrade_eoc: run $run: no end of configuration after 120 s" >&2
            exit 1
        fi
        sleep 0.002
    done
    times+=($(($(now_ms) - t0)))
    r=$(hwm_kb "$sp")
    [ "$r" -gt "$peak" ] && peak=$r
    kill "$sp" "$pd" 2>/dev/null || true
    wait "$sp" "$pd" 2>/dev/null || true
    pids=()
done

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "bench_upgrade_eoc: runs (ms): ${times[*]}" >&2
echo "routes $routes start_to_eoc_ms $median route_process_rss_kb $peak"
