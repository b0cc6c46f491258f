#!/usr/bin/env bash
# Every way the native tool can be ended, at each moment of a backup, and
# clocks that misbehave.
#
# Usage: ends.sh END MOMENT
#   END     int (Ctrl+C's signal), term, hup, kill (SIGKILL)
#   MOMENT  settling  right after "Change detected", while the save is still written
#           copying   BALDUR.gam staged, the copy of BALDUR.SAV under way
#           copied    both copies written to their full size, not yet published
#           publish   just as the staging folder takes the backup's name
# Each trial (QW_ENDS_TRIALS, default 1, each with another delay) starts the
# stand-in game with a manifest, the tool with SIGINT at its default as from a
# terminal, and a large save in pieces; the end comes at the moment asked for.
# Then: no backup-named folder holds anything but a whole pair of one save;
# no staging folder is left unless the tool was killed outright; after
# SIGTERM or SIGHUP the save was backed up, or the tool said it was not,
# within the end's grace and the watchdog's five seconds; a run
# started afterwards removes what was left at "Game found" and backs the
# next save up whole. A line of figures per trial goes to standard output
# and, when set, to QW_ENDS_FIGURES.
#
# Usage: ends.sh clock_stepped_back | clock_frozen | clock_ahead | whole_second_times
#        ends.sh end_past_the_grace
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../ends_moments.sh"

: "${CHECKER:?CHECKER must name the save_checker program}"

# 128 MiB in 8 pieces over 1.4 s: the pieces come 200 ms apart, within the
# time a save must stand, and the copy and its flush take long enough to be
# hit.
readonly big_sav_bytes=$((128 << 20))
readonly big_save="save bytes=$big_sav_bytes pieces=8 span=1400"

changes() { count_lines "$1" "Change detected"; }

# send_save COMMAND: sends a save without waiting for its answer.
send_save() {
    echo "$1" >&8
    game_answers=$((game_answers + 1))
}

# new_slot N: a fresh save folder for trial N, the stand-in game in it with
# its manifest, an old save in place.
new_slot() {
    SAVE="$WORK/trial$1/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
    mkdir -p "$SAVE"
    manifest="$WORK/trial$1/manifest"
    start_game "$SAVE" --manifest "$manifest"
    game "save bytes=20000"
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
}

quit_game() {
    game quit
    exec 8>&-
}

no_staging_left() { [ -z "$(staging_left)" ]; }
staging_of() { echo "$SAVE/.quillward-staging-$1"; }

# moment_of BACKUPS_BEFORE: what the tool's snapshot is doing, as seen from
# outside.
moment_of() { classify_moment "$(staging_of "$tool_pid")" "$(backup_count)" "$1" "$big_sav_bytes"; }
wait_for_change() { wait_until 10 contains "$WORK/out" "Change detected" || fail "the save was not seen"; }

