#!/usr/bin/env bash
# quillward.exe under Wine, started the ways a player starts it that the
# other scenarios do not: from a prompt whose path spells the slot folder in
# other letter case. Its quick-save rotation is watched all the same.
# Usage: breaker.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# The Windows path of a Linux path, through Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The start folder and its rotation's second slot, each with a save; the
# stand-in game saves into the second slot (as the game's rotation does) and
# the tool, started by a path in lower case, backs that save up.
rotation_entered_in_other_case() {
    # A path a batch file spells the same in every code page.
    SAVE="$WORK/save/000000001-Quick-Save"
    mkdir -p "$SAVE"
    make_save_files
    local second="$SAVE/../000000001-Quick-Save-2"
    mkdir -p "$second"
    cp -p "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV" "$second/"
    printf 'the second slot at the start\n' >>"$second/BALDUR.gam"
    touch -d '-1 hour' "$second/BALDUR.gam"
    start_game
    cp "$EXE" "$SAVE/quillward.exe"
    # A prompt's "cd" spells the folder as it is; a process started in a
    # folder keeps that folder's path as it was given.
    local lower
    lower=$(windows_path "$WORK/save/000000001-quick-save")
    printf '@echo off\r\nstart /wait /b /d %s %s\\quillward.exe\r\n' "$lower" "$lower" \
        >"$WORK/run_tool.bat"
    (cd "$WORK" && exec "$WINE" cmd /c run_tool.bat >"$WORK/out.bin" </dev/null 2>"$WORK/err.bin") &
    TOOL_PID=$!
    wait_until_monitoring
    sleep 1.5
    next_second
    printf 'BALDUR.gam saved into the second slot\n' >"$second/BALDUR.gam"
    head -c 6000 /dev/zero | tr '\0' 'T' >"$second/BALDUR.SAV"
    mkdir -p "$WORK/expected/1"
    cp -p "$second/BALDUR.gam" "$second/BALDUR.SAV" "$WORK/expected/1/"
    wait_for 10 "the second slot's backup" '[ "$(backup_count)" -ge 1 ]'
    sleep 1
    quit_game
    wait_tool
    expect_rc 0
    [ "$(backup_count)" = 1 ] || fail "$(backup_count) backups, not 1"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs"
}

begin_test "$1"
"$1"
