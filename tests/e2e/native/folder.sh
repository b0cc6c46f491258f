#!/usr/bin/env bash
# The save folder removed and made anew under its name while the tool runs
# (its backups moved aside first): the tool goes on in the new folder, where
# the game saves, and backs up the save there and the next one.
# Usage: folder.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# start_monitoring: the game runs with an old save; the tool has found it and
# backed up one save in the folder it was started in.
start_monitoring() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    game save
    wait_until 10 has_whole_backups 1 || fail "the first save was not backed up"
}

# game_in_new_folder: the player's new folder, beside the old one, with a
# save of a second stand-in game in it; the first one's window stays open
# (its commands go through descriptor 6) until the end, so the game never
# seems closed.
game_in_new_folder() {
    mkdir "$WORK/aside" "$WORK/new"
    mv "$SAVE"/20* "$WORK/aside/"
    exec 6>&8
    start_game "$WORK/new"
    game save
}

# finish EXPECTED_MIDDLE: the second game saves in the new folder, which is
# backed up there; both games close; the tool's whole output is checked.
finish() {
    local expected_middle=$1 first
    first=$(backups | head -n 1)
    [ -n "$first" ] || fail "nothing was backed up in the new folder"
    grep -qx 'BALDUR.SAV save 1' "$SAVE/$first/BALDUR.SAV" ||
        fail "the new folder's backup holds another save: $(head -c 40 "$SAVE/$first/BALDUR.SAV")"
    game save
    wait_until 10 has_whole_backups 2 || fail "the next save in the new folder was not backed up"
    grep -qx 'BALDUR.SAV save 2' "$SAVE/$(backups | tail -n 1)/BALDUR.SAV" ||
        fail "the latest backup holds another save"
    echo quit >&6  # the first game quits too
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$expected_middle$MSG_CHANGE$MSG_CLOSED"
    [ -z "$(staging_left)" ] || fail "a staging folder was left: $(staging_left)"
    [ "$(backup_count "$WORK/aside")" -eq 1 ] || fail "the backup moved aside changed"
}

# Gone for a few seconds: both files read gone, which is no save, so nothing
# is said; once the folder is back, what it holds is a change like any other
# and is backed up there.
save_folder_made_anew() {
    start_monitoring
    game_in_new_folder
    rm -rf "$SAVE"
    sleep 3
    tool_running || fail "the tool stopped while its folder was gone"
    mv "$WORK/new" "$SAVE"
    wait_until 10 has_whole_backups 1 || fail "the new folder's save was not backed up"
    finish "$MSG_CHANGE"
}

# Removed and made anew at once, between two of the tool's looks: nothing was
# pending, so the new folder's save is a change like any other (as it is
# should a look fall in the moment between the two steps).
save_folder_replaced_at_once() {
    start_monitoring
    game_in_new_folder
    rm -rf "$SAVE" && mv "$WORK/new" "$SAVE"
    wait_until 15 has_whole_backups 1 || fail "the new folder's save was not backed up"
    finish "$MSG_CHANGE"
}

e2e_init
start_xvfb
"$1"
