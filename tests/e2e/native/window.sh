#!/usr/bin/env bash
# The game's window: dropped and made again while the game runs on, and a
# file manager's window bearing the game's title.
# Usage: window.sh SCENARIO
source "$(dirname "$0")/lib.sh"

changes() { count_lines "$WORK/out" "Change detected"; }

# The game drops its window and makes it again while its process runs on
# (twice for 0.3 s, once for 1.5 s), saving after each: the tool keeps
# monitoring and backs up every save; it ends once the game has quit.
window_made_anew() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    local n pause
    for n in 1 2 3; do
        case $n in 1 | 2) pause=0.3 ;; *) pause=1.5 ;; esac
        game close
        sleep "$pause"
        game open
        sleep 1.1
        game save
        wait_until 10 has_whole_backups $n || fail "save $n after the window came back: no backup"
    done
    tool_running || fail "the tool ended while the game ran"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
}

# A file manager showing the folder "Baldur's Gate II - Enhanced Edition"
# titles its window like the game (here the stand-in passes for Nautilus by
# its WM_CLASS): the tool waits for the game meanwhile, and ends once the
# game has quit although that window stays.
file_manager_window() {
    mkdir -p "$WORK/manager"
    start_game "$WORK/manager" --wm-class org.gnome.Nautilus
    exec 6>&8
    printf 'BALDUR.gam\n' >"$SAVE/BALDUR.gam"
    printf 'BALDUR.SAV\n' >"$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    sleep 3
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES"
    start_game
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CLOSED"
    echo quit >&6
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
