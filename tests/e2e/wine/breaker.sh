#!/usr/bin/env bash
# quillward.exe under Wine in a quick-save rotation, started the ways a
# player starts it that the other scenarios do not: by a path that spells the
# slot folder in other letter case, in a folder named beyond ASCII (within
# the ANSI code page, or in a script it cannot spell), or under a path longer
# than 260 characters. Its rotation is watched all the same, to the game's
# last moments: a save made as the game quits, and one the game was killed in
# the middle of.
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

# ---- the rotation in any language, and under a long path --------------------

# The game's quick-save rotation of four slots: the start folder $SAVE
# (named "NNNNNNNNN-Name") and "-2" to "-4" beside it, each holding a save of
# its own; the tool runs in the start folder (started by start_rotation_tool)
# and the stand-in game's window is open. Then the game's quick-saves go into
# the next slot in turn: the second, the third, the fourth, the first again.
# Each is backed up once, whole, into the start folder, and the tool ends
# with the game.
rotation_saved_in_turn() {
    local slots=("$SAVE-2" "$SAVE-3" "$SAVE-4" "$SAVE") slot n
    for slot in "$SAVE" "${slots[@]:0:3}"; do
        mkdir -p "$slot"
        printf 'BALDUR.gam standing in %s\n' "${slot##*/}" >"$slot/BALDUR.gam"
        head -c 5000 /dev/zero | tr '\0' 'S' >"$slot/BALDUR.SAV"
        touch -d '-1 hour' "$slot/BALDUR.gam" "$slot/BALDUR.SAV"
    done
    local game_folder=$SAVE
    SAVE=$WORK
    start_game
    SAVE=$game_folder
    start_rotation_tool
    wait_until_monitoring
    sleep 1.5
    n=0
    for slot in "${slots[@]}"; do
        n=$((n + 1))
        next_second
        printf 'BALDUR.gam, quick-save %s\n' "$n" >"$slot/BALDUR.gam"
        head -c $((6000 + n)) /dev/zero | tr '\0' 'Q' >"$slot/BALDUR.SAV"
        mkdir -p "$WORK/expected/$n"
        cp -p "$slot/BALDUR.gam" "$slot/BALDUR.SAV" "$WORK/expected/$n/"
        wait_for 15 "the backup of quick-save $n (into ${slot##*/})" "[ \"\$(backup_count)\" -ge $n ]"
        sleep 1
    done
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" = 4 ] || fail "$(backup_count) backups, not 4: $(backup_folders)"
    n=0
    for folder in $(backup_folders); do
        n=$((n + 1))
        same_files "$SAVE/$folder" "$WORK/expected/$n" || fail "backup $folder is not quick-save $n"
    done
}

# The tool as a player starts it in the start folder, with Wine's locale
# pinned to one whose ANSI code page is Western (1252; Wine takes C.UTF-8 for
# en-US and keeps UTF-8 for the Linux names, which a locale the system lacks
# would not), so that a name in another script is no name that code page
# can spell.
start_rotation_tool() {
    unset LC_ALL LC_CTYPE
    export LANG=C.UTF-8
    start_tool
}

# The game in Russian: its quick-save slots named in Cyrillic.
rotation_named_in_cyrillic() {
    SAVE="$WORK/save/000000001-Быстрое-сохранение"
    rotation_saved_in_turn
}

# The game in Chinese: its quick-save slots named in Chinese characters.
rotation_named_in_chinese() {
    SAVE="$WORK/save/000000001-快速存档"
    rotation_saved_in_turn
}

# The rotation under a path of more than 260 characters (the start folder's
# Windows path, Z: and the Linux path, has 300): the tool, copied into the
# start folder as a player keeps it, enters its folder and watches all four
# slots. The stand-in game's window comes from a short folder.
rotation_under_a_long_path() {
    local parent="$WORK/p"
    while [ $((${#parent} + 2 + 60)) -lt 300 ]; do parent+=/folder_of_a_long_synced_documents_path; done
    parent+="/$(printf 'd%.0s' $(seq 1 $((300 - ${#parent} - 2 - 21 - 1))))"
    SAVE="$parent/000000001-Quick-Save"
    [ $((${#SAVE} + 2)) = 300 ] || fail "the start folder's Windows path has $((${#SAVE} + 2)) characters"
    mkdir -p "$SAVE"
    cp "$EXE" "$SAVE/quillward.exe"
    EXE="$SAVE/quillward.exe"
    rotation_saved_in_turn
}

# holds_pair FOLDER GAM SAV: the backup FOLDER holds exactly this pair.
holds_pair() {
    [ "$(cat "$SAVE/$1/BALDUR.gam" 2>/dev/null)" = "$2" ] &&
        [ "$(cat "$SAVE/$1/BALDUR.SAV" 2>/dev/null)" = "$3" ]
}

# The game saves A into the second slot, its BALDUR.SAV first and
# BALDUR.gam 1.5 s later (A's backup waits for it, after the cycle has
# looked at the start folder); meanwhile it saves B into the start folder
# and quits 0.1 s later. The last look at the close sees B: both are backed
# up, each said.
close_while_another_slot_settles() {
    make_rotation 000000001-Quick-Save
    start_tool
    wait_until_monitoring
    sleep 2
    printf 'sav A\n' >"$SECOND/BALDUR.SAV"
    sleep 1.5
    printf 'gam A\n' >"$SECOND/BALDUR.gam"
    printf 'gam B\n' >"$SAVE/BALDUR.gam"
    printf 'sav B\n' >"$SAVE/BALDUR.SAV"
    sleep 0.1
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" = 2 ] || fail "$(backup_count) backups, not 2"
    holds_pair "$(backup_folders | head -n 1)" "gam A" "sav A" || fail "the first backup is not A"
    holds_pair "$(backup_folders | tail -n 1)" "gam B" "sav B" || fail "the last save B has no backup"
    [ -z "$(staging_left)" ] || fail "a staging folder was left: $(staging_left)"
}

# The game is killed while it writes a quick-save into the second slot,
# which it cleared first: a cut BALDUR.SAV alone. Nothing is published under
# a backup's name, and the player is told the save is damaged.
game_killed_mid_save() {
    SAVE="$WORK/save/000000001-Quick-Save"
    mkdir -p "$SAVE"
    make_save_files
    start_game --manifest "$(windows_path "$WORK/manifest")"
    game save format=1 slots=2 fill=1
    game save format=1 slots=2
    start_tool
    wait_until_monitoring
    sleep 2
    # Save 4 into the second slot, cleared, BALDUR.SAV first, pausing 8 s
    # inside an entry.
    echo "save format=1 slots=2 clear=1 order=sav-first entrypause=8000" >&7
    wait_until 20 "the save's beginning" grep -q '^begin 4 ' "$WORK/manifest"
    sleep 1
    kill -KILL "$STANDIN_PID"
    wait "$STANDIN_PID" 2>/dev/null
    STANDIN_PID=""
    ! grep -q '^file 4 BALDUR.SAV ' "$WORK/manifest" || fail "BALDUR.SAV was written whole"
    [ ! -e "$SAVE-2/BALDUR.gam" ] || fail "the second slot was not cleared"
    wait_tool 40
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_DAMAGED_LAST$MSG_CLOSED"
    [ "$(backup_count)" = 0 ] || fail "a backup was published: $(backup_folders)"
    [ -z "$(staging_left)" ] || fail "a staging folder was left: $(staging_left)"
}

begin_test "$1"
"$1"
