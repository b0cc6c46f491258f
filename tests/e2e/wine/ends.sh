#!/usr/bin/env bash
# quillward.exe under Wine, in a real console (a tmux pane), ended every way a
# Windows console program can be, at each moment of a backup; and clocks that
# misbehave.
#
# Usage: ends.sh END MOMENT
#   END     ctrl_c (typed in the console), ctrl_break (skipped: no way to
#           deliver it was found under Wine here), close (the
#           console's terminal goes away: under Wine the tool then gets the
#           hang-up signal, which ends it at once like a kill), kill (SIGKILL
#           to the Windows process)
#   MOMENT  settling, copying, copied, publish (as in the native ends.sh)
# Each trial (QW_ENDS_TRIALS, default 1) makes its own save folder and
# console. Then: no backup-named folder holds anything but a whole pair of one
# save; no staging folder is left unless the tool was killed outright; a run
# started afterwards removes what was left at "Game found" and backs the next
# save up whole. A line of figures per trial goes to standard output and,
# when set, to QW_ENDS_FIGURES.
#
# Usage: ends.sh clock_stepped_back | clock_frozen | clock_ahead | whole_second_times
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../ends_moments.sh"

: "${QW_CHECKER:?QW_CHECKER must name the save_checker program}"
[ -x "$QW_CHECKER" ] || fail "$QW_CHECKER is missing: build the native preset first"

readonly big_sav_bytes=$((128 << 20))
readonly big_save="save bytes=$big_sav_bytes pieces=8 span=1400"


# new_slot N: the save folder of trial N with the stand-in and its manifest.
new_slot() {
    SAVE="$WORK/trial$1/Jörg/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
    mkdir -p "$SAVE"
    manifest="$WORK/trial$1/manifest"
    local windows_path="Z:${manifest//\//\\}"
    start_game --manifest "$windows_path"
    game "save bytes=20000"
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
}

# The first staging folder in the save folder, or nothing.
staging_folder() { staging_left | head -n1; }

moment_of() {
    local staging
    staging=$(staging_folder)
    classify_moment "${staging:+$SAVE/$staging}" "$(backup_count)" "$1" "$big_sav_bytes"
}
wait_for_change() { wait_until 20 "the change on screen" screen_has "Change detected"; }

# The Unix process of quillward.exe: the child of the pane's shell.
tool_unix_pid() {
    local shell
    shell=$(tmux -L "$TMUX_SERVER" display-message -p -t 0 '#{pane_pid}')
    pgrep -P "$shell" | head -n1
}

# deliver END: the end itself.
deliver() {
    case "$1" in
        ctrl_c) tmux -L "$TMUX_SERVER" send-keys -t 0 C-c ;;
        close)
            tmux -L "$TMUX_SERVER" kill-server
            TMUX_SERVER=""
            ;;
        kill) kill -KILL "$tool_process" ;;
    esac
}

