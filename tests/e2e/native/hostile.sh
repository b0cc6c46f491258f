#!/usr/bin/env bash
# The native binary in a hostile save folder: what it must never do there.
# Usage: hostile.sh SCENARIO
source "$(dirname "$0")/lib.sh"

start_monitoring() {
    start_game "$SAVE"
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
}

# A symbolic link named like a stale staging folder (of an id no process can
# have) pointing at the save folder itself: the clean-up at the start of
# monitoring removes only folders of its own, never what a link points at,
# so "<link>/BALDUR.gam", the game's own file, stays. The first change the
# tool reports comes after the clean-up, and that save rewrites BALDUR.SAV
# alone, so a BALDUR.gam the clean-up removed would stay gone.
link_named_like_staging_spares_the_save() {
    ln -s . "$SAVE/.quillward-staging-999999999"
    start_game "$SAVE"
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    cp -p "$SAVE/BALDUR.gam" "$WORK/BALDUR.gam.before"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    game save-sav
    wait_until 10 contains "$WORK/out" "Change detected" || fail "the save was not seen"
    cmp -s "$SAVE/BALDUR.gam" "$WORK/BALDUR.gam.before" ||
        fail "the tool deleted or changed the game's BALDUR.gam"
    wait_until 10 has_whole_backups 1 || fail "the save was not backed up: $(backups)"
    [ -L "$SAVE/.quillward-staging-999999999" ] || fail "the tool removed the link"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
}

# BALDUR.SAV replaced by a FIFO while monitoring: a FIFO is no save file, so
# the slot reads as emptied and BALDUR.gam is backed up alone, once the
# other file has not come for 10 s (the game's process may still write it
# after the close), and the tool ends soon after.
fifo_in_place_of_the_save_is_said() {
    start_monitoring
    rm "$SAVE/BALDUR.SAV"
    mkfifo "$SAVE/BALDUR.SAV"
    wait_until 10 contains "$WORK/out" "Change detected" || fail "the change was not seen"
    game quit
    local closed_at=$SECONDS
    wait_tool 90
    echo "the tool ended $((SECONDS - closed_at)) s after the game closed"
    [ "$(backup_count)" -ge 1 ] || contains "$WORK/out" "Backup not made" ||
        fail "a change was said and neither a backup nor 'Backup not made' followed"
    [ $((SECONDS - closed_at)) -le 16 ] || fail "the close was seen $((SECONDS - closed_at)) s late"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
