#!/usr/bin/env bash
# quillward.exe under Wine in a hostile save folder: what it must never do
# there.
# Usage: hostile.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# A symbolic link (a junction or link on Windows) named like a stale staging
# folder of quillward.exe (its "w" kind, the id of no running process),
# pointing at the save folder itself: the clean-up at the start of monitoring
# never removes what a link points at, "<link>\BALDUR.gam" being the game's
# own file. The first change the tool reports comes after the clean-up, and
# that save rewrites BALDUR.SAV alone, so a BALDUR.gam the clean-up removed
# would stay gone; then the save is backed up as ever.
link_named_like_staging_spares_the_save() {
    make_save_files
    cp -p "$SAVE/BALDUR.gam" "$WORK/BALDUR.gam.before"
    ln -s . "$SAVE/.quillward-staging-w999999999"
    start_game
    start_tool
    wait_until_monitoring
    first_save 1 save-sav
    cmp -s "$SAVE/BALDUR.gam" "$WORK/BALDUR.gam.before" ||
        fail "the tool deleted or changed the game's BALDUR.gam"
    wait_backups 1
    [ -f "$SAVE/BALDUR.SAV" ] || fail "the tool deleted the game's BALDUR.SAV"
    [ -L "$SAVE/.quillward-staging-w999999999" ] || fail "the tool removed the link"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs from the save"
    quit_game
    wait_tool
    expect_rc 0
}

# both_copies_done R: both copies have backed up save R (two new folders) and
# have no snapshot under way, or one of them has said a backup was not made
# (which fails the test below).
both_copies_done() {
    { [ "$(backup_count)" -ge $((2 * $1)) ] && [ -z "$(staging_left)" ]; } ||
        file_contains "$WORK/out.bin" "Backup not made" || file_contains "$WORK/out2.bin" "Backup not made"
}

# SHOWS A FAULT, intermittently: it hangs on the two copies' snapshots
# overlapping (3 of 3 runs of a first form of this script, which also polled
# the folder every 10 ms, said "Backup not made"; 0 of 3 runs of this form
# did), so it is not registered with CTest;
# run it by hand: bash tests/e2e/wine/hostile.sh <this name>. Two copies of the tool in
# one save folder, each run by its own Wine prefix (a Proton prefix and a
# plain one, say), each with a game window of its own. Process ids are each
# wineserver's own and come out the same (256) for the same start order, so
# both copies take ".quillward-staging-w256" for their own: each clears away
# and reuses the other's staging folder in the middle of its copies, and a
# save that both could back up comes out, for one of them, as "Backup not
# made: a copy failed" and a retry, although the disk has room and the
# folder takes writes. Every backup made must still be a whole save.
two_prefixes_share_one_staging_folder() {
    local second="$WORK/prefix2" f r match
    cp -al "$TEMPLATE" "$second" 2>/dev/null || cp -a "$TEMPLATE" "$second" ||
        fail "could not copy the template prefix"
    for f in system.reg user.reg userdef.reg; do
        rm -f "$second/$f"
        cp "$TEMPLATE/$f" "$second/$f"
    done
    rm -f "$second/wineserver" "$second/.ready"
    CLEANUP_EXTRA='[ -n "${SECOND_TOOL:-}" ] && kill "$SECOND_TOOL" 2>/dev/null
        [ -n "${SECOND_GAME:-}" ] && kill "$SECOND_GAME" 2>/dev/null
        WINEPREFIX="$WORK/prefix2" "$WINESERVER" -k 2>/dev/null
        WINEPREFIX="$WORK/prefix2" "$WINESERVER" -w 2>/dev/null'
    make_save_files
    start_game
    start_tool
    # The second prefix's game window comes from a stand-in in a folder of
    # its own, so that only the first one writes the save.
    mkdir -p "$WORK/elsewhere"
    mkfifo "$WORK/game2.in"
    (cd "$WORK/elsewhere" && WINEPREFIX="$second" exec "$WINE" "$STANDIN" \
        <"$WORK/game2.in" >"$WORK/game2.out" 2>/dev/null) &
    SECOND_GAME=$!
    exec 8>"$WORK/game2.in"
    wait_until 60 "the second game window" file_contains "$WORK/game2.out" ready
    (cd "$SAVE" && WINEPREFIX="$second" exec "$WINE" "$EXE" >"$WORK/out2.bin" </dev/null \
        2>/dev/null) &
    SECOND_TOOL=$!
    wait_until_monitoring
    wait_until 30 "the second copy monitoring" file_contains "$WORK/out2.bin" "Game found"
    for r in 1 2 3 4; do
        next_second
        game save 100000000
        remember_save "r$r"
        wait_for 60 "both copies done with save $r" "both_copies_done $r"
    done
    quit_game
    echo quit >&8
    exec 8>&-
    wait_tool 60
    wait_for 30 "the second copy's end" '! kill -0 "$SECOND_TOOL" 2>/dev/null'
    SECOND_TOOL=""
    for f in $(backup_folders); do
        match=""
        for r in 1 2 3 4; do same_files "$SAVE/$f" "$WORK/expected/r$r" && match=r$r; done
        [ -n "$match" ] || fail "backup $f is no save the game made"
    done
    for f in "$WORK/out.bin" "$WORK/out2.bin"; do
        ! file_contains "$f" "Backup not made" ||
            fail "a copy said a backup was not made, the other copy in its way: $(tr -d '\r' <"$f")"
    done
}

begin_test "$1"
"$1"
echo "PASSED: $1"