end_trial() {
    local end=$1 moment=$2 trial=$3
    new_slot "$trial"
    rm -f "$WORK/rc"
    # A handler, not an ignored signal: the tool starts with the defaults.
    start_tmux "sh -c 'trap true INT QUIT; \"$WINE\" \"$EXE\"; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "monitoring on screen" screen_has "Game found, monitoring..."
    tool_process=$(tool_unix_pid)
    [ -n "$tool_process" ] || fail "no process for quillward.exe"
    sleep 0.5
    local before hit
    before=$(backup_count)
    local lines_before
    lines_before=$(wc -l <"$WORK/game.out")
    echo "$big_save" >&7
    if at_moment "$moment" "$trial" "$before" 30; then
        hit=$(moment_of "$before")
    else
        hit="missed:$(moment_of "$before")"
    fi
    local start_ms=$(($(date +%s%N) / 1000000))
    deliver "$end"
    wait_until 15 "quillward.exe to end after $end" test ! -e "/proc/$tool_process"
    local took_ms=$(($(date +%s%N) / 1000000 - start_ms)) status=none
    if [ "$end" != close ]; then
        wait_until 5 "the exit status" test -s "$WORK/rc"
        status=$(cat "$WORK/rc")
    fi
    [ -n "$TMUX_SERVER" ] && tmux -L "$TMUX_SERVER" kill-server
    TMUX_SERVER=""
    wait_for 30 "the stand-in to finish the save" \
        'test "$(wc -l <"$WORK/game.out")" -gt "$lines_before"'

    "$QW_CHECKER" --manifest "$manifest" --saves "$SAVE" >"$WORK/after-end" ||
        fail "the checker failed"
    local left published torn mixed single leftovers
    left=$(staging_left | grep -c . || true)
    published=$(($(backup_count) - before))
    torn=$(field torn "$WORK/after-end")
    mixed=$(field mixed "$WORK/after-end")
    single=$(field single "$WORK/after-end")
    leftovers=$(field leftovers "$WORK/after-end")
    [ "$torn$mixed$single" = 000 ] || {
        cat "$WORK/after-end"
        fail "$end at $moment: a backup folder holds no whole pair"
    }
    # Wine ends a process on the terminal's hang-up by the signal's default
    # action, with no control event: closing the pane is a hard kill there.
    if [ "$end" = kill ] || [ "$end" = close ]; then
        [ "$leftovers" -eq "$left" ] || fail "$end at $moment: leftovers: $(cat "$WORK/after-end")"
    else
        [ "$left" -eq 0 ] || fail "$end at $moment (hit $hit): staging folder left: $(staging_left)"
        [ "$leftovers" -eq 0 ] || fail "$end at $moment: leftovers: $(cat "$WORK/after-end")"
    fi
    [ "$published" -le 1 ] || fail "$end at $moment: $published backups of one save"

    # The next run, redirected: the stale staging folder goes at "Game
    # found", and the next save is backed up whole.
    rm -f "$WORK/out.bin"
    start_tool
    wait_until_monitoring
    wait_until 3 "the stale staging folder's removal" no_staging_left
    local cleaned=no
    [ "$left" -gt 0 ] && cleaned=yes
    sleep 0.5
    game "save bytes=20000"
    wait_until 20 "the next save's backup" backup_complete $((before + published + 1))
    quit_game
    wait_tool
    expect_rc 0
    "$QW_CHECKER" --manifest "$manifest" --saves "$SAVE" --first 3 --require >"$WORK/after-next" || {
        cat "$WORK/after-next"
        fail "$end at $moment: the next run's backups do not keep the promise"
    }
    figures "wine $end $moment trial $trial: hit=$hit status=$status ended_after_ms=$took_ms" \
        "published=$published torn=$torn mixed=$mixed single=$single staging_left=$left" \
        "removed_by_next_run=$cleaned next_save_whole=yes"
}
# ---- clocks ---------------------------------------------------------------

# faked_clock SETTINGS: the tool alone runs on libfaketime; the prefix's
# server, file times and the monotonic clock keep real time.
faked_clock() {
    local lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
    [ -f "$lib" ] || fail "libfaketime is missing (scripts/setup.sh installs it)"
    "$WINESERVER" -p
    TOOL_PREFIX="env LD_PRELOAD=$lib DONT_FAKE_MONOTONIC=1 FAKETIME_DONT_FAKE_MONOTONIC=1"
    TOOL_PREFIX+=" NO_FAKE_STAT=1 $1"
}

clock_slot() {
    manifest="$WORK/manifest"
    start_game --manifest "Z:${manifest//\//\\}"
    game "save bytes=20000"
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool
    wait_until_monitoring
    sleep 0.5
}

# judge_saves LABEL COUNT: every save after the first has a folder of its own
# holding exactly its two files; nothing torn or left over.
judge_saves() {
    quit_game
    wait_tool
    expect_rc 0
    # The saves in pieces take 1.8 s of the 3: each stands 1 s before the next.
    "$QW_CHECKER" --manifest "$manifest" --saves "$SAVE" --first 2 --stand-still 1000 \
        --label "wine $1" --require \
        >"$WORK/figures" || {
        cat "$WORK/figures"
        fail "the backups do not keep the promise"
    }
    cat "$WORK/figures"
    [ -n "${QW_ENDS_FIGURES:-}" ] && grep '^figures ' "$WORK/figures" >>"$QW_ENDS_FIGURES"
    [ "$(field whole "$WORK/figures")" = "$2" ] || fail "not every save has a whole backup"
    [ "$(backup_count)" = "$2" ] || fail "folders: $(backup_folders)"
    note "folders: $(backup_folders | tr '\n' ' ')"
}

