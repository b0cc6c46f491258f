#!/usr/bin/env bash
# Runs the benchmarks and prints their figures. Builds what it needs in its own
# folders (build/bench, build/bench-win), starts its own Xvfb, Wine prefix and
# stand-in games, and ends all of them, by process id, when it exits.
#
# Usage: bash bench/run.sh [SECTION...]
#   sections: exe timevalues format heap copy wine-copy latency idle writers   (default: all)
# Environment:
#   IDLE_SECONDS      length of each idle window (default 20)
#   IDLE_SLOTS        quick-save slot folders of the rotation the idle tools
#                     watch: their own "000000001-Quick-Save" and, beside it,
#                     "-2" up to "-N", each holding a save (default 1)
#   IDLE_ROUNDS       rounds per Wine setting, each a window with the tool and
#                     one with the stand-in alone (default 2)
#   IDLE_INSTANCES    copies of quillward.exe run at once in each Wine window,
#                     so that the server's rise stands out of its own noise
#                     (default 6); figures are per copy
#   KEY_TRIALS        keys sent in each key-response run (default 12)
#   COMPARE_WIN_EXE / COMPARE_NATIVE  another quillward.exe / quillward (an
#                     older build, say) measured in the same run beside this one
#   LATENCY_SAVES     saves in the latency run (default 50)
#   LATENCY_BYTES     size of each save file the stand-in writes (default: small)
#   LATENCY_PICTURES  when 1 (the default), two more latency runs: saves by the
#                     stand-in's options without and with the slot's pictures
#   COPY_SIZES        save sizes in MiB for the copy runs (default "1 16 256")
#   COPY_ROUNDS       rounds per size (default 7 natively, 5 under Wine)
#   FORMAT_BEFORE     a revision whose format check (its save_format.cpp) is
#                     also given the fixtures, for the verdicts before a change
#   HEAPTRACK_SHORT / HEAPTRACK_LONG  monitoring seconds of the two heaptrack
#                     runs whose difference gives mallocs per cycle (5 / 25)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

BUILD=${BUILD:-$root/build/bench}
WIN_BUILD=${WIN_BUILD:-$root/build/bench-win}
IDLE_SECONDS=${IDLE_SECONDS:-20}
IDLE_ROUNDS=${IDLE_ROUNDS:-2}
IDLE_INSTANCES=${IDLE_INSTANCES:-6}
KEY_TRIALS=${KEY_TRIALS:-12}
LATENCY_SAVES=${LATENCY_SAVES:-50}
LATENCY_PICTURES=${LATENCY_PICTURES:-1}
COPY_SIZES=${COPY_SIZES:-"1 16 256"}
HEAPTRACK_SHORT=${HEAPTRACK_SHORT:-5}
HEAPTRACK_LONG=${HEAPTRACK_LONG:-25}

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
CLK_TCK=$(getconf CLK_TCK)

sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(exe timevalues format heap copy wine-copy latency idle writers)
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
tmux_server=""

cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "$tmux_server" ] || tmux -L "$tmux_server" kill-server 2>/dev/null || true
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
    # The copy benchmark is a target of the Windows build (bench/CMakeLists.txt).
    [ -f "$WIN_BUILD/bench/wine_copy_bench.exe" ] || die "the Windows copy benchmark was not built"
}

# ---- CPU time of a process, from /proc -----------------------------------

# Ticks of user + system time of the process and its waited-for children,
# in nanoseconds (resolution 1/CLK_TCK s).
cpu_ticks_ns() {
    awk -v tck="$CLK_TCK" '{ sub(/^.*\) /, ""); printf "%.0f\n", ($12 + $13 + $14 + $15) * 1000000000 / tck }' \
        "/proc/$1/stat"
}
# Nanoseconds on the CPU, summed over the process's threads (schedstat: exact).
cpu_sched_ns() {
    { cat /proc/"$1"/task/*/schedstat 2>/dev/null || true; } | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
# Context switches, voluntary and not, summed over the process's threads: its
# wake-ups.
context_switches() {
    { cat /proc/"$1"/task/*/status 2>/dev/null || true; } |
        awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { printf "%.0f\n", s }'
}
sum_switches() {
    local p total=0
    for p in "$@"; do total=$((total + $(context_switches "$p"))); done
    echo "$total"
}
# Per second, from two counts over SECONDS.
rate() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { printf "%.2f", (b - a) / s }'; }
# The text of a tmux pane holds TEXT.
pane_has() { tmux -L "$tmux_server" capture-pane -p -t "$1" 2>/dev/null | grep -qF -- "$2"; }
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

