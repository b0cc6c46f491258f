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
    sleep 1.5
    for r in 1 2 3 4; do
        next_second
        game save 100000000
        remember_save "r$r"
        sleep 8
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