# saves_apart COUNT COMMAND: saves 3 s apart, each backed up before the next;
# after each the clock file gets `clock_after N`, when defined.
saves_apart() {
    local count=$1 command=$2 n start_us=${EPOCHREALTIME/./}
    for n in $(seq 1 "$count"); do
        local at=$((start_us + (n - 1) * 3000000 - ${EPOCHREALTIME/./}))
        [ "$at" -le 0 ] || sleep "$((at / 1000000)).$(printf %06d $((at % 1000000)))"
        game "$command"
        wait_backups "$n"
        [ -n "${clock_step:-}" ] && echo "-$((n * clock_step))" >"$WORK/clock"
    done
}

# Saves 3 s apart, the clock set back 3 s after each backup.
clock_stepped_back() {
    echo "+0" >"$WORK/clock"
    faked_clock "FAKETIME_TIMESTAMP_FILE=$WORK/clock FAKETIME_NO_CACHE=1"
    clock_slot
    clock_step=3
    saves_apart 4 "save bytes=20000"
    judge_saves clock_stepped_back 4
    local first last
    first=$(backup_folders | head -n1 | cut -c1-19)
    last=$(backup_folders | cut -c1-19 | sort | tail -n1)
    [ "$first" != "$last" ] || [ "$(backup_folders | grep -c '_[0-9]$')" -gt 0 ] ||
        fail "the clock did not go back"
}

clock_frozen() {
    faked_clock "FAKETIME='2013-11-17 22:49:30'"
    clock_slot
    saves_apart 4 "save bytes=20000"
    judge_saves clock_frozen 4
    [ "$(backup_folders | tr '\n' ' ')" = \
        "2013_11_17_22_49_30 2013_11_17_22_49_30_2 2013_11_17_22_49_30_3 2013_11_17_22_49_30_4 " ] ||
        fail "folders: $(backup_folders)"
}

readonly paused_save="save bytes=4000000 pieces=5 span=1200 pause=300"

clock_ahead() {
    faked_clock "FAKETIME=+1"
    clock_slot
    saves_apart 4 "$paused_save"
    judge_saves clock_ahead 4
}

whole_second_times() {
    [ "$(id -u)" = 0 ] || { echo "SKIPPED: mounting a loop image needs root"; exit $SKIP; }
    truncate -s 256M "$WORK/ext4.img"
    mkfs.ext4 -q -I 128 -F "$WORK/ext4.img" >/dev/null 2>&1 ||
        { echo "SKIPPED: mkfs.ext4 failed"; exit $SKIP; }
    mount -o loop "$WORK/ext4.img" "$SAVE" 2>/dev/null ||
        { echo "SKIPPED: mounting a loop image is not allowed here"; exit $SKIP; }
    CLEANUP_EXTRA="umount $(printf %q "$SAVE") || umount -l $(printf %q "$SAVE")"
    rmdir "$SAVE/lost+found"
    clock_slot
    [ "$(stat -c %y "$SAVE/BALDUR.SAV" | sed 's/.*\.\([0-9]*\).*/\1/')" = 000000000 ] ||
        fail "the file system keeps finer times than whole seconds"
    saves_apart 4 "$paused_save"
    judge_saves whole_second_times 4
}

no_staging_left() { [ -z "$(staging_left)" ]; }

ends_row() {
    command -v tmux >/dev/null || fail "tmux is missing (scripts/setup.sh installs it)"
    local trials=${QW_ENDS_TRIALS:-1} trial
    for trial in $(seq 1 "$trials"); do end_trial "$1" "$2" "$trial"; done
}

case "$1" in
    ctrl_break)
        # A terminal has no Break key: tmux's Ctrl+\ is SIGQUIT, which Wine
        # does not turn into a control event (the tool ends at once, its
        # staging folder left), and GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT)
        # from a process that started the tool in its console did not end it
        # at all with this Wine.
        echo "SKIPPED: Ctrl+Break cannot be delivered to a Wine console here"
        exit $SKIP
        ;;
    ctrl_c | close | kill)
        begin_test "ends_$1_${2:?a moment}"
        ends_row "$1" "$2"
        ;;
    *)
        begin_test "$1"
        "$1"
        ;;
esac
echo "PASSED: $*"