# make_slot_folders SAVES: the quick-save slot "SAVES/000000001-Quick-Save"
# and IDLE_SLOTS - 1 more of its rotation beside it, each with a save; prints
# the first.
make_slot_folders() {
    local slot="$1/000000001-Quick-Save" k
    make_save_folder "$slot"
    for ((k = 2; k <= ${IDLE_SLOTS:-1}; k++)); do make_save_folder "$slot-$k"; done
    echo "$slot"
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
    note "native quillward: $(stat -c %s "$BUILD/quillward") bytes (RelWithDebInfo, stripped; its debugging sections in quillward.debug)"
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

if wants format; then
    heading "save format check: check_save_archive against zlib alone inflating the same entries (median of 5)"
    "$BUILD/bench/save_format_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
        --benchmark_format=json >"$WORK/format.json" 2>/dev/null
    jq -r '[.benchmarks[] | select(.aggregate_name == "median")] as $b
           | ($b | map({key: .run_name, value: .}) | from_entries) as $t
           | $b | map(select(.run_name | startswith("check_save_archive/")))
           | sort_by(.run_name[19:] | tonumber)[] | .run_name[19:] as $mib
           | $t["zlib_alone/" + $mib] as $z
           | "\(if $mib == "0" then "real-shaped" elif $mib == "-1" then "real-shaped, as the stand-ins write it" else "\($mib) MiB" end) (\(.entries) entries, \(.ratio * 100 | round / 100):1): check \(.real_time * 10 | round / 10) ms (\(.bytes_per_second / 1048576 | round) MiB/s of file), zlib alone \($z.real_time * 10 | round / 10) ms: check / zlib alone \(.real_time / $z.real_time * 1000 | round / 1000)"' \
        "$WORK/format.json"
    heading "save format check: heap per check (replacement operator new, zlib's memory included)"
    "$BUILD/bench/save_format_heap" 1 256
    heading "save format check: the verdict on each kind of fixture"
    "$BUILD/bench/format_verdicts"
    if [ -n "${FORMAT_BEFORE:-}" ]; then
        heading "save format check as at $FORMAT_BEFORE: the verdict on each kind of fixture"
        git show "$FORMAT_BEFORE:src/watcher/save_format.cpp" >"$WORK/save_format_before.cpp" ||
            die "no src/watcher/save_format.cpp at $FORMAT_BEFORE"
        g++ -std=c++20 -O2 -I"$root/src" -I"$root/tests" -I"$root/tools/common" \
            "$root/bench/format_verdicts.cpp" "$root/tests/support/real_saves.cpp" \
            "$root/tests/support/save_files.cpp" "$WORK/save_format_before.cpp" -lz \
            -o "$WORK/format_verdicts_before"
        "$WORK/format_verdicts_before"
    fi
fi

if wants writers; then
    heading "whether the game writes its save: µs per call (Google Benchmark, median of 5)"
    start_xvfb
    (cd "$WORK" && "$BUILD/bench/writers_bench" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
        --benchmark_format=json >"$WORK/writers.json" 2>/dev/null)
    jq -r '.benchmarks[] | select(.aggregate_name == "median")
           | "\(.run_name): \(.real_time * 10 | round / 10) µs, CPU \(.cpu_time * 10 | round / 10) µs"' \
        "$WORK/writers.json"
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
        # Each run ends when its game quits: the game has closed once the
        # process its window names has ended, not when the window goes.
        echo quit >&8
        exec 8>&-
        wait "$x11_game_pid" 2>/dev/null || true
        for length in "$HEAPTRACK_SHORT" "$HEAPTRACK_LONG"; do
            folder="$WORK/heaptrack-$length"
            make_save_folder "$folder"
            start_x11_game "$WORK/heapgame"
            (cd "$folder" && exec heaptrack -o "$WORK/ht-data-$length" "$BUILD/quillward" \
                >"$WORK/ht-out-$length" 2>"$WORK/ht-err-$length" </dev/null) &
            ht_pid=$!
            pids+=("$ht_pid")
            wait_until 20 contains "$WORK/ht-out-$length" "Game found" ||
                die "quillward under heaptrack did not find the game: $(cat "$WORK/ht-out-$length" "$WORK/ht-err-$length")"
            sleep "$length"
            echo quit >&8
            exec 8>&-
            wait "$x11_game_pid" 2>/dev/null || true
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
    if { true >&8; } 2>/dev/null; then
        echo quit >&8
        exec 8>&-
        wait "$x11_game_pid" 2>/dev/null || true
    fi
fi

if wants copy; then
    heading "snapshot copy, native: staging folder, both copies flushed, examined again, published vs cp -p (and + sync) (median of ${COPY_ROUNDS:-7})"
    # shellcheck disable=SC2086
    "$BUILD/bench/snapshot_bench" "${COPY_ROUNDS:-7}" $COPY_SIZES
    heading "snapshot copy, native, BALDUR.SAV in the game's format (about 4:1), its staged copy checked before it is published (median of ${COPY_ROUNDS:-7})"
    # shellcheck disable=SC2086
    QW_BENCH_FORMAT=1 "$BUILD/bench/snapshot_bench" "${COPY_ROUNDS:-7}" ${FORMAT_COPY_SIZES:-1 16 64}
fi

if wants wine-copy; then
    heading "snapshot copy, Wine: staging folder, both copies flushed, examined again, published vs cmd /c copy (median of ${COPY_ROUNDS:-5})"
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
    if [ "$LATENCY_PICTURES" = 1 ]; then
        # The same saves written by the stand-in's save options, without and
        # with the slot's pictures after the pair: the pair's latency with
        # the pictures copied along.
        for words in pictures=0 pictures=1; do
            heading "detection latency, native ($LATENCY_SAVES saves, \"save $words\")"
            "$BUILD/bench/latency_bench" "$BUILD/quillward" "$BUILD/tools/standin_x11/standin_x11" \
                "$LATENCY_SAVES" "" "$words"
        done
    fi
fi

if wants idle; then
    heading "idle cost: monitoring with no saves; key response"
    command -v tmux >/dev/null || die "tmux is not installed"
    start_xvfb
    make_prefix

    # The Windows stand-in, and the comparison loop in a tmux pane beside
    # where the tool will run, printing to it as it would in a player's
    # console. The loop's ticks count its stat and sleep children.
    wsave=$(make_slot_folders "$WORK/idle-wine/save")
    # Each copy of the tool watches a rotation of its own: a second copy on
    # the same saves would only say so and end.
    declare -A wsaves
    for ((k = 1; k <= IDLE_INSTANCES; k++)); do wsaves[$k]=$(make_slot_folders "$WORK/idle-wine/tool$k"); done
    mkfifo "$WORK/winegame.in"
    (cd "$wsave" && unset DISPLAY && exec "$WINE" "$WIN_BUILD/tools/standin_win32/standin_game.exe" \
        <"$WORK/winegame.in" >"$WORK/winegame.out" 2>/dev/null) &
    wine_game_pid=$!
    pids+=("$wine_game_pid")
    exec 7>"$WORK/winegame.in"
    wait_until 60 contains "$WORK/winegame.out" ready || die "the Windows stand-in did not start"
    server=$(wineserver_pid)
    [ -n "$server" ] || die "no wineserver found for the prefix"

    tmux_server="quillward-bench-$$"
    tm() { tmux -L "$tmux_server" "$@"; }
    tm -f /dev/null new-session -d -s idle -x 120 -y 30 \
        "cd $(printf %q "$wsave") && exec bash -c 'echo \$\$ >$(printf %q "$WORK/loop.pid"); while :; do stat -c %Y BALDUR.SAV; sleep 1; done'"
    tm set-option -g status off >/dev/null
    wait_until 10 test -s "$WORK/loop.pid" || die "the shell loop did not start"
    loop_pid=$(cat "$WORK/loop.pid")

    # Natively, for the whole length of the Wine windows: the tool with
    # standard input from /dev/null, the tool in a tmux pane (its terminal),
    # and the C loops that show what a wake-up costs on this machine.
    nsave=$(make_slot_folders "$WORK/idle-native/save")
    npane=$(make_slot_folders "$WORK/idle-native/pane")
    start_x11_game "$nsave"
    (cd "$nsave" && exec "$BUILD/quillward" >"$WORK/native.out" 2>&1 </dev/null) &
    native_pid=$!
    (cd "$nsave" && exec "$BUILD/bench/idle_floor" 1000) &
    floor_1s_pid=$!
    (cd "$nsave" && exec "$BUILD/bench/idle_floor" 50) &
    floor_50ms_pid=$!
    pids+=("$native_pid" "$floor_1s_pid" "$floor_50ms_pid")
    tm new-window -d -t idle -n native \
        "cd $(printf %q "$npane") && exec env DISPLAY=$DISPLAY $(printf %q "$BUILD/quillward")"
    native_pane_pid=$(tm display-message -p -t idle:native '#{pane_pid}')
    compare_native_pid=""
    if [ -n "${COMPARE_NATIVE:-}" ]; then
        ncompare=$(make_slot_folders "$WORK/idle-native/compare")
        (cd "$ncompare" && exec "$COMPARE_NATIVE" >"$WORK/compare-native.out" 2>&1 </dev/null) &
        compare_native_pid=$!
        pids+=("$compare_native_pid")
    fi
    wait_until 10 contains "$WORK/native.out" "Game found" || die "the native tool did not find the game"
    wait_until 10 pane_has idle:native "Game found" || die "the native tool in the pane did not find the game"

    native_watched=("$native_pid" "$native_pane_pid" "$floor_1s_pid" "$floor_50ms_pid" "$xvfb_pid" $compare_native_pid)
    declare -A ns0 nt0 nc0
    for p in "${native_watched[@]}"; do
        ns0[$p]=$(cpu_sched_ns "$p")
        nt0[$p]=$(cpu_ticks_ns "$p")
        nc0[$p]=$(context_switches "$p")
    done
    native_start=$(date +%s.%N)

    # One Wine setting, in rounds: IDLE_INSTANCES copies of the tool
    # (console: each in a pane of its own, beside the loop's; redirected:
    # output to a file, input from /dev/null) measured over one window and
    # then ended (console: their panes closed), then the wineserver with the
    # stand-in alone over a window as long. The server's own rate (a timer of
    # its own some 60 times a second) drifts with the machine's load by more
    # than one tool adds: the copies multiply what the tool adds, and the
    # alternating windows let the drift fall on both sides.
    declare -A wine_tool wine_conhost wine_server wine_base wine_loop wine_wakes wine_span
    wine_settings=()
    sum_add() { awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { printf "%.0f", a + c - b }'; }
    # The counters of a window, on one line: CPU of the tools, of their
    # consoles and of the server, the loop's ticks, then the wake-ups of the
    # tools, the consoles and the server (the arrays are measure_wine's).
    window_counters() {
        echo "$(sum_sched_ns "${tools[@]}") $(sum_sched_ns "${conhosts[@]}")" \
            "$(cpu_sched_ns "$server") $(cpu_ticks_ns "$loop_pid")" \
            "$(sum_switches "${tools[@]}") $(sum_switches "${conhosts[@]}") $(context_switches "$server")"
    }
    measure_wine() {  # NAME EXE console|redirected
        local name=$1 exe=$2 mode=$3 round before after tools conhosts p i n=$IDLE_INSTANCES
        local tool_ns=0 con_ns=0 srv_ns=0 base_ns=0 loop_ns=0 tool_cs=0 con_cs=0 srv_cs=0 base_cs=0
        local span=0 base_span=0 con_seen=0
        for round in $(seq 1 "$IDLE_ROUNDS"); do
            before=$(prefix_pids | sort)
            tools=()
            for i in $(seq 1 "$n"); do
                if [ "$mode" = console ]; then
                    tm new-window -d -t idle -n "tool$i" "cd $(printf %q "${wsaves[$i]}") && exec env -u DISPLAY $WINE $(printf %q "$exe")"
                    tools+=("$(tm display-message -p -t "idle:tool$i" '#{pane_pid}')")
                else
                    (cd "${wsaves[$i]}" && unset DISPLAY && exec "$WINE" "$exe" >"$WORK/$name.$i.out" 2>/dev/null </dev/null) &
                    tools+=("$!")
                    pids+=("$!")
                fi
            done
            for i in $(seq 1 "$n"); do
                if [ "$mode" = console ]; then
                    wait_until 60 pane_has "idle:tool$i" "Game found" || die "$name $i did not find the game"
                else
                    wait_until 60 contains "$WORK/$name.$i.out" "Game found" || die "$name $i did not find the game"
                fi
            done
            sleep 2
            # shellcheck disable=SC2086
            after=$(prefix_pids ${tools[*]} | sort)
            conhosts=()
            for p in $(comm -13 <(echo "$before") <(echo "$after")); do
                grep -qa conhost "/proc/$p/cmdline" 2>/dev/null && conhosts+=("$p")
            done
            local ts0 tc0 ss0 lt0 w0 cw0 sw0 start ts1 tc1 ss1 lt1 w1 cw1 sw1 t
            read -r ts0 tc0 ss0 lt0 w0 cw0 sw0 < <(window_counters)
            start=$(date +%s.%N)
            sleep "$IDLE_SECONDS"
            read -r ts1 tc1 ss1 lt1 w1 cw1 sw1 < <(window_counters)
            t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
            for i in $(seq 1 "$n"); do
                if [ "$mode" = console ]; then
                    tm kill-window -t "idle:tool$i"  # closing the console
                else
                    kill "${tools[$((i - 1))]}" 2>/dev/null || true
                    wait "${tools[$((i - 1))]}" 2>/dev/null || true
                fi
            done
            for p in "${tools[@]}"; do
                wait_until 10 test ! -e "/proc/$p" || die "$name outlived its end"
            done
            tool_ns=$(sum_add "$tool_ns" "$ts0" "$ts1")
            con_ns=$(sum_add "$con_ns" "$tc0" "$tc1")
            srv_ns=$(sum_add "$srv_ns" "$ss0" "$ss1")
            loop_ns=$(sum_add "$loop_ns" "$lt0" "$lt1")
            tool_cs=$(sum_add "$tool_cs" "$w0" "$w1")
            con_cs=$(sum_add "$con_cs" "$cw0" "$cw1")
            srv_cs=$(sum_add "$srv_cs" "$sw0" "$sw1")
            span=$(awk -v a="$span" -v b="$t" 'BEGIN { printf "%.3f", a + b }')
            [ ${#conhosts[@]} -gt 0 ] && con_seen=${#conhosts[@]} || con_seen=0

            sleep 2  # the ended tools' last requests
            ss0=$(cpu_sched_ns "$server")
            sw0=$(context_switches "$server")
            start=$(date +%s.%N)
            sleep "$IDLE_SECONDS"
            ss1=$(cpu_sched_ns "$server")
            sw1=$(context_switches "$server")
            t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
            base_ns=$(sum_add "$base_ns" "$ss0" "$ss1")
            base_cs=$(sum_add "$base_cs" "$sw0" "$sw1")
            base_span=$(awk -v a="$base_span" -v b="$t" 'BEGIN { printf "%.3f", a + b }')
        done
        # Per instance: the tools' and their consoles' sums, and the server's
        # rise, divided by the number of instances.
        wine_tool[$name]=$(per_minute 0 "$((tool_ns / n))" "$span")
        wine_conhost[$name]=$([ "$con_seen" -gt 0 ] && per_minute 0 "$((con_ns / n))" "$span" || echo "-")
        wine_server[$name]=$(per_minute 0 "$srv_ns" "$span")
        wine_base[$name]=$(per_minute 0 "$base_ns" "$base_span")
        wine_loop[$name]=$(per_minute 0 "$loop_ns" "$span")
        wine_wakes[$name]="$(rate 0 "$((tool_cs / n))" "$span") tool, $([ "$con_seen" -gt 0 ] && rate 0 "$((con_cs / n))" "$span" || echo -) conhost, $(awk -v a="$srv_cs" -v s="$span" -v b="$base_cs" -v bs="$base_span" -v n="$n" 'BEGIN { printf "%.2f", (a / s - b / bs) / n }') wineserver rise (the server alone: $(rate 0 "$base_cs" "$base_span"))"
        wine_span[$name]="$IDLE_ROUNDS x $IDLE_SECONDS s, $n instances, $con_seen conhost.exe"
        wine_settings+=("$name")
    }
    report_wine() {  # NAME
        local name=$1 rise total
        rise=$(awk -v s="${wine_server[$name]}" -v b="${wine_base[$name]}" -v n="$IDLE_INSTANCES" 'BEGIN { printf "%.2f", (s - b) / n }')
        total=$(awk -v t="${wine_tool[$name]}" -v c="${wine_conhost[$name]}" -v r="$rise" \
            'BEGIN { if (c == "-") c = 0; printf "%.2f", t + c + r }')
        note "  $name (${wine_span[$name]}; as many windows without):"
        note "    per instance: quillward.exe ${wine_tool[$name]}, conhost.exe ${wine_conhost[$name]}, wineserver's rise ${rise} ((${wine_server[$name]} - ${wine_base[$name]} alone) / $IDLE_INSTANCES): total ${total} ms/min"
        note "    shell loop (stat + sleep 1, children included) ${wine_loop[$name]} ms/min; ratio total/loop: $(awk -v t="$total" -v l="${wine_loop[$name]}" 'BEGIN { printf "%.3f", t / l }')"
        note "    wake-ups per second and instance (context switches, all threads): ${wine_wakes[$name]}"
    }

    measure_wine console "$WIN_BUILD/quillward.exe" console
    measure_wine redirected "$WIN_BUILD/quillward.exe" redirected
    if [ -n "${COMPARE_WIN_EXE:-}" ]; then
        measure_wine compared-console "$COMPARE_WIN_EXE" console
        measure_wine compared-redirected "$COMPARE_WIN_EXE" redirected
    fi

    native_span=$(awk -v a="$native_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    declare -A ns1 nt1 nc1
    for p in "${native_watched[@]}"; do
        ns1[$p]=$(cpu_sched_ns "$p")
        nt1[$p]=$(cpu_ticks_ns "$p")
        nc1[$p]=$(context_switches "$p")
    done

    note "Wine, ms of CPU per minute (schedstat):"
    for name in "${wine_settings[@]}"; do report_wine "$name"; done

    nrow() {  # label pid
        printf '  %-44s %8s ms/min (schedstat) %8s ms/min (ticks) %7s wake-ups/s\n' "$1" \
            "$(per_minute "${ns0[$2]}" "${ns1[$2]}" "$native_span")" \
            "$(per_minute "${nt0[$2]}" "${nt1[$2]}" "$native_span")" \
            "$(rate "${nc0[$2]}" "${nc1[$2]}" "$native_span")"
    }
    note "native, over $native_span s:"
    nrow "quillward, input from /dev/null" "$native_pid"
    nrow "quillward in a tmux pane (terminal input)" "$native_pane_pid"
    [ -n "$compare_native_pid" ] && nrow "compared: $(basename "$COMPARE_NATIVE"), /dev/null" "$compare_native_pid"
    nrow "Xvfb (answers the window lookups)" "$xvfb_pid"
    nrow "C loop: stat once a second, 1 s sleeps" "$floor_1s_pid"
    nrow "C loop: stat once a second, 50 ms sleeps" "$floor_50ms_pid"
    tm kill-window -t idle:native

    # Key response: the wait for a key after "Press a key to exit", in a
    # pane. The prompt's arrival in the pane marks the wait's start (its
    # checks fall 0, 50, 100, ... ms after), a key is sent a random time
    # later, and the end is when the tool has exited. The phase of the end
    # on the 50 ms grid from the prompt should stay put while the response
    # spreads over the grid's 50 ms.
    key_response() {  # LABEL COMMAND
        local label=$1 command=$2 i folder="$WORK/keys-$1" responses=() phases=()
        mkdir -p "$folder"
        echo a >"$folder/BALDUR.gam"
        for i in $(seq 1 "$KEY_TRIALS"); do
            rm -f "$WORK/key.go" "$WORK/key.prompt" "$WORK/key.end"
            tm new-window -d -t idle -n keys \
                "until [ -e $WORK/key.go ]; do sleep 0.01; done; cd $(printf %q "$folder") && $command; date +%s.%N >$WORK/key.end"
            tm pipe-pane -t idle:keys -o "grep -q -m1 -F 'Press a key' && date +%s.%N >$WORK/key.prompt; exec cat >/dev/null"
            touch "$WORK/key.go"
            wait_until 60 test -s "$WORK/key.prompt" || die "$label: no prompt"
            sleep "0.$((300 + RANDOM % 600))"
            local sent
            sent=$(date +%s.%N)
            tm send-keys -t idle:keys x
            wait_until 10 test -s "$WORK/key.end" || die "$label: the key did not end the wait"
            responses+=("$(awk -v s="$sent" -v e="$(cat "$WORK/key.end")" 'BEGIN { printf "%.1f", (e - s) * 1000 }')")
            phases+=("$(awk -v p="$(cat "$WORK/key.prompt")" -v e="$(cat "$WORK/key.end")" 'BEGIN { d = (e - p) * 1000; printf "%.1f", d - 50 * int(d / 50) }')")
        done
        printf '%s\n' "${responses[@]}" | sort -n | awk -v l="$label" '{ v[NR] = $1 } END {
            printf "  %s: key to end of wait, %d keys: min %.1f  median %.1f  max %.1f ms\n", l, NR, v[1], v[int((NR + 1) / 2)], v[NR] }'
        # Phases are on a circle of 50 ms: spread measured around the first.
        printf '%s\n' "${phases[@]}" | awk -v l="$label" 'NR == 1 { f = $1 } { d = $1 - f; if (d >= 25) d -= 50; if (d < -25) d += 50;
            if (NR == 1 || d < lo) lo = d; if (NR == 1 || d > hi) hi = d } END {
            printf "  %s: end of wait on the 50 ms grid from the prompt: phase %.1f ms, spread %.1f ms (%+.1f to %+.1f)\n", l, f, hi - lo, lo, hi }'
    }
    note "key response (tmux send-keys to the end of the wait for a key):"
    key_response "Wine console" "env -u DISPLAY $WINE $(printf %q "$WIN_BUILD/quillward.exe")"
    key_response "native terminal" "$(printf %q "$BUILD/quillward")"
    if [ -n "${COMPARE_WIN_EXE:-}" ]; then
        key_response "compared Wine console" "env -u DISPLAY $WINE $(printf %q "$COMPARE_WIN_EXE")"
    fi

    # The games quit: the tools end with them.
    echo quit >&8
    echo quit >&7
fi

note ""
note "done"