# One trial: the end at the moment, then the run that follows.
end_trial() {
    local end=$1 moment=$2 trial=$3 signal status_wanted
    case "$end" in
        int) signal=INT status_wanted=130 ;;
        term) signal=TERM status_wanted=143 ;;
        hup) signal=HUP status_wanted=129 ;;
        kill) signal=KILL status_wanted=137 ;;
        *) fail "unknown end $end" ;;
    esac
    new_slot "$trial"
    tool_env=(--default-signal=INT)
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    sleep 0.3
    local before
    before=$(backup_count)
    send_save "$big_save"
    local hit
    if at_moment "$moment" "$trial" "$before" 20; then
        hit=$(moment_of "$before")
        kill -s "$signal" "$tool_pid"
    else
        hit="missed:$(moment_of "$before")"
        kill -s "$signal" "$tool_pid"
    fi
    local start_ms=${EPOCHREALTIME/./}
    wait_tool 15
    local took_ms=$(((${EPOCHREALTIME/./} - start_ms) / 1000))
    [ "$tool_status" -eq "$status_wanted" ] ||
        fail "$end at $moment: exit status $tool_status, not $status_wanted"
    local end_status=$tool_status
    wait_until 20 answered || fail "the stand-in did not finish the save"

    # Right after the end.
    "$CHECKER" --manifest "$manifest" --saves "$SAVE" >"$WORK/after-end" ||
        fail "the checker failed"
    local left published
    left=$(staging_left | grep -c . || true)
    published=$(($(backup_count) - before))
    local torn mixed single leftovers
    torn=$(field torn "$WORK/after-end")
    mixed=$(field mixed "$WORK/after-end")
    single=$(field single "$WORK/after-end")
    leftovers=$(field leftovers "$WORK/after-end")
    [ "$torn$mixed$single" = 000 ] || {
        cat "$WORK/after-end"
        fail "$end at $moment: a backup folder holds no whole pair"
    }
    if [ "$end" = kill ]; then
        [ "$leftovers" -eq "$left" ] || fail "$end at $moment: leftovers: $(cat "$WORK/after-end")"
    else
        [ "$left" -eq 0 ] || fail "$end at $moment: staging folder left: $(staging_left)"
        [ "$leftovers" -eq 0 ] || fail "$end at $moment: leftovers: $(cat "$WORK/after-end")"
    fi
    [ "$published" -le 1 ] || fail "$end at $moment: $published backups of one save"
    # An end the system asks for waits a moment for the backup under way:
    # it is made, or the tool says it was not.
    if [ "$end" = term ] || [ "$end" = hup ]; then
        [ "$published" -eq 1 ] || contains "$WORK/out" "${MSG_ENDED%$'\r\n'}" ||
            fail "$end at $moment: no backup, and nothing said: $(tr -d '\r' <"$WORK/out")"
        [ "$took_ms" -le 5500 ] || fail "$end at $moment: ended $took_ms ms after the signal"
    fi
    if [ "$published" -eq 1 ]; then
        grep -q 'BALDUR.SAV save 2' "$SAVE/$(backups | tail -n1)/BALDUR.SAV" ||
            fail "$end at $moment: the backup holds another save"
    fi

    # The next run: the stale staging folder goes at "Game found", and the
    # next save is backed up whole.
    tool_env=()
    start_tool "$WORK/out2"
    wait_until 10 contains "$WORK/out2" "Game found" || fail "the next run did not find the game"
    wait_until 3 no_staging_left || fail "the next run left $(staging_left)"
    local cleaned=no
    [ "$left" -gt 0 ] && cleaned=yes
    sleep 0.3
    game "save bytes=20000"
    wait_until 10 has_whole_backups $((before + published + 1)) ||
        fail "the next run did not back up the next save"
    quit_game
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "the next run's exit status $tool_status"
    "$CHECKER" --manifest "$manifest" --saves "$SAVE" --first 3 --require >"$WORK/after-next" || {
        cat "$WORK/after-next"
        fail "$end at $moment: the next run's backups do not keep the promise"
    }
    figures "native $end $moment trial $trial: hit=$hit status=$end_status ended_after_ms=$took_ms" \
        "published=$published torn=$torn mixed=$mixed single=$single staging_left=$left" \
        "removed_by_next_run=$cleaned next_save_whole=yes"
}

# SIGTERM while the game writes its save on and on, past the time the end
# waits for a backup under way: the tool says the backup was not made, and
# ends by the signal within that time and the watchdog's; nothing staged is
# left, and no folder holds part of the save.
end_past_the_grace() {
    new_slot 1
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    sleep 0.3
    send_save "save bytes=400000 pieces=10 span=9000"
    wait_for_change
    sleep 0.2
    local start_ms=${EPOCHREALTIME/./}
    kill -s TERM "$tool_pid"
    wait_tool 10
    local took_ms=$(((${EPOCHREALTIME/./} - start_ms) / 1000))
    [ "$tool_status" -eq 143 ] || fail "exit status $tool_status, not 143"
    contains "$WORK/out" "${MSG_ENDED%$'\r\n'}" ||
        fail "the missing backup was not said: $(tr -d '\r' <"$WORK/out")"
    [ "$took_ms" -ge 2500 ] || fail "ended after $took_ms ms: the backup under way was not waited for"
    [ "$took_ms" -le 5500 ] || fail "ended after $took_ms ms"
    [ -z "$(staging_left)" ] || fail "staging folder left: $(staging_left)"
    [ "$(backup_count)" -eq 0 ] || fail "backups: $(backups)"
    wait_until 20 answered || fail "the stand-in did not finish the save"
    quit_game
    echo "-- ended $took_ms ms after SIGTERM, the missing backup said"
}

# ---- clocks ---------------------------------------------------------------

# faked_clock SETTING...: the tool alone runs on libfaketime with these
# settings; file times and the monotonic clock stay real.
faked_clock() {
    local library
    library=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n1 || true)
    [ -n "$library" ] || skip "libfaketime is not installed"
    tool_env=(LD_PRELOAD="$library" NO_FAKE_STAT=1 DONT_FAKE_MONOTONIC=1
        FAKETIME_DONT_FAKE_MONOTONIC=1 "$@")
}

# clock_slot: the save folder with the stand-in and its manifest, an old save.
clock_slot() {
    manifest="$WORK/manifest"
    start_game "$SAVE" --manifest "$manifest"
    game "save bytes=20000"
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    sleep 0.5
}

# saves_apart COUNT COMMAND [HOOK]: COUNT saves 3 s apart, each backed up
# before the next; HOOK runs after each backup.
saves_apart() {
    local count=$1 command=$2 hook=${3:-true} n
    for n in $(seq 1 "$count"); do
        game "$command"
        wait_until 15 has_whole_backups "$n" ||
            fail "save $((n + 1)) was not backed up: $(backups); the tool said: $(tr -d "\r" <"$WORK/out")"
        "$hook" "$n"
        sleep 1.5
    done
}

