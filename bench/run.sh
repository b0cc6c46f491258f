#!/usr/bin/env bash
# Runs the benchmarks and prints their figures. Builds what it needs in its own
# folders (build/bench, build/bench-win), starts its own Xvfb, Wine prefix and
# stand-in games, and ends all of them, by process id, when it exits.
#
# Usage: bash bench/run.sh [SECTION...]
#   sections: exe timevalues heap copy wine-copy latency idle   (default: all)
# Environment:
#   IDLE_SECONDS      length of the idle measurement (default 60)
#   WINE_BASE_SECONDS Wine server's own rate before the tool starts (default 20)
#   LATENCY_SAVES     saves in the latency run (default 50)
#   LATENCY_BYTES     size of each save file the stand-in writes (default: small)
#   COPY_SIZES        save sizes in MiB for the copy runs (default "1 16 256")
#   COPY_ROUNDS       rounds per size (default 7 natively, 5 under Wine)
#   HEAPTRACK_SHORT / HEAPTRACK_LONG  monitoring seconds of the two heaptrack
#                     runs whose difference gives mallocs per cycle (5 / 25)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

BUILD=${BUILD:-$root/build/bench}
WIN_BUILD=${WIN_BUILD:-$root/build/bench-win}
IDLE_SECONDS=${IDLE_SECONDS:-60}
WINE_BASE_SECONDS=${WINE_BASE_SECONDS:-20}
LATENCY_SAVES=${LATENCY_SAVES:-50}
COPY_SIZES=${COPY_SIZES:-"1 16 256"}
HEAPTRACK_SHORT=${HEAPTRACK_SHORT:-5}
HEAPTRACK_LONG=${HEAPTRACK_LONG:-25}

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
CLK_TCK=$(getconf CLK_TCK)

sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(exe timevalues heap copy wine-copy latency idle)
wants() {
    local s
    for s in "${sections[@]}"; do [ "$s" = "$1" ] && return 0; done
    return 1
}

# ---- what is started here, and its end -------------------------------------

pids=()
WORK=$(mktemp -d /tmp/quillward-bench.XXXXXX)
export QW_BENCH_DIR=$WORK
prefix_made=""

cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "$prefix_made" ]; then
        WINEPREFIX="$WORK/prefix" "$WINESERVER" -k 2>/dev/null || true
        WINEPREFIX="$WORK/prefix" "$WINESERVER" -w 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

note() { printf '%s\n' "$*"; }
heading() { printf '\n== %s ==\n' "$*"; }
die() {
    echo "bench: $*" >&2
    exit 1
}

wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -le "$deadline" ] || return 1
        sleep 0.05
    done
}
contains() { grep -qF -- "$2" "$1" 2>/dev/null; }

# ---- builds ----------------------------------------------------------------

build_native() {
    [ -f "$BUILD/build.ninja" ] || cmake --preset native -B "$BUILD" >/dev/null
    cmake --build "$BUILD" -j "$(nproc)" >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log"; die "native build failed"; }
    [ -x "$BUILD/bench/time_values_bench" ] ||
        die "the benchmarks were not built (is libbenchmark-dev installed?)"
}

build_windows() {
    [ -f "$WIN_BUILD/build.ninja" ] || cmake --preset windows -B "$WIN_BUILD" >/dev/null
    cmake --build "$WIN_BUILD" -j "$(nproc)" >"$WORK/build-win.log" 2>&1 || { cat "$WORK/build-win.log"; die "Windows build failed"; }
    # The copy benchmark links the same backend library as quillward.exe. That
    # library brings its own versions of a few of the C++ library's throw
    # helpers; the benchmark's own code needs others from the same object, so
    # the backend's are let stand beside them.
    mkdir -p "$WIN_BUILD/bench"
    x86_64-w64-mingw32-g++ -std=c++20 -O2 -static -s -Wl,--allow-multiple-definition -I"$root/src" \
        "$root/bench/wine_copy_bench.cpp" "$WIN_BUILD/src/platform/win32/libquillward_platform.a" \
        -luser32 -o "$WIN_BUILD/bench/wine_copy_bench.exe"
}

