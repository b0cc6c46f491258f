#!/usr/bin/env bash
# A terminal that takes no output, and no terminal at all: the native binary
# in a pane of a private tmux server whose shell runs without line editing,
# so that the terminal keeps its flow control (Ctrl+S stops output, Ctrl+Q
# resumes it) whenever the tool does not read keys from it itself.
# Usage: console.sh SCENARIO
source "$(dirname "$0")/lib.sh"

command -v tmux >/dev/null || skip "tmux is not installed"

start_tmux() {
    e2e_tmux="quillward-e2e-$$-$RANDOM"
    tmux -L "$e2e_tmux" -f /dev/null new-session -d -s main -x 100 -y 40 \
        "env PS1='$ ' bash --norc --noprofile --noediting -i"
    tmux -L "$e2e_tmux" set-option -g status off
}

pane_text() { tmux -L "$e2e_tmux" capture-pane -p -J -t main; }
pane_shows() { pane_text | grep -qF -- "$1"; }
pane_count() { pane_text | grep -cF -- "$1" || true; }
keys() { tmux -L "$e2e_tmux" send-keys -t main "$@"; }

# in_pane COMMAND [PREFIX] [SUFFIX]: runs COMMAND (the tool as $QW, in SAVE)
# from the pane's shell, on a cleared screen (PREFIX and SUFFIX go around the
# script's command line: "&" makes it a background job); its exit status and
# the milliseconds it took land in WORK.
in_pane() {
    rm -f "$WORK/pid" "$WORK/status" "$WORK/took"
    cat >"$WORK/run.sh" <<SCRIPT
cd $(printf %q "$SAVE")
QW=$(printf %q "$QUILLWARD")
start=\$(date +%s%N)
$1
echo \$? >$WORK/status.tmp
echo \$(( (\$(date +%s%N) - start) / 1000000 )) >$WORK/took
mv $WORK/status.tmp $WORK/status
SCRIPT
    keys "clear; ${2:-} bash $WORK/run.sh ${3:-}" Enter
}

pane_status() {
    wait_until "${1:-10}" test -s "$WORK/status" || fail "the tool did not end; pane: $(pane_text)"
    cat "$WORK/status"
}

# The pane's shell keeps the terminal's flow control while it runs a command.
check_flow_control() {
    keys "stty -a | grep -o -- '-\?ixon ' >$WORK/ixon" Enter
    wait_until 5 test -s "$WORK/ixon" || fail "no terminal settings"
    [ "$(tr -d ' ' <"$WORK/ixon")" = ixon ] || skip "the pane's terminal has no flow control"
}

# The game runs with a save from a minute ago; the tool is to watch it.
old_save() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
}

# Saves while the terminal takes no output: each is backed up meanwhile, and
# none of the lines shows until the terminal takes output again.
saves_while_stopped() {
    local n
    for n in 1 2 3; do
        game save
        wait_until 10 has_whole_backups "$n" || fail "save $n was not backed up while output stopped"
    done
    [ "$(pane_count "Change detected")" = 0 ] || fail "output was not stopped: $(pane_text)"
    tool_running_in_pane || fail "the tool ended"
}

tool_running_in_pane() { [ ! -e "$WORK/status" ]; }

# After Ctrl+Q: the three lines in their order, after the ones before, and
# the run ends as ever.
resumed_and_closed() {
    keys C-q
    wait_until 10 test "$(pane_count "Change detected")" -ge 3 ||
        fail "the held lines did not come: $(pane_text)"
    game quit
    [ "$(pane_status)" = 0 ] || fail "exit code $(cat "$WORK/status")"
    local lines expected
    # A background job's first line may follow the shell's prompt.
    lines=$(pane_text | sed 's/^\$ //' |
        grep -E '^(Quillward|Saves found|Game found|Change detected|Game closed)')
    expected=$(printf '%s\n' Quillward "Saves found, now start BG2EE please" \
        "Game found, monitoring..." "Change detected, making a backup" \
        "Change detected, making a backup" "Change detected, making a backup" \
        "Game closed, exiting ...")
    [ "$lines" = "$expected" ] || fail "the lines came out otherwise:"$'\n'"$lines"
    [ "$(backup_count)" = 3 ] || fail "expected three backups, found: $(backups)"
}

# Output stopped with Ctrl+S while the game saves, the tool's input from
# /dev/null (so the terminal's settings are the shell's, flow control on).
stopped_output_input_from_null() {
    start_tmux
    check_flow_control
    old_save
    in_pane '"$QW" </dev/null'
    wait_until 10 pane_shows "Game found, monitoring..." || fail "no game; pane: $(pane_text)"
    keys C-s
    saves_while_stopped
    resumed_and_closed
}

