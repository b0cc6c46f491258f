#!/usr/bin/env bash
# quillward.exe under Wine in a quick-save rotation, started the ways a
# player starts it that the other scenarios do not: by a path that spells the
# slot folder in other letter case, or in a folder named beyond ASCII. Its
# rotation is watched all the same.
# Usage: breaker.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# The Windows path of a Linux path, through Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The start folder $1 in an ASCII path and its rotation's second slot, each
# with a save, and the stand-in game; $SECOND names the second slot.
make_rotation() {
    SAVE="$WORK/save/$1"
    SECOND="$WORK/save/$1-2"
    mkdir -p "$SAVE" "$SECOND"
    make_save_files
    cp -p "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV" "$SECOND/"
    printf 'the second slot at the start\n' >>"$SECOND/BALDUR.gam"
    touch -d '-1 hour' "$SECOND/BALDUR.gam"
    start_game
}

# The game's save into the second slot (as the rotation takes it in turn):
# backed up once, whole, and the tool ends with the game.
second_slot_saved_and_backed_up() {
    wait_until_monitoring
    sleep 1.5
    next_second
    printf 'BALDUR.gam saved into the second slot\n' >"$SECOND/BALDUR.gam"
    head -c 6000 /dev/zero | tr '\0' 'T' >"$SECOND/BALDUR.SAV"
    mkdir -p "$WORK/expected/1"
    cp -p "$SECOND/BALDUR.gam" "$SECOND/BALDUR.SAV" "$WORK/expected/1/"
    wait_for 10 "the second slot's backup" '[ "$(backup_count)" -ge 1 ]'
    sleep 1
    quit_game
    wait_tool
    expect_rc 0
    [ "$(backup_count)" = 1 ] || fail "$(backup_count) backups, not 1"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs"
}

# Started by a path in lower case (a shortcut's folder, `start /d`): a
# prompt's "cd" would spell the folder as it is, a process started in a
# folder keeps that folder's path as it was given.
rotation_entered_in_other_case() {
    make_rotation 000000001-Quick-Save
    cp "$EXE" "$SAVE/quillward.exe"
    local lower
    lower=$(windows_path "$WORK/save/000000001-quick-save")
    printf '@echo off\r\nstart /wait /b /d %s %s\\quillward.exe\r\n' "$lower" "$lower" \
        >"$WORK/run_tool.bat"
    (cd "$WORK" && exec "$WINE" cmd /c run_tool.bat >"$WORK/out.bin" </dev/null 2>"$WORK/err.bin") &
    TOOL_PID=$!
    second_slot_saved_and_backed_up
}

# A rotation named in the player's language, beyond ASCII yet within the
# ANSI code page.
rotation_named_beyond_ascii() {
    make_rotation 000000001-Sauvegarde-éclair
    start_tool
    second_slot_saved_and_backed_up
}

begin_test "$1"
"$1"