# ---- CPU time of a process, from /proc -----------------------------------

# Ticks of user + system time of the process and its waited-for children,
# in nanoseconds (resolution 1/CLK_TCK s).
cpu_ticks_ns() {
    awk -v tck="$CLK_TCK" '{ sub(/^.*\) /, ""); print ($12 + $13 + $14 + $15) * 1000000000 / tck }' \
        "/proc/$1/stat"
}
# Nanoseconds on the CPU, summed over the process's threads (schedstat: exact).
cpu_sched_ns() {
    { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%d\n", s }'
}
# ms of CPU per minute from two nanosecond readings over SECONDS.
per_minute() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { printf "%.2f", (b - a) / 1e6 * 60 / s }'; }

# ---- Xvfb and the X11 stand-in ---------------------------------------------

start_xvfb() {
    [ -n "${DISPLAY_STARTED:-}" ] && return 0
    command -v Xvfb >/dev/null || die "Xvfb is not installed"
    Xvfb -displayfd 9 -nolisten tcp -screen 0 320x200x24 9>"$WORK/display" >/dev/null 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    wait_until 10 test -s "$WORK/display" || die "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$WORK/display")"
    DISPLAY_STARTED=1
}

# start_x11_game FOLDER [options]: the stand-in in FOLDER; commands on fd 8.
start_x11_game() {
    local folder=$1
    shift
    rm -f "$WORK/x11game.in"
    mkfifo "$WORK/x11game.in"
    (cd "$folder" && exec "$BUILD/tools/standin_x11/standin_x11" "$@" <"$WORK/x11game.in" \
        >"$WORK/x11game.out") &
    x11_game_pid=$!
    pids+=("$x11_game_pid")
    exec 8>"$WORK/x11game.in"
    wait_until 10 contains "$WORK/x11game.out" ready || die "the X11 stand-in did not start"
}
x11_answers() { grep -c '^ok ' "$WORK/x11game.out" || true; }
x11_answered() { [ "$(x11_answers)" -gt "$1" ]; }
x11_game() {
    local before
    before=$(x11_answers)
    echo "$1" >&8
    wait_until 10 x11_answered "$before" || die "the X11 stand-in did not answer '$1'"
}

# ---- Wine ------------------------------------------------------------------

make_prefix() {
    [ -n "$prefix_made" ] && return 0
    [ -x "$WINE" ] || die "$WINE is missing (wine64)"
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$WORK/prefix"
    prefix_made=1
    (unset DISPLAY; "$WINE" wineboot -i >/dev/null 2>&1) || true
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$WINESERVER" -k || true
    "$WINESERVER" -w || true
    [ -f "$WINEPREFIX/system.reg" ] || die "could not create the Wine prefix"
}

