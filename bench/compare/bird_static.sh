#!/usr/bin/env bash
# The static commit side by side with BIRD 2: the same routes, committed
# here through bench/bench_static_commit.sh (platformd, one static process,
# from `platformctl commit` until the RIB holds every route) and loaded by
# BIRD from its configuration into its own RIB, one run of each in turn so
# that both see the same state of the machine. BIRD runs in a network
# namespace of its own with one veth pair carrying the next hop's subnet
# and no kernel protocol, so nothing reaches a kernel table; its time runs
# from its start until `birdc show route count` counts every route. The
# line printed holds the medians, their ratio (ours over BIRD's) and the
# peak resident memory over the runs: ours is the route process's plus
# platformd's in the same run, BIRD's its one process's.
#
#   routes <n> ours_ms <median> bird_ms <median> ratio <r> ours_peak_kb <kb> bird_peak_kb <kb>
#
# Usage: bench/compare/bird_static.sh [routes] [runs] [family 6|4]
# (default 140000 5 6). It runs as root (namespaces) and installs Debian's
# bird2 when `bird` is missing. It needs the Release build that
# bench_static_commit.sh uses (SR_BENCH_BUILD, default build-rel):
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DSR_SANITIZE=OFF
#   ninja -C build-rel
# The per-run figures go to standard error. A BIRD run that has not counted
# every route after BIRD_LIMIT_S seconds (default 120) fails the benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."
routes=${1:-140000}
runs=${2:-5}
fam=${3:-6}
build=${SR_BENCH_BUILD:-build-rel}
limit_s=${BIRD_LIMIT_S:-120}

case $fam in 4 | 6) ;; *) echo "bird_static: family is 4 or 6, not $fam" >&2; exit 2 ;; esac
case $routes$runs in *[!0-9]*) echo "bird_static: routes and runs are numbers" >&2; exit 2 ;; esac
[ "$routes" -ge 1 ] && [ "$runs" -ge 1 ] || { echo "bird_static: routes and runs are at least 1" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "bird_static: BIRD's namespace needs root" >&2; exit 2; }

if ! command -v bird >/dev/null || ! command -v birdc >/dev/null; then
    echo "bird_static: installing bird2" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y bird2 >&2 || { apt-get update >&2 && apt-get install -y bird2 >&2; }
fi

work=$(mktemp -d /tmp/sr-bird-XXXXXX)
ns=sr_bird_$$
bird_pid=
cleanup() {
    [ -n "$bird_pid" ] && kill "$bird_pid" 2>/dev/null || true
    if ip netns list 2>/dev/null | grep -qw "$ns"; then
        # Only BIRD runs in the namespace, and the namespace is this run's.
        for p in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
        ip netns del "$ns" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The next hop's subnet on one end of a veth pair whose other end is up, so
# the next hop counts as directly reachable. The prefixes are
# bench_static_commit.sh's: 2001:db8:X:Y::/64 and 16+X.Y.Z.0/24.
if [ "$fam" = 6 ]; then
    addr=2001:db8::1/64 nh=2001:db8::2 table=master6
else
    addr=192.0.2.1/24 nh=192.0.2.2 table=master4
fi
ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add b0 type veth peer name b1
ip -n "$ns" link set b1 up
if [ "$fam" = 6 ]; then
    ip -n "$ns" addr add "$addr" dev b0 nodad
else
    ip -n "$ns" addr add "$addr" dev b0
fi
ip -n "$ns" link set b0 up

conf=$work/bird.conf
{
    printf 'router id 192.0.2.1;\nprotocol device { }\nprotocol static {\n  ipv%s;\n' "$fam"
    awk -v n="$routes" -v fam="$fam" -v nh="$nh" 'BEGIN {
        for (i = 0; i < n; i++) {
            if (fam == 6)
                p = sprintf("2001:db8:%x:%x::/64", 256 + int(i / 65536), i % 65536)
            else
                p = sprintf("%d.%d.%d.0/24", 16 + int(i / 65536), int(i / 256) % 256, i % 256)
            printf "  route %s via %s;\n", p, nh
        }
    }'
    printf '}\n'
} >"$conf"

now_ns() { date +%s%N; }
counted() {
    ip netns exec "$ns" birdc -s "$work/bird.ctl" show route count 2>/dev/null |
        awk -v t="$table" '$NF == t && $2 == "of" { print $1; exit }'
}

# One BIRD run: prints "<ms> <peak kb>".
bird_run() {
    rm -f "$work/bird.ctl" "$work/bird.pid"
    local t0 t1 got deadline
    t0=$(now_ns)
    ip netns exec "$ns" bird -c "$conf" -s "$work/bird.ctl" -P "$work/bird.pid"
    deadline=$(($(date +%s) + limit_s))
    while :; do
        got=$(counted || true)
        if [ -n "$got" ] && [ "$got" -ge "$routes" ]; then
            t1=$(now_ns)
            break
        fi
        if [ "$(date +%s)" -gt "$deadline" ]; then
            echo "bird_static: BIRD counted ${got:-no} routes of $routes after $limit_s s" >&2
            return 1
        fi
        sleep 0.01
    done
    bird_pid=$(cat "$work/bird.pid")
    local hwm
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$bird_pid/status")
    kill "$bird_pid"
    while kill -0 "$bird_pid" 2>/dev/null; do sleep 0.05; done
    bird_pid=
    echo "$(((t1 - t0) / 1000000)) $hwm"
}

# One run of ours: prints "<ms> <route process + platformd kb>".
ours_run() {
    local line
    line=$(bench/bench_static_commit.sh "$build" 1 "$routes" "$fam" 2>/dev/null) || {
        echo "bird_static: bench_static_commit.sh failed" >&2
        return 1
    }
    echo "$line" | awk '{ print $4, $6 + $8 }'
}

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

ours_ms=() bird_ms=()
ours_peak=0 bird_peak=0
for run in $(seq "$runs"); do
    r=$(ours_run)
    read -r ms kb <<<"$r"
    ours_ms+=("$ms")
    [ "$kb" -gt "$ours_peak" ] && ours_peak=$kb
    r=$(bird_run)
    read -r bms bkb <<<"$r"
    bird_ms+=("$bms")
    [ "$bkb" -gt "$bird_peak" ] && bird_peak=$bkb
    echo "bird_static: run $run: ours $ms ms $kb kB, BIRD $bms ms $bkb kB" >&2
done
om=$(median "${ours_ms[@]}")
bm=$(median "${bird_ms[@]}")
ratio=$(awk -v o="$om" -v b="$bm" 'BEGIN { printf "%.2f", o / b }')
echo "routes $routes ours_ms $om bird_ms $bm ratio $ratio ours_peak_kb $ours_peak bird_peak_kb $bird_peak"
