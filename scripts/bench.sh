#!/usr/bin/env bash
# Benchmarks: builds the Release tree (build-rel), runs every benchmark of
# the table below several times, and prints one table: the benchmark, the
# median of its figure over the runs, the peak resident memory of its
# process over the runs, and the aim.
#
#   scripts/bench.sh [name filter]
#
# The filter is an extended regular expression matched against the names.
# Environment: BENCH_RUNS runs per command (default 3), BENCH_JOBS ninja jobs
# (default 4), SR_BENCH_BUILD the build directory (default build-rel).
#
# Adding a benchmark: one `row` line in the table, and its program or script
# under bench/. Commands run in the build directory ($SR_ROOT_DIR is the
# source tree); rows with the same command share its runs, so a program
# that prints several figures is run once per round for all of its rows.
set -euo pipefail

ROOT_DIR=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${SR_BENCH_BUILD:-$ROOT_DIR/build-rel}
RUNS=${BENCH_RUNS:-3}
JOBS=${BENCH_JOBS:-4}
FILTER=${1:-}
export SR_ROOT_DIR=$ROOT_DIR

# ---------------------------------------------------------------------------
# The table.
#   row NAME COMMAND FIGURE UNIT AIM
# FIGURE: an extended regular expression over the command's output whose
# first group is the number (the first matching line counts).
# AIM: "<N" or ">N" in UNIT (then the last column says whether the median
# meets it), any other text (shown as it is), or "" for none.
# Ninja targets the rows need beyond the programs of bench/ go in TARGETS.
TARGETS=(platformd platformctl sr_static6 sr_static4 srerr descriptor_libraries)
table() {
    row "topology events, per event (IPv6)" "bench/bench_topology_event6 140000 5" \
        '^event +([0-9.]+) ns/event' ns "<1000"
    row "topology events, memory per route (IPv6)" "bench/bench_topology_event6 140000 5" \
        '^memory +([0-9.]+) B/route' B "<300"
    row "topology events, per event (IPv4)" "bench/bench_topology_event4 140000 5" \
        '^event +([0-9.]+) ns/event' ns "<1000"
    row "topology events, memory per route (IPv4)" "bench/bench_topology_event4 140000 5" \
        '^memory +([0-9.]+) B/route' B "<300"
    row "RIB, 140,000 routes sent and answered" "bench/bench_rib 5" \
        'sent and answered in ([0-9.]+) ms' ms "<150"
    row "RIB, memory per route" "bench/bench_rib 5" \
        'RIB memory ([0-9.]+) bytes a route' B "<200"
    row "BFD, 10,000 sessions created in one call and reported up" "bench/bench_bfd_sessions" \
        '^median: ([0-9.]+) ms' ms "<50"
    row "tracked objects, 10,000 set down until only backups are installed" "bench/bench_track 10000 5" \
        '^down ([0-9.]+) ms' ms "<50"
    row "tracked objects, 10,000 set up until the tracked paths are back" "bench/bench_track 10000 5" \
        '^up ([0-9.]+) ms' ms "<50"
    row "BFD next hops, 1,000 sessions of 10,000 routes set down until only backups are installed" \
        "bench/bench_bfd_nexthops 1000 10 5" '^down ([0-9.]+) ms' ms "<100"
    row "BFD next hops, 1,000 sessions of 10,000 routes set up until the BFD paths are back" \
        "bench/bench_bfd_nexthops 1000 10 5" '^up ([0-9.]+) ms' ms "<100"
    row "SR policies, 10,000 brought up in one notification until every route is installed" "bench/bench_srpce 10000 5" \
        '^up ([0-9.]+) ms' ms "<200"
    row "explicit paths, 10,000 routes through 100 auto-tunnels, commit's return until all installed with their labels" \
        "bench/bench_scenario te 10000 3 100" '^median ([0-9.]+) ms' ms "<250"
    row "local labels, 10,000 routes granted their labels" "bench/bench_labels" '^granted ([0-9.]+)' ms "<250"
    row "local labels, label database restart until recovery completes" "bench/bench_labels" '^recovered ([0-9.]+)' ms "<250"
    row "store commit, 140,000 realistic routes, store's share" "bench/bench_store_commit 140000 realistic 3" \
        "^realistic, median of the later cycles, store's share: create ([0-9.]+) ms" ms "<80"
    row "store client, verify pass over 140,000 items" "bench/bench_store_commit_pass --benchmark_time_unit=ms" \
        '^BM_verify_pass +([0-9.]+) ms' ms ""
    row "store client, apply pass over 140,000 items" "bench/bench_store_commit_pass --benchmark_time_unit=ms" \
        '^BM_apply_pass +([0-9.]+) ms' ms ""
    row "store state, save 140,000 routes" "bench/bench_store_state --benchmark_time_unit=ms" \
        '^BM_SaveState +([0-9.]+) ms' ms ""
    row "store state, load 140,000 routes" "bench/bench_store_state --benchmark_time_unit=ms" \
        '^BM_LoadState +([0-9.]+) ms' ms ""
    row "registry, register 10,000 tables" "bench/bench_registry 10000 5" \
        '^register +([0-9.]+) ms' ms "<1000"
    row "registry, define 10,000 tables" "bench/bench_registry 10000 5" \
        '^define +([0-9.]+) ms' ms ""
    row "registry, withdraw 10,000 tables" "bench/bench_registry 10000 5" \
        '^withdraw +([0-9.]+) ms' ms ""
    row "interface manager, 10,000 interfaces reported" "bench/bench_im 10000 5" \
        'median of [0-9]+ rounds: create ([0-9.]+) ms' ms ""
    row "interface manager, heap per interface" "bench/bench_im 10000 5" \
        'heap kept by the interface manager: ([0-9.]+) bytes' B ""
    row "event loop, pulse turn beside 10,000 timer trees" "bench/bench_event_loop --benchmark_time_unit=ns" \
        '^BM_PulseTurn/10000 +([0-9.]+) ns' ns "as with 10 trees"
    row "event loop, timer turn beside 10,000 timer trees" "bench/bench_event_loop --benchmark_time_unit=ns" \
        '^BM_TimerExpiryTurn/10000 +([0-9.]+) ns' ns "as with 10 trees"
    row "transport, 140,000-item batch through platformd" "bench/bench_transport --benchmark_time_unit=ms" \
        '^BM_BatchThroughPlatformd/real_time +([0-9.]+) ms' ms ""
    row "radix, insert 140,000 IPv6 prefixes" \
        "bench/bench_radix --benchmark_filter=/128/140000 --benchmark_time_unit=ms" \
        '^BM_Insert/128/140000[^ ]* +([0-9.]+) ms' ms ""
    row "radix, longest match of 140,000 IPv6 prefixes" \
        "bench/bench_radix --benchmark_filter=/128/140000 --benchmark_time_unit=ms" \
        '^BM_LongestMatch/128/140000[^ ]* +([0-9.]+) ms' ms ""
    row "radix, tree memory per prefix (140,000 IPv6)" \
        "bench/bench_radix --benchmark_filter=/128/140000 --benchmark_time_unit=ms" \
        '^BM_Insert/128/140000.* tree_bytes_per_prefix=([0-9.]+)' B ""
    row "scenario: 10,000 interfaces up, 40,000 routes in RIB" "bench/bench_scenario interfaces 10000 5" \
        'create until the RIB holds [0-9]+ routes ([0-9.]+) ms' ms "<100"
    row "scenario: 10,000 interfaces deleted, RIB empty" "bench/bench_scenario interfaces 10000 5" \
        'delete until none ([0-9.]+) ms' ms ""
    row "scenario: 10,000 interfaces, platformd peak RSS" "bench/bench_scenario interfaces 10000 5" \
        '^peak RSS.* platformd ([0-9]+)' kB ""
    row "scenario: 10,000 interfaces, sr_conn6 peak RSS" "bench/bench_scenario interfaces 10000 5" \
        '^peak RSS.* sr_conn6 ([0-9]+)' kB ""
    row "scenario: flap under 10,000 static routes, down" "bench/bench_scenario flap 10000 9" \
        'down until none installed ([0-9.]+) ms' ms "<50"
    row "scenario: flap under 10,000 static routes, up" "bench/bench_scenario flap 10000 9" \
        'up until all installed ([0-9.]+) ms' ms "<50"
    row "scenario: flap, sr_static6 peak RSS" "bench/bench_scenario flap 10000 9" \
        '^peak RSS.* sr_static6 ([0-9]+)' kB ""
    row "scenario: flap under 10,000 static routes with backups, down" "bench/bench_scenario backups 10000 9" \
        'down until every backup selected ([0-9.]+) ms' ms "<50"
    row "scenario: flap under 10,000 static routes with backups, up" "bench/bench_scenario backups 10000 9" \
        'up until every primary selected ([0-9.]+) ms' ms "<50"
    row "scenario: 1,000 next hops' cover withdrawn" "bench/bench_scenario nexthops 10000 9" \
        'route removed until none installed ([0-9.]+) ms' ms "<50"
    row "scenario: 1,000 next hops' cover restored" "bench/bench_scenario nexthops 10000 9" \
        'route back until all installed ([0-9.]+) ms' ms "<50"
    row "scenario: next hops, sr_static6 peak RSS" "bench/bench_scenario nexthops 10000 9" \
        '^peak RSS.* sr_static6 ([0-9]+)' kB ""
    row "OpenConfig overlay, list 140,000 route keys" "bench/bench_ocni 140000" \
        'list of route keys: [0-9]+ keys in ([0-9.]+) ms' ms "<500"
    row "OpenConfig overlay, finddata of every route's next hops, callbacks" "bench/bench_ocni 140000" \
        'finddata callbacks alone: [0-9]+ next hops in ([0-9.]+) s' s "<2"
    row "OpenConfig overlay, the same finddata through platformd" "bench/bench_ocni 140000" \
        'finddata of every route.s next hops: [0-9]+ next hops in ([0-9.]+) s' s ""
    row "telemetry, events received after a 140,000-route commit" "bench/bench_ocni 140000" \
        'telemetry events: [0-9]+ received of [0-9]+ \([0-9]+ by the commit.s return, the rest ([0-9.]+) ms later' \
        ms "<1000"
    # One commit per run (the script's own median is over that one run);
    # 250 bytes a route of 140,000 is 34,180 kB.
    row "static commit, 140,000 routes to installed (IPv6)" \
        'bash "$SR_ROOT_DIR/bench/bench_static_commit.sh" "$PWD" 1 140000 6' \
        'commit_to_installed_ms ([0-9.]+)' ms "<250"
    row "static commit, route process peak (IPv6)" \
        'bash "$SR_ROOT_DIR/bench/bench_static_commit.sh" "$PWD" 1 140000 6' \
        'route_process_rss_kb ([0-9.]+)' kB "<34180"
    row "static commit, platformd peak (IPv6)" \
        'bash "$SR_ROOT_DIR/bench/bench_static_commit.sh" "$PWD" 1 140000 6' \
        'platformd_rss_kb ([0-9.]+)' kB ""
    row "static commit, 140,000 routes to installed (IPv4)" \
        'bash "$SR_ROOT_DIR/bench/bench_static_commit.sh" "$PWD" 1 140000 4' \
        'commit_to_installed_ms ([0-9.]+)' ms "<250"
    row "static commit, route process peak (IPv4)" \
        'bash "$SR_ROOT_DIR/bench/bench_static_commit.sh" "$PWD" 1 140000 4' \
        'route_process_rss_kb ([0-9.]+)' kB "<34180"
    row "upgrade secondary, start to end of configuration, 140,000 routes" \
        'bash "$SR_ROOT_DIR/bench/bench_upgrade_eoc.sh" "$PWD" 1 140000' \
        'start_to_eoc_ms ([0-9.]+)' ms "<1000"
    row "srshow6 listing 140,000 routes, time" "bench/bench_show_routes 140000 5" \
        '^srshow6 time ([0-9.]+) ms' ms "<1000"
    row "srshow6 listing 140,000 routes, peak memory" "bench/bench_show_routes 140000 5" \
        '^srshow6 peak memory ([0-9.]+) MB' MB "<100"
    row "policy prefix set of 10,000 entries, per evaluation" "bench/bench_prefix_set 5" \
        '([0-9.]+) ns per evaluation' ns "<200"
}
# ---------------------------------------------------------------------------