# judge_saves LABEL COUNT: every save after the first has a folder of its
# own holding exactly its two files; nothing is torn or left over.
judge_saves() {
    quit_game
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit status $tool_status"
    "$CHECKER" --manifest "$manifest" --saves "$SAVE" --first 2 --label "native $1" --require \
        >"$WORK/figures" || {
        cat "$WORK/figures"
        fail "the backups do not keep the promise"
    }
    cat "$WORK/figures"
    [ -n "${QW_ENDS_FIGURES:-}" ] && grep '^figures ' "$WORK/figures" >>"$QW_ENDS_FIGURES"
    [ "$(field whole "$WORK/figures")" -eq "$2" ] || fail "not every save has a whole backup"
    [ "$(backup_count)" -eq "$2" ] || fail "backups: $(backups)"
    echo "-- folders: $(backups | tr '\n' ' ')"
}

# Saves exactly 3 s apart, the tool's clock set back 3 s after each backup:
# every backup is made at about the clock second of the one before, whose
# folder it must never write into.
clock_stepped_back() {
    echo "+0" >"$WORK/clock"
    faked_clock FAKETIME_TIMESTAMP_FILE="$WORK/clock" FAKETIME_NO_CACHE=1
    clock_slot
    local start_us=${EPOCHREALTIME/./} n
    for n in 1 2 3 4; do
        sleep_until_us $((start_us + (n - 1) * 3000000))
        game "save bytes=20000"
        wait_until 5 has_whole_backups "$n" ||
            fail "save $((n + 1)) was not backed up: $(backups); the tool said: $(tr -d "\r" <"$WORK/out")"
        echo "-$((n * 3))" >"$WORK/clock"
    done
    judge_saves clock_stepped_back 4
    # Over 9 s of saves the names span at most 2 s: the clock did go back.
    local first last
    first=$(backups | head -n1 | cut -c1-19)
    last=$(backups | cut -c1-19 | sort | tail -n1)
    [ $(($(name_seconds "$last") - $(name_seconds "$first"))) -le 2 ] ||
        fail "the clock did not go back: $(backups)"
    echo "-- names taken again: $(backups | grep -c '_[0-9]$' || true) of 4"
}
sleep_until_us() {
    local left=$(($1 - ${EPOCHREALTIME/./}))
    [ "$left" -le 0 ] || sleep "$((left / 1000000)).$(printf %06d $((left % 1000000)))"
}
name_seconds() {
    local d=${1//_/ }
    read -r y mo da h mi se <<<"$d"
    date -d "$y-$mo-$da $h:$mi:$se" +%s
}

# A clock that stands still: every backup has the same second, and a folder
# of its own.
clock_frozen() {
    faked_clock FAKETIME="2013-11-17 22:49:30"
    clock_slot
    saves_apart 4 "save bytes=20000"
    judge_saves clock_frozen 4
    [ "$(backups | tr '\n' ' ')" = \
        "2013_11_17_22_49_30 2013_11_17_22_49_30_2 2013_11_17_22_49_30_3 2013_11_17_22_49_30_4 " ] ||
        fail "backups: $(backups)"
}

# A save written in pieces with 300 ms pauses, within a piece and between
# the files: shorter than the time a save must stand.
readonly paused_save="save bytes=4000000 pieces=5 span=1200 pause=300"

# The tool's clock runs a second ahead of the file system's.
clock_ahead() {
    faked_clock FAKETIME="+1"
    clock_slot
    saves_apart 4 "$paused_save"
    judge_saves clock_ahead 4
}

# The save folder on a file system that keeps whole seconds only (ext4 with
# 128-byte inodes): a save in pieces keeps one time while it grows.
whole_second_times() {
    [ "$(id -u)" -eq 0 ] || skip "mounting a loop image needs root"
    command -v mkfs.ext4 >/dev/null || skip "mkfs.ext4 is not installed"
    # Room for the copies and the margin the tool leaves the game.
    truncate -s 256M "$WORK/ext4.img"
    mkfs.ext4 -q -I 128 -F "$WORK/ext4.img" >/dev/null 2>&1 || skip "mkfs.ext4 failed"
    mount -o loop "$WORK/ext4.img" "$SAVE" 2>/dev/null || skip "mounting a loop image is not allowed here"
    e2e_mounts+=("$SAVE")
    chmod 755 "$SAVE"
    rmdir "$SAVE/lost+found"
    clock_slot
    [ "$(stat -c %y "$SAVE/BALDUR.SAV" | sed 's/.*\.\([0-9]*\).*/\1/')" = 000000000 ] ||
        fail "the file system keeps finer times than whole seconds"
    saves_apart 4 "$paused_save"
    judge_saves whole_second_times 4
}

ends_row() {
    local trials=${QW_ENDS_TRIALS:-1} trial
    for trial in $(seq 1 "$trials"); do end_trial "$1" "$2" "$trial"; done
}

e2e_init
start_xvfb
case "$1" in
    int | term | hup | kill) ends_row "$1" "${2:?a moment}" ;;
    *) "$1" ;;
esac
echo "PASSED: $*"
