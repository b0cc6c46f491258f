#!/usr/bin/env bash
# Whether the game runs, where its window tells nothing sure: the game found
# by its process where no X display can be reached, and the owner of its
# window as the X server knows it where the window's own word lies.
# Usage: presence.sh SCENARIO [ARGUMENT]
source "$(dirname "$0")/lib.sh"

# named_standin NAME: the stand-in game under the name of one of the game's
# programs (its process is named after the file it was started as).
named_standin() {
    mkdir -p "$WORK/bin"
    ln -sf "$STANDIN" "$WORK/bin/$1"
    STANDIN="$WORK/bin/$1"
}

# closed_after_quit: quits the game; sets closed_ms, the time from the game's
# end to the tool's "Game closed" line, and waits for the tool.
closed_after_quit() {
    local start_ms=${EPOCHREALTIME/./}
    game quit
    wait_until 10 contains "$WORK/out" "Game closed" || fail "the game's end was not seen"
    closed_ms=$(((${EPOCHREALTIME/./} - start_ms) / 1000))
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit status $tool_status"
}

# No X display for the tool (a Wayland session, Game Mode without DISPLAY),
# or (`wayland`) an X display in a Wayland session: the game, a process
# without a window named like the native game or like the Windows game
# under Proton, is found by its process; a process of another name is not.
# Its saves are backed up, and its end is the close.
game_by_its_process() {
    local program=$1
    tool_env=(-u DISPLAY -u WAYLAND_DISPLAY)
    if [ "$program" = wayland ]; then
        # An X display, and a Wayland session: the native game runs as a
        # Wayland client, in no X window list.
        program=BaldursGateII
        tool_env=(WAYLAND_DISPLAY=wayland-0)
    fi
    an_old_save
    mkdir -p "$WORK/other"
    start_game "$WORK/other" --no-window # the stand-in under its own name
    exec 6>&8
    start_tool "$WORK/out"
    sleep 1.5
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES"
    named_standin "$program"
    start_game "$SAVE" --no-window
    wait_until 5 contains "$WORK/out" "Game found" || fail "the game's process was not found"
    sleep 1.2
    game save
    wait_until 10 has_whole_backups 1 || fail "the save got no backup"
    closed_after_quit
    [ "$closed_ms" -le 1500 ] || fail "the close was seen $closed_ms ms after the game's end"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    echo quit >&6
    echo "-- $program: found by its process; its end seen $closed_ms ms after it"
}

an_old_save() {
    printf 'BALDUR.gam old\n' >"$SAVE/BALDUR.gam"
    printf 'BALDUR.SAV old\n' >"$SAVE/BALDUR.SAV"
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
}

# The game's window names another process than the one that made it: the
# game in a process-id namespace of its own (as a Flatpak runs it), whose
# _NET_WM_PID is 1 there, or a window whose _NET_WM_PID names process 1,
# which runs here. The X server knows the real maker: a drop of the window
# for half a second is no close, and the game's end is the close at once,
# never waited for past it.
#   namespace          the game started with unshare --pid --fork
#   lying_pid          _NET_WM_PID 1
#   lying_pid_no_xres  _NET_WM_PID 1 on a server without X-Resource: the id
#                      cannot be checked, and process 1 runs no game, so the
#                      close comes 3 s after the window has gone
#   absent_pid_no_xres the same with an id no process has here: the drop is
#                      no close all the same
owner_not_as_the_window_says() {
    local way=$1 flicker_ms=0
    an_old_save
    case "$way" in
    namespace)
        command -v unshare >/dev/null || skip "unshare is not installed"
        unshare --pid --fork --mount-proc true 2>/dev/null || skip "unshare --pid is not allowed here"
        local real=$STANDIN
        cat >"$WORK/in-namespace" <<EOF
#!/bin/sh
exec unshare --pid --fork --mount-proc "$real" "\$@"
EOF
        chmod 755 "$WORK/in-namespace"
        STANDIN="$WORK/in-namespace"
        start_game
        ;;
    lying_pid) start_game "$SAVE" --net-wm-pid 1 ;;
    lying_pid_no_xres)
        start_game "$SAVE" --net-wm-pid 1
        flicker_ms=3000
        ;;
    absent_pid_no_xres)
        start_game "$SAVE" --net-wm-pid 2147483000
        flicker_ms=3000
        ;;
    *) fail "unknown way $way" ;;
    esac
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    game close
    sleep 0.5
    game open
    sleep 1.5
    tool_running || fail "$way: a drop of the window for 0.5 s was taken for the close"
    game save
    wait_until 10 has_whole_backups 1 || fail "the save after the drop got no backup"
    closed_after_quit
    [ "$closed_ms" -ge "$flicker_ms" ] || fail "$way: closed $closed_ms ms after the game, before 3 s"
    [ "$closed_ms" -le $((flicker_ms + 1500)) ] ||
        fail "$way: the close was seen $closed_ms ms after the game's end"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    echo "-- $way: the drop was no close; the game's end seen $closed_ms ms after it"
}

# start_xvfb_without_client_ids: as lib.sh's start_xvfb, the server lacking
# the X-Resource extension, which tells a client's process.
start_xvfb_without_client_ids() {
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
    local number_file="$WORK/display"
    Xvfb -displayfd 9 -nolisten tcp -screen 0 320x200x24 -extension X-Resource \
        9>"$number_file" >/dev/null 2>&1 &
    e2e_pids+=($!)
    wait_until 10 test -s "$number_file" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$number_file")"
}

e2e_init
case "$1:${2:-}" in
*_no_xres) start_xvfb_without_client_ids ;;
*) start_xvfb ;;
esac
case "$1" in
game_by_its_process) game_by_its_process "${2:?a program name}" ;;
owner_not_as_the_window_says) owner_not_as_the_window_says "${2:?a way}" ;;
*) fail "unknown scenario $1" ;;
esac
echo "PASSED: $*"