# Processes of this prefix, apart from the ones named in $@.
prefix_pids() {
    local p skip
    for p in /proc/[0-9]*; do
        p=${p#/proc/}
        for skip in "$@"; do [ "$p" = "$skip" ] && continue 2; done
        # Wine's own programs only: the native ones started here inherit the
        # variable too.
        [[ "$(readlink "/proc/$p/exe" 2>/dev/null)" == /usr/lib/wine/* ]] || continue
        { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "$p"
    done
    return 0
}
wineserver_pid() {
    local p
    for p in $(prefix_pids); do
        grep -q wineserver "/proc/$p/cmdline" 2>/dev/null && echo "$p" && return 0
    done
    return 0
}
sum_sched_ns() {
    local p total=0
    for p in "$@"; do total=$((total + $(cpu_sched_ns "$p"))); done
    echo "$total"
}

# ---- a save folder -----------------------------------------------------------

make_save_folder() {
    mkdir -p "$1"
    head -c 300000 /dev/zero | tr '\0' 'g' >"$1/BALDUR.gam"
    head -c 4000000 /dev/zero | tr '\0' 's' >"$1/BALDUR.SAV"
    touch -d '-1 hour' "$1/BALDUR.gam" "$1/BALDUR.SAV"
}

# =============================================================================

note "Quillward benchmarks — $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
    "$(uname -r), $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
note "commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')"

build_native
if wants exe || wants wine-copy || wants idle; then build_windows; fi

if wants exe; then
    heading "quillward.exe"
    exe="$WIN_BUILD/quillward.exe"
    note "size: $(stat -c %s "$exe") bytes"
    note "imports: $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { printf "%s ", $3 }')"
    note "native quillward: $(stat -c %s "$BUILD/quillward") bytes (RelWithDebInfo, not stripped)"
fi

if wants timevalues; then
    heading "time values (Google Benchmark, median of 5 repetitions)"
    "$BUILD/bench/time_values_bench" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
        --benchmark_format=json >"$WORK/timevalues.json" 2>/dev/null
    jq -r '[.benchmarks[] | select(.aggregate_name == "median") | {key: .run_name, value: .cpu_time}]
           | from_entries as $t
           | ["format_serial_name", "strftime_name"], ["now_serial", "time_localtime"],
             ["file_serial", "stat_localtime"], ["now_to_name", "time_to_strftime_name"]
           | "\(.[0]): \($t[.[0]] | . * 10 | round / 10) ns   \(.[1]): \($t[.[1]] | . * 10 | round / 10) ns   ratio \(.[0])/\(.[1]): \($t[.[0]] / $t[.[1]] * 100 | round / 100)"' \
        "$WORK/timevalues.json"
fi

if wants heap; then
    heading "heap: allocation counter (operator new) on the real POSIX backend"
    start_xvfb
    mkdir -p "$WORK/heapgame"
    start_x11_game "$WORK/heapgame"
    "$BUILD/bench/heap_bench" 5

    heading "heap: heaptrack on the native quillward (every malloc, Xlib's included)"
    if command -v heaptrack >/dev/null; then
        # Two runs that differ only in how long the game stays open: the
        # difference of their totals is what the extra cycles allocated.
        declare -A heap_calls heap_file
        for length in "$HEAPTRACK_SHORT" "$HEAPTRACK_LONG"; do
            folder="$WORK/heaptrack-$length"
            make_save_folder "$folder"
            x11_game open
            (cd "$folder" && exec heaptrack -o "$WORK/ht-data-$length" "$BUILD/quillward" \
                >"$WORK/ht-out-$length" 2>"$WORK/ht-err-$length" </dev/null) &
            ht_pid=$!
            pids+=("$ht_pid")
            wait_until 20 contains "$WORK/ht-out-$length" "Game found" ||
                die "quillward under heaptrack did not find the game: $(cat "$WORK/ht-out-$length" "$WORK/ht-err-$length")"
            sleep "$length"
            x11_game close
            wait "$ht_pid" || true
            file=$(compgen -G "$WORK/ht-data-$length.*" | head -n1 || true)
            [ -n "$file" ] || die "heaptrack wrote no data: $(cat "$WORK/ht-err-$length")"
            heap_file[$length]=$file
            heap_calls[$length]=$(heaptrack_print "$file" 2>/dev/null |
                awk '/^calls to allocation functions:/ { print $5 }')
            note "monitoring ${length} s: $(heaptrack_print "$file" 2>/dev/null |
                grep -E '^(calls to allocation functions|peak heap memory consumption):' | tr '\n' ' ')"
        done
        note "mallocs per monitoring cycle: $(awk -v a="${heap_calls[$HEAPTRACK_SHORT]}" \
            -v b="${heap_calls[$HEAPTRACK_LONG]}" -v s="$((HEAPTRACK_LONG - HEAPTRACK_SHORT))" \
            'BEGIN { printf "%.2f", (b - a) / s }') (difference of the two runs over $((HEAPTRACK_LONG - HEAPTRACK_SHORT)) cycles)"
        note "where the extra cycles' mallocs come from (heaptrack_print --diff, top call sites):"
        heaptrack_print -f "${heap_file[$HEAPTRACK_LONG]}" -d "${heap_file[$HEAPTRACK_SHORT]}" \
            -p 0 -a 1 -T 0 -l 0 -n 3 -s 0 2>/dev/null |
            awk '/^MOST CALLS/ { on = 1; next } on && /^$/ { blank++ } on && blank >= 4 { exit } on { print "    " $0 }'
    else
        note "heaptrack not installed: skipped"
    fi
    # No window of this stand-in may outlive the section: a later tool would
    # keep watching it.
    echo quit >&8
    exec 8>&-
    wait "$x11_game_pid" 2>/dev/null || true
fi

if wants copy; then
    heading "snapshot copy, native: both files staged, examined again and committed vs cp -p (and + sync) (median of ${COPY_ROUNDS:-7})"
    # shellcheck disable=SC2086
    "$BUILD/bench/snapshot_bench" "${COPY_ROUNDS:-7}" $COPY_SIZES
fi

if wants wine-copy; then
    heading "snapshot copy, Wine: both files staged, examined again and committed vs cmd /c copy (median of ${COPY_ROUNDS:-5})"
    make_prefix
    mkdir -p "$WORK/winecopy"
    # shellcheck disable=SC2086
    (cd "$WORK/winecopy" && unset DISPLAY && "$WINE" "$WIN_BUILD/bench/wine_copy_bench.exe" \
        "${COPY_ROUNDS:-5}" $COPY_SIZES)
fi

if wants latency; then
    heading "detection latency, native ($LATENCY_SAVES saves, files ${LATENCY_BYTES:-default-size} at random moments of the cycle)"
    start_xvfb
    "$BUILD/bench/latency_bench" "$BUILD/quillward" "$BUILD/tools/standin_x11/standin_x11" \
        "$LATENCY_SAVES" ${LATENCY_BYTES:+"$LATENCY_BYTES"}
fi

if wants idle; then
    heading "idle cost: CPU per minute of monitoring with no saves (${IDLE_SECONDS} s window)"
    start_xvfb
    make_prefix

    # Wine: the stand-in first, and the rate of the prefix's processes with it
    # alone, before the tool starts.
    wsave="$WORK/idle-wine/save"
    make_save_folder "$wsave"
    mkfifo "$WORK/winegame.in"
    (cd "$wsave" && unset DISPLAY && exec "$WINE" "$WIN_BUILD/tools/standin_win32/standin_game.exe" \
        <"$WORK/winegame.in" >"$WORK/winegame.out" 2>/dev/null) &
    wine_game_pid=$!
    pids+=("$wine_game_pid")
    exec 7>"$WORK/winegame.in"
    wait_until 60 contains "$WORK/winegame.out" ready || die "the Windows stand-in did not start"
    sleep 2
    server=$(wineserver_pid)
    [ -n "$server" ] || die "no wineserver found for the prefix"

    # Natively: the tool, the loops and the sleep, started meanwhile.
    nsave="$WORK/idle-native/save"
    make_save_folder "$nsave"
    start_x11_game "$nsave"
    (cd "$nsave" && exec "$BUILD/quillward" >"$WORK/native.out" 2>&1 </dev/null) &
    native_pid=$!
    (cd "$nsave" && exec bash -c 'while :; do stat -c %Y BALDUR.SAV >/dev/null; sleep 1; done') &
    loop_pid=$!
    mkfifo "$WORK/never"
    (cd "$nsave" && exec bash -c 'exec 3<>"$1"; while :; do [ BALDUR.SAV -nt /dev/null ]; read -r -t 1 -u 3 || :; done' \
        _ "$WORK/never") &
    builtin_loop_pid=$!
    (cd "$nsave" && exec "$BUILD/bench/idle_floor" 1000) &
    floor_1s_pid=$!
    (cd "$nsave" && exec "$BUILD/bench/idle_floor" 50) &
    floor_50ms_pid=$!
    sleep 100000 &
    sleep_pid=$!
    pids+=("$native_pid" "$loop_pid" "$builtin_loop_pid" "$floor_1s_pid" "$floor_50ms_pid" "$sleep_pid")
    wait_until 10 contains "$WORK/native.out" "Game found" || die "the native tool did not find the game"

    base_pids=$(prefix_pids | tr '\n' ' ')
    # shellcheck disable=SC2086
    base0=$(sum_sched_ns $base_pids)
    server_base0=$(cpu_sched_ns "$server")
    sleep "$WINE_BASE_SECONDS"
    # shellcheck disable=SC2086
    base1=$(sum_sched_ns $base_pids)
    server_base1=$(cpu_sched_ns "$server")

    (cd "$wsave" && unset DISPLAY && exec "$WINE" "$WIN_BUILD/quillward.exe" >"$WORK/wine.out" \
        2>/dev/null </dev/null) &
    wine_tool_pid=$!
    pids+=("$wine_tool_pid")
    wait_until 60 contains "$WORK/wine.out" "Game found" || die "quillward.exe did not find the game"
    sleep 2
    others=$(prefix_pids "$server" "$wine_tool_pid" | tr '\n' ' ')

    # shellcheck disable=SC2206
    watched=("$native_pid" "$loop_pid" "$builtin_loop_pid" "$floor_1s_pid" "$floor_50ms_pid"
        "$sleep_pid" "$xvfb_pid" "$wine_tool_pid" "$server" $others)
    declare -A t0 s0 t1 s1
    for p in "${watched[@]}"; do
        t0[$p]=$(cpu_ticks_ns "$p")
        s0[$p]=$(cpu_sched_ns "$p")
    done
    # shellcheck disable=SC2086
    all0=$(sum_sched_ns $others $server)
    # shellcheck disable=SC2086
    o0=$(sum_sched_ns $others)
    start=$(date +%s.%N)
    sleep "$IDLE_SECONDS"
    for p in "${watched[@]}"; do
        t1[$p]=$(cpu_ticks_ns "$p")
        s1[$p]=$(cpu_sched_ns "$p")
    done
    # shellcheck disable=SC2086
    o1=$(sum_sched_ns $others)
    # shellcheck disable=SC2086
    all1=$(sum_sched_ns $others $server)
    span=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')

    row() {  # label pid
        printf '  %-46s %9s ms/min (schedstat) %9s ms/min (user+sys ticks)\n' "$1" \
            "$(per_minute "${s0[$2]}" "${s1[$2]}" "$span")" "$(per_minute "${t0[$2]}" "${t1[$2]}" "$span")"
    }
    note "window: $span s; lines written: $(wc -l <"$WORK/native.out") native, $(tr -d '\r' <"$WORK/wine.out" | wc -l) Wine (no change seen)"
    row "quillward (native)" "$native_pid"
    row "Xvfb (serves the lookups; stand-in idle)" "$xvfb_pid"
    row "C loop: stat once a second, 1 s sleeps" "$floor_1s_pid"
    row "C loop: stat once a second, 50 ms sleeps" "$floor_50ms_pid"
    row "shell loop: stat + sleep 1 (with children)" "$loop_pid"
    row "shell loop: builtins (test -nt, read -t 1)" "$builtin_loop_pid"
    row "sleep" "$sleep_pid"
    row "quillward.exe (Wine)" "$wine_tool_pid"
    row "wineserver" "$server"
    note "  other processes of the prefix during the window: $(per_minute "$o0" "$o1" "$span") ms/min"
    for p in $others; do
        row "  $({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null | awk '{ sub(/^.*[\/\\]/, "", $1); print }' | cut -c1-42)" "$p"
    done
    note "  wineserver with the stand-in alone, before the tool: $(per_minute "$server_base0" "$server_base1" "$WINE_BASE_SECONDS") ms/min"
    note "  the whole prefix apart from the tool, before it started: $(per_minute "$base0" "$base1" "$WINE_BASE_SECONDS") ms/min, during the window: $(per_minute "$all0" "$all1" "$span") ms/min"
    note "  quillward.exe + the wineserver's rise: $(awk -v a="${s1[$wine_tool_pid]}" -v b="${s0[$wine_tool_pid]}" \
        -v c="${s1[$server]}" -v d="${s0[$server]}" -v e="$server_base1" -v f="$server_base0" -v s="$span" -v w="$WINE_BASE_SECONDS" \
        'BEGIN { printf "%.2f", ((a - b) + (c - d) - (e - f) * s / w) / 1e6 * 60 / s }') ms/min"

    x11_game close
    echo close >&7
fi

note ""
note "done"
