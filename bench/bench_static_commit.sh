#!/usr/bin/env bash
# Commit of many static routes, end to end: platformd, a connected route in
# the RIB covering one next hop (added through the RIB's control face), and
# one static process (sr_static6 or sr_static4). One batch sets the maximum
# and the routes, all through that next hop; the time runs from the commit
# until `platformctl rib summary` shows every route installed. Each run
# starts afresh; the line printed holds the median time and the peak
# resident memory of the route process and of platformd over the runs:
#
#   routes <n> commit_to_installed_ms <median> route_process_rss_kb <peak> platformd_rss_kb <peak>
# A run whose routes are not all installed within 120 s fails the
# benchmark.
#
# Usage: bench/bench_static_commit.sh [build-dir] [runs] [routes] [family 6|4]
# (default build-rel 5 140000 6; a Release build: -DCMAKE_BUILD_TYPE=Release
# -DSR_SANITIZE=OFF; the build directory relative to the source tree or
# absolute). It needs platformd, platformctl, sr_static6/4, srerr and
# descriptor_libraries built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
runs=${2:-5}
routes=${3:-140000}
fam=${4:-6}

case $build in /*) ;; *) build=$PWD/$build ;; esac
BIN=$build/bin
export SR_ROOT=$build/root
for prog in platformd platformctl "sr_static$fam"; do
    [ -x "$BIN/$prog" ] || { echo "bench_static_commit: $BIN/$prog is missing; build it first" >&2; exit 2; }
done
# The route process needs its error catalogue and record descriptors.
for lib in ekkono/libsrerr.dll "bags/libsrbags$fam.dll"; do
    [ -e "$SR_ROOT/pkg/lib/$lib" ] ||
        { echo "bench_static_commit: $SR_ROOT/pkg/lib/$lib is missing; build srerr and descriptor_libraries" >&2; exit 2; }
done

if [ "$fam" = 6 ]; then
    afi=ipv6 table=0x21000000 cover=2001:db8::/64 nh=2001:db8::1
else
    afi=ipv4 table=0x11000000 cover=192.0.2.0/24 nh=192.0.2.1
fi

work=$(mktemp -d /tmp/sr-bench-XXXXXX)
pids=()
cleanup() {
    [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "${SR_BENCH_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# The batch: the maximum, then one route per line, all through $nh.
batch=$work/batch
awk -v n="$routes" -v afi="$afi" -v nh="$nh" 'BEGIN {
    root = "/cfg/gl/static/router/ord_d/default/address/" afi "/unicast/ord_c/default/route/"
    printf "set /cfg/gl/static/router/max/%s maximum=%d\n", afi, n
    for (i = 0; i < n; i++) {
        if (afi == "ipv6")
            p = sprintf("2001:db8:%x:%x::/64", 256 + int(i / 65536), i % 65536)
        else
            p = sprintf("%d.%d.%d.0/24", 16 + int(i / 65536), int(i / 256) % 256, i % 256)
        printf "set %s%s/,/nexthop//%s\n", root, p, nh
    }
}' >"$batch"

now_ms() { date +%s%3N; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# CPU time of a process so far (user and system, ms): under load the
# elapsed time also holds the waits for a CPU, this does not.
tick=$(getconf CLK_TCK)
cpu_ms() { awk -v t="$tick" '{ sub(/^.*\) /, ""); print int(($12 + $13) * 1000 / t) }' "/proc/$1/stat"; }
ctl() { "$BIN/platformctl" "$@"; }

# Static paths the RIB holds in the default table.
installed() {
    ctl rib summary 2>/dev/null | awk -v t="$table" '
        $1 == t { for (i = 6; i < NF; i += 2) if ($i == "static") n = $(i + 1) }
        END { print n + 0 }'
}

times=()
committed=()
cpu_route=()
cpu_pd=()
peak_route=0
peak_platformd=0
for run in $(seq "$runs"); do
    export SR_RUNDIR=$work/run$run
    mkdir -m 700 "$SR_RUNDIR"
    "$BIN/platformd" 2>"$SR_RUNDIR/platformd.log" &
    pd=$!
    pids=("$pd")
    for _ in $(seq 100); do [ -S "$SR_RUNDIR/platform.sock" ] && break; sleep 0.05; done
    ctl rib add "$table" "$cover" connected dev 0x10 >/dev/null
    PATH="$BIN:$PATH" "sr_static$fam" 2>"$SR_RUNDIR/static.log" &
    sp=$!
    pids+=("$sp")
    for _ in $(seq 200); do
        ctl ps 2>/dev/null | grep -E "^sr_static$fam " | grep -q ' yes  *yes ' && break
        sleep 0.05
    done

    # SR_BENCH_PERF=<dir>: a CPU profile of platformd and the route process
    # (daemons.data) and of the commit (platformctl.data), one run.
    prof=()
    if [ -n "${SR_BENCH_PERF:-}" ]; then
        perf record -q -F 999 --call-graph "${SR_BENCH_PERF_CALLS:-fp}" -p "$pd,$sp" -o "$SR_BENCH_PERF/daemons.data" 2>/dev/null &
        perfpid=$!
        sleep 0.5
        prof=(perf record -q -F 1999 -g -o "$SR_BENCH_PERF/platformctl.data" --)
    fi
    c_route=$(cpu_ms "$sp")
    c_pd=$(cpu_ms "$pd")
    t0=$(now_ms)
    "${prof[@]}" "$BIN/platformctl" commit "$batch" 120000 >/dev/null
    t1=$(now_ms)
    end=$t1
    while :; do
        got=$(installed)
        if [ "$got" -ge "$routes" ]; then end=$(now_ms); break; fi
        if [ $(($(now_ms) - t1)) -gt 120000 ]; then
            echo "bench_static_commit: run $run: $got of $routes routes installed after 120 s" >&2
            exit 1
        fi
        sleep 0.005
    done
    times+=($((end - t0)))
    committed+=($((t1 - t0)))
    cpu_route+=($(($(cpu_ms "$sp") - c_route)))
    cpu_pd+=($(($(cpu_ms "$pd") - c_pd)))
    if [ -n "${SR_BENCH_PERF:-}" ]; then kill -INT "$perfpid"; wait "$perfpid" || true; fi
    r=$(hwm_kb "$sp")
    p=$(hwm_kb "$pd")
    [ "$r" -gt "$peak_route" ] && peak_route=$r
    [ "$p" -gt "$peak_platformd" ] && peak_platformd=$p
    kill "$sp" "$pd" 2>/dev/null || true
    wait "$sp" "$pd" 2>/dev/null || true
    pids=()
done

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "bench_static_commit: runs (ms): ${times[*]}; of which until the commit returned: ${committed[*]}; CPU of the route process (ms): ${cpu_route[*]}; of platformd: ${cpu_pd[*]}" >&2
echo "routes $routes commit_to_installed_ms $median route_process_rss_kb $peak_route platformd_rss_kb $peak_platformd"