NAMES=() COMMANDS=() FIGURES=() UNITS=() AIMS=()
row() {
    [[ -n $FILTER && ! $1 =~ $FILTER ]] && return 0
    NAMES+=("$1") COMMANDS+=("$2") FIGURES+=("$3") UNITS+=("$4") AIMS+=("$5")
}
table
if ((${#NAMES[@]} == 0)); then
    echo "bench.sh: no benchmark matches '$FILTER'" >&2
    exit 2
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$ROOT_DIR" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSR_SANITIZE=OFF -DSR_BENCH=ON \
    "${launcher[@]}" >/dev/null
if ! ninja -C "$BUILD" -t targets all | grep -q '^bench/all:'; then
    echo "bench.sh: the benchmarks are not built (is Google Benchmark installed?)" >&2
    exit 1
fi
ninja -C "$BUILD" -j"$JOBS" bench/all "${TARGETS[@]}" >/dev/null

TIME=/usr/bin/time
[[ -x $TIME ]] || TIME=

# Each distinct command runs RUNS times; its outputs and peak resident sizes
# (kB) are kept under one directory per command.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A DIR_OF
ncommands=0
for cmd in "${COMMANDS[@]}"; do
    [[ -n ${DIR_OF[$cmd]:-} ]] && continue
    dir=$work/$ncommands
    ncommands=$((ncommands + 1))
    mkdir "$dir"
    DIR_OF[$cmd]=$dir
    echo "running ($RUNS times): $cmd" >&2
    for ((i = 1; i <= RUNS; i++)); do
        if [[ -n $TIME ]]; then
            (cd "$BUILD" && $TIME -f %M -o "$dir/rss.$i" bash -c "$cmd") >"$dir/out.$i" 2>&1 || touch "$dir/failed"
        else
            (cd "$BUILD" && bash -c "$cmd") >"$dir/out.$i" 2>&1 || touch "$dir/failed"
        fi
    done
done

# The figure's expression may hold any printable character: sed's
# delimiter is a control character.
SEP=$'\001'
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

printf '%-54s %12s %-3s %10s  %-17s %s\n' benchmark median "" "peak RSS" aim ""
for i in "${!NAMES[@]}"; do
    dir=${DIR_OF[${COMMANDS[$i]}]}
    values=$(for f in "$dir"/out.*; do
        sed -nE "s${SEP}.*${FIGURES[$i]}.*${SEP}\\1${SEP}p" "$f" | head -n 1
    done)
    med=$(printf '%s\n' "$values" | grep -E '^[0-9.]+$' | median | awk '{ printf "%.5g", $1 }' || true)
    rss=$(cat "$dir"/rss.* 2>/dev/null | grep -E '^[0-9]+$' | sort -n | tail -n 1 || true)
    rss_text=${rss:+$(awk -v k="$rss" 'BEGIN { printf "%.1f MB", k / 1024 }')}
    aim=${AIMS[$i]}
    verdict=
    if [[ -z $med ]]; then
        med=-
        verdict=$([[ -e $dir/failed ]] && echo "failed" || echo "no figure")
    elif [[ $aim =~ ^([\<\>])([0-9.]+)$ ]]; then
        verdict=$(awk -v m="$med" -v op="${BASH_REMATCH[1]}" -v a="${BASH_REMATCH[2]}" \
            'BEGIN { ok = op == "<" ? m < a : m > a; print ok ? "met" : "MISSED" }')
        aim="$aim ${UNITS[$i]}"
    fi
    printf '%-54s %12s %-3s %10s  %-17s %s\n' "${NAMES[$i]}" "$med" "${UNITS[$i]}" "${rss_text:--}" "${aim:--}" \
        "$verdict"
done

# Programs of bench/ that no row runs yet.
for prog in "$BUILD"/bench/bench_* "$ROOT_DIR"/bench/*.sh; do
    [[ -x $prog ]] || continue
    name=$(basename "$prog")
    used=
    for cmd in "${COMMANDS[@]}"; do
        [[ $cmd == *"$name"* ]] && used=1 && break
    done
    [[ -z $used && -z $FILTER ]] && echo "not in the table: bench/$name" >&2
done
exit 0