# The same with the tool a background job of the interactive shell: its
# input is the terminal, which it reads no keys from while in the background.
stopped_output_in_the_background() {
    start_tmux
    check_flow_control
    old_save
    # Given the terminal explicitly: an asynchronous command of a script
    # would otherwise get /dev/null.
    in_pane '"$QW" <&0 & echo $! >'"$WORK/pid"'; wait $!' "" "&"
    wait_until 10 pane_shows "Game found, monitoring..." || fail "no game; pane: $(pane_text)"
    keys C-s
    saves_while_stopped
    resumed_and_closed
}

# A terminal set to stop background jobs that write to it (`stty tostop`):
# the tool in the background writes all the same and is never stopped; every
# save is backed up and the tool ends when the game closes.
tostop_in_the_background() {
    start_tmux
    keys "stty tostop" Enter
    old_save
    in_pane '"$QW" <&0 & echo $! >'"$WORK/pid"'; wait $!' "" "&"
    wait_until 10 pane_shows "Game found, monitoring..." || fail "the tool wrote nothing: $(pane_text)"
    local n pid
    for n in 1 2; do
        game save
        wait_until 10 has_whole_backups "$n" || fail "save $n was not backed up"
        wait_until 10 test "$(pane_count "Change detected")" -ge "$n" || fail "no line for save $n"
    done
    pid=$(cat "$WORK/pid")
    [ "$(awk '{print $3}' "/proc/$pid/stat")" != T ] || fail "the tool was stopped"
    game quit
    [ "$(pane_status)" = 0 ] || fail "exit code $(cat "$WORK/status")"
    pane_shows "Game closed, exiting ..." || fail "no closing line: $(pane_text)"
}

# Started outside a save folder where no key can ever come: input from
# /dev/null, input closed, or a session of its own with no terminal (its
# input still the pane's terminal, which is then not its own): the prompt,
# then the end at once, with -1 (255 to the shell).
no_key_source_exits_at_once() {
    start_tmux
    echo a >"$SAVE/BALDUR.gam"  # BALDUR.SAV is missing
    local how
    for how in '"$QW" </dev/null' '"$QW" <&-' 'setsid -w "$QW"'; do
        in_pane "$how"
        [ "$(pane_status 5)" = 255 ] || fail "$how: status $(cat "$WORK/status")"
        [ "$(cat "$WORK/took")" -lt 1500 ] || fail "$how: took $(cat "$WORK/took") ms"
        wait_until 5 pane_shows "Press a key to exit" || fail "$how: no prompt: $(pane_text)"
    done
}

# Input from a pipe still open: something may still come, so the tool waits
# (a shutdown ends it by its signal); once the pipe's writer has gone, the
# wait ends as a key would end it.
open_pipe_waits_for_its_end() {
    start_tmux
    echo a >"$SAVE/BALDUR.gam"
    mkfifo "$WORK/input"
    local entry
    for entry in close:255 term:143; do
        in_pane '"$QW" <'"$WORK/input"' & echo $! >'"$WORK/pid"'; wait $!'
        exec 9>"$WORK/input"
        wait_until 5 pane_shows "Press a key to exit" || fail "no prompt: $(pane_text)"
        sleep 0.5
        tool_running_in_pane || fail "the tool did not wait while its input was open"
        if [ "${entry%:*}" = close ]; then
            exec 9>&-
        else
            kill -TERM "$(cat "$WORK/pid")"
        fi
        [ "$(pane_status 5)" = "${entry#*:}" ] || fail "$entry: status $(cat "$WORK/status")"
        exec 9>&- 2>/dev/null || true
    done
}

# A measurement, not a test (the figures in docs/reliability.md): QW_SAVES
# saves (default 4) 4 s apart while the terminal takes no output, the tool's
# input from /dev/null (QW_HOW=null), a background job with Ctrl+S
# (background) or on a tostop terminal (tostop); then output resumed and the
# game closed. Prints how many saves got a folder and whether the tool ended.
count_saves_while_held() {
    local how=${QW_HOW:-null} saves=${QW_SAVES:-4} n
    start_tmux
    [ "$how" = tostop ] && keys "stty tostop" Enter
    old_save
    case "$how" in
        null) in_pane '"$QW" </dev/null' ;;
        *) in_pane '"$QW" <&0 & echo $! >'"$WORK/pid"'; wait $!' "" "&" ;;
    esac
    sleep 1.5  # the tool has found the game, whether it could say so or not
    [ "$how" = tostop ] || keys C-s
    for n in $(seq 1 "$saves"); do
        game save
        sleep 4
    done
    [ "$how" = tostop ] || keys C-q
    sleep 3
    game quit
    local ended=yes
    wait_until 10 test -s "$WORK/status" || ended=no
    [ "$ended" = no ] && [ -s "$WORK/pid" ] && kill -KILL "$(cat "$WORK/pid")" 2>/dev/null
    echo "$how: $saves saves, $(backup_count) backed up, $(pane_count "Change detected") lines, ended: $ended"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
