#!/usr/bin/env bash
# Faults of quillward.exe under Wine found by a hostile save folder. Every
# scenario here SHOWS A FAULT: it fails while the tool behaves as described
# above it.
# Usage: faults.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# A symbolic link (a junction or link on Windows) named like a stale staging
# folder, pointing at the save folder itself: the clean-up at the start of
# monitoring deletes "<link>\BALDUR.gam" and "<link>\BALDUR.SAV", the game's
# own files.
link_named_like_staging_deletes_the_save() {
    make_save_files
    ln -s . "$SAVE/.quillward-staging-999999999"
    start_game
    start_tool
    wait_until_monitoring
    sleep 2
    [ -f "$SAVE/BALDUR.gam" ] || fail "the tool deleted the game's BALDUR.gam"
    [ -f "$SAVE/BALDUR.SAV" ] || fail "the tool deleted the game's BALDUR.SAV"
    quit_game
    wait_tool
}

begin_test "$1"
"$1"
echo "PASSED: $1"
