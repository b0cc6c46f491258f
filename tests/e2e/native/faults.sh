#!/usr/bin/env bash
# Faults of the native binary found by a hostile save folder. Every scenario
# here SHOWS A FAULT: it fails while the tool behaves as described above it.
# Usage: faults.sh SCENARIO
source "$(dirname "$0")/lib.sh"

start_monitoring() {
    start_game "$SAVE"
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
}

# A symbolic link named like a stale staging folder (of an id no process can
# have) pointing at the save folder itself: the tool's clean-up at the start
# of monitoring unlinks "<link>/BALDUR.gam" and "<link>/BALDUR.SAV", which
# are the game's own save files.
link_named_like_staging_deletes_the_save() {
    ln -s . "$SAVE/.quillward-staging-999999999"
    start_monitoring
    sleep 1.5
    [ -f "$SAVE/BALDUR.gam" ] || fail "the tool deleted the game's BALDUR.gam"
    [ -f "$SAVE/BALDUR.SAV" ] || fail "the tool deleted the game's BALDUR.SAV"
    game close
    wait_tool 10
}

# BALDUR.SAV replaced by a FIFO while monitoring: "Change detected" is said,
# no backup is made and no "Backup not made" line ever follows, and each
# snapshot follows the FIFO for 30 s, so the game's close is seen late.
fifo_save_leaves_the_change_unanswered() {
    start_monitoring
    rm "$SAVE/BALDUR.SAV"
    mkfifo "$SAVE/BALDUR.SAV"
    wait_until 10 contains "$WORK/out" "Change detected" || fail "the change was not seen"
    game close
    local closed_at=$SECONDS
    wait_tool 90
    echo "the tool ended $((SECONDS - closed_at)) s after the game closed"
    [ "$(backup_count)" -ge 1 ] || contains "$WORK/out" "Backup not made" ||
        fail "a change was said and neither a backup nor 'Backup not made' followed"
    [ $((SECONDS - closed_at)) -le 10 ] || fail "the close was seen $((SECONDS - closed_at)) s late"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
