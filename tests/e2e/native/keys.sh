#!/usr/bin/env bash
# Key presses and signals in a real terminal: the native binary runs in a
# pane of a private tmux server; keys are typed with send-keys. tmux cannot
# press Shift, Ctrl or Alt alone, so keys that must not end a wait are left to
# the unit tests of the key judging.
# Usage: keys.sh SCENARIO
source "$(dirname "$0")/lib.sh"

command -v tmux >/dev/null || skip "tmux is not installed"

start_tmux() {
    e2e_tmux="quillward-e2e-$$-$RANDOM"
    tmux -L "$e2e_tmux" -f /dev/null new-session -d -s main -x 100 -y 30 \
        "env PS1='$ ' bash --norc --noprofile -i"
    tmux -L "$e2e_tmux" set-option -g status off
}

pane_text() { tmux -L "$e2e_tmux" capture-pane -p -t main; }
pane_shows() { pane_text | grep -qF -- "$1"; }
keys() { tmux -L "$e2e_tmux" send-keys -t main "$@"; }

# run_in_pane: starts quillward in SAVE from the pane's shell, recording the
# terminal settings before and after, its process id and its exit status.
run_in_pane() {
    rm -f "$WORK/pid" "$WORK/status" "$WORK/stty.before" "$WORK/stty.after"
    cat >"$WORK/run.sh" <<SCRIPT
printf '\033[H\033[2J'
trap true INT QUIT  # a handler, not SIG_IGN: the tool gets the default back
cd $(printf %q "$SAVE")
stty -a >$WORK/stty.before
sh -c 'echo \$\$ >$WORK/pid; exec "\$0"' $(printf %q "$QUILLWARD")
echo \$? >$WORK/status.tmp
stty -a >$WORK/stty.after
mv $WORK/status.tmp $WORK/status
SCRIPT
    tmux -L "$e2e_tmux" clear-history -t main
    keys "bash $WORK/run.sh" Enter
    wait_until 10 test -s "$WORK/pid" || fail "the tool did not start in the pane"
}

pane_status() {
    wait_until "${1:-5}" test -s "$WORK/status" || fail "the tool did not end; pane: $(pane_text)"
    cat "$WORK/status"
}

terminal_restored() {
    cmp -s "$WORK/stty.before" "$WORK/stty.after" ||
        fail "terminal settings changed: $(diff "$WORK/stty.before" "$WORK/stty.after" | tr '\n' ' ')"
}

# Every kind of key ends the wait for a key after "Press a key to exit": the
# tool exits with -1 (255 to the shell) and leaves the terminal as it was.
keys_end_the_wait_for_a_key() {
    start_tmux
    echo a >"$SAVE/BALDUR.gam"  # BALDUR.SAV is missing
    local key
    for key in a Z 7 '%' Space Enter Tab BSpace Escape F1 F5 F12 Up Down Left Right \
        Home End PPage NPage IC DC C-a C-z C-s M-x S-F3 C-Up; do
        run_in_pane
        wait_until 10 pane_shows "Press a key to exit" || fail "no prompt; pane: $(pane_text)"
        sleep 0.2
        [ ! -e "$WORK/status" ] || fail "the tool ended before a key was pressed"
        keys "$key"
        [ "$(pane_status)" = 255 ] || fail "key $key: status $(cat "$WORK/status")"
        terminal_restored
    done
    # Keys typed while the tool ran were not echoed into the pane.
    ! pane_text | grep -q '^Press a key to exit.\+' || fail "a key was echoed"
}

# A key during the closing pause ends it early.
key_cuts_the_closing_pause() {
    start_tmux
    start_game
    game save
    run_in_pane
    wait_until 10 pane_shows "Game found, monitoring..." || fail "no game; pane: $(pane_text)"
    game quit
    wait_until 5 pane_shows "Game closed, exiting ..." || fail "the closing was not seen"
    local start=$EPOCHREALTIME
    keys x
    [ "$(pane_status 5)" = 0 ] || fail "status $(cat "$WORK/status")"
    local elapsed_ms=$(((${EPOCHREALTIME/./} - ${start/./}) / 1000))
    # The pause lasts 3000 ms; a key ends it at the next check, 50 ms apart.
    [ "$elapsed_ms" -lt 2500 ] || fail "the key did not cut the pause short (${elapsed_ms} ms)"
    terminal_restored
}

# Hang-up and termination (the console's close and shutdown events) end the
# wait for a key; Ctrl+C and Ctrl+\ end the tool as Ctrl+C and Ctrl+Break do.
# In every case the process ends by that signal and the terminal is restored.
signals_restore_the_terminal() {
    start_tmux
    echo a >"$SAVE/BALDUR.gam"
    local entry how expected
    for entry in "kill HUP 129" "kill TERM 143" "keys C-c 130" "keys C-\\ 131"; do
        read -r how signal expected <<<"$entry"
        run_in_pane
        wait_until 10 pane_shows "Press a key to exit" || fail "no prompt; pane: $(pane_text)"
        sleep 0.2
        if [ "$how" = kill ]; then
            kill -"$signal" "$(cat "$WORK/pid")"
        else
            keys "$signal"
        fi
        [ "$(pane_status 5)" = "$expected" ] || fail "$entry: status $(cat "$WORK/status")"
        terminal_restored
    done

    # The terminal itself goes away: the tool ends too.
    run_in_pane
    wait_until 10 pane_shows "Press a key to exit" || fail "no prompt"
    local pid
    pid=$(cat "$WORK/pid")
    tmux -L "$e2e_tmux" kill-server
    e2e_tmux=""
    wait_until 5 test ! -e "/proc/$pid" || fail "the tool outlived its terminal"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
