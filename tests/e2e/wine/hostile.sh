#!/usr/bin/env bash
# quillward.exe under Wine in a hostile save folder: what it must never do
# there.
# Usage: hostile.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# A symbolic link (a junction or link on Windows) named like a stale staging
# folder, pointing at the save folder itself: the clean-up at the start of
# monitoring never removes what a link points at, "<link>\BALDUR.gam" being
# the game's own file.
link_named_like_staging_spares_the_save() {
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
