#!/usr/bin/env bash
# Redirected output and the standard streams: whole runs of the native binary
# against the stand-in game, comparing every byte written.
# Usage: output.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# The game is running when the tool starts; one save while monitoring; the game
# closes. Standard output is a file: the exact bytes, a backup of both files.
redirected_run() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"  # the next save is in another second
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    game save
    wait_until 10 contains "$WORK/out" "Change detected" || fail "the save was not seen"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    [ ! -s "$WORK/stderr" ] || fail "something was written to standard error"

    [ "$(backup_count)" -eq 1 ] || fail "expected one backup, found: $(backups)"
    local folder
    folder=$(backups)
    is_backup_name "$folder" || fail "backup folder named '$folder'"
    cmp "$SAVE/BALDUR.gam" "$SAVE/$folder/BALDUR.gam" || fail "BALDUR.gam copy differs"
    cmp "$SAVE/BALDUR.SAV" "$SAVE/$folder/BALDUR.SAV" || fail "BALDUR.SAV copy differs"
    [ "$(stat -c %Y "$SAVE/BALDUR.SAV")" = "$(stat -c %Y "$SAVE/$folder/BALDUR.SAV")" ] ||
        fail "the copy lost the modification time"
    [ -z "$(find "$SAVE" -name '.*' -print)" ] || fail "a temporary file was left"
}

# The tool starts before the game: it waits, and saves made before the game's
# window exists are not backed up.
started_late() {
    echo a >"$SAVE/BALDUR.gam"
    echo b >"$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Saves found" || fail "no start-up message"
    sleep 0.5
    touch -d '-1 hour' "$SAVE/BALDUR.SAV"  # a save while no game is seen
    sleep 0.5
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES"
    start_game
    wait_until 10 contains "$WORK/out" "Game found" || fail "the late game was not found"
    sleep 1.5
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CLOSED"
    [ "$(backup_count)" -eq 0 ] || fail "a save from before the game was backed up"
}

# A save file missing, standard input from /dev/null: no key can ever come,
# so the wait for one ends at once and the tool exits with -1 (255), its
# lines all written. (Input that may still bring something: console.sh.)
missing_file_without_input() {
    echo a >"$SAVE/BALDUR.gam"
    start_tool "$WORK/out" </dev/null
    wait_tool 2
    [ "$tool_status" -eq 255 ] || fail "status $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$NATIVE_MISSING_TEXT"$'\r\n'"$MSG_PRESS"
}

# Standard output closed, a full device, a pipe without a reader; standard
# input closed or /dev/null: the tool does its whole job and exits with 0.
standard_streams() {
    local modes=(out-closed out-full out-broken-pipe in-closed in-null)
    local mode folder
    # What a run shows from outside, even with no output to read, once it
    # has found the game and taken its first reading of the save: it removes
    # the stale staging folder left there (an id no process has).
    local stale=.quillward-staging-999999999
    for mode in "${modes[@]}"; do
        folder="$WORK/$mode"
        mkdir -p "$folder" "$folder/$stale"
        echo a >"$folder/BALDUR.gam"
        echo b >"$folder/BALDUR.SAV"
    done
    start_game "$WORK"  # one window serves every run
    for mode in "${modes[@]}"; do
        (
            cd "$WORK/$mode"
            set +e
            case "$mode" in
                out-closed) "$QUILLWARD" >&- ;;
                out-full) "$QUILLWARD" >/dev/full ;;
                out-broken-pipe) "$QUILLWARD" | true ;;
                in-closed) "$QUILLWARD" <&- >out ;;
                in-null) "$QUILLWARD" </dev/null >out ;;
            esac
            echo "${PIPESTATUS[0]}" >status
        ) &
        e2e_pids+=($!)
    done
    for mode in "${modes[@]}"; do
        wait_until 10 test ! -e "$WORK/$mode/$stale" || fail "$mode: the game was not found"
    done
    # The line is written by the tool's writer thread, which may come a
    # moment after the clean-up on a busy machine.
    for mode in in-closed in-null; do
        wait_until 5 contains "$WORK/$mode/out" "Game found" || fail "$mode: no 'Game found' line"
    done
    # BALDUR.SAV alone: backed up once the other file has not come for 10 s.
    for mode in "${modes[@]}"; do touch -d '-1 minute' "$WORK/$mode/BALDUR.SAV"; done
    for mode in "${modes[@]}"; do
        wait_until 15 has_backups 1 "$WORK/$mode" || fail "$mode: no backup made"
    done
    game quit
    for mode in "${modes[@]}"; do
        wait_until 10 test -s "$WORK/$mode/status" || fail "$mode: the tool did not end"
        [ "$(cat "$WORK/$mode/status")" = 0 ] ||
            fail "$mode: status $(cat "$WORK/$mode/status")"
    done
    for mode in in-closed in-null; do
        expect_bytes "$WORK/$mode/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    done
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
