#!/usr/bin/env bash
# The Linux tarball as a player uses it: unpacked into a fresh folder, its
# quillward started by path from a shell in a terminal (a tmux pane) whose
# working directory is a save folder, with the X11 stand-in game running; two
# saves, then the game quits. The pane shows the tool's lines, it ends with 0,
# and the backups hold the saves.
#
# Environment:
#   QW_RELEASE_DIR  the folder holding the downloads
#   QW_VERSION      the CMake project's version
#   STANDIN         the X11 stand-in game
: "${QW_RELEASE_DIR:?}" "${QW_VERSION:?}" "${STANDIN:?}"
tarball="$QW_RELEASE_DIR/quillward-$QW_VERSION-linux-x86_64.tar.gz"
if [ ! -f "$tarball" ]; then
    [ -f "$QW_RELEASE_DIR/SHA256SUMS" ] || {
        echo "SKIPPED: no release in $QW_RELEASE_DIR: bash scripts/release.sh makes it"
        exit 77
    }
    echo "FAIL: $tarball is missing: make the release again (bash scripts/release.sh)" >&2
    exit 1
fi
QUILLWARD=unused-until-unpacked
source "$(dirname "$0")/../e2e/native/lib.sh"
command -v tmux >/dev/null || skip "tmux is not installed"

e2e_init
mkdir "$WORK/download"
tar xzf "$tarball" -C "$WORK/download" || fail "could not unpack $tarball"
QUILLWARD="$WORK/download/quillward-$QW_VERSION-linux-x86_64/quillward"
[ -x "$QUILLWARD" ] || fail "the tarball holds no runnable quillward"
start_xvfb
printf 'gam of an earlier session\n' >"$SAVE/BALDUR.gam"
printf 'sav of an earlier session\n' >"$SAVE/BALDUR.SAV"
touch -d '-1 hour' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
start_game

e2e_tmux="quillward-release-$$-$RANDOM"
tmux -L "$e2e_tmux" -f /dev/null new-session -d -s main -x 100 -y 30 \
    "env PS1='$ ' DISPLAY=$DISPLAY bash --norc --noprofile -i"
tmux -L "$e2e_tmux" set-option -g status off
pane_text() { tmux -L "$e2e_tmux" capture-pane -p -t main; }
pane_shows() { pane_text | grep -qF -- "$1"; }
# The player's two commands; the shell records the exit status.
tmux -L "$e2e_tmux" send-keys -t main "cd $(printf %q "$SAVE")" Enter
tmux -L "$e2e_tmux" send-keys -t main "$(printf %q "$QUILLWARD"); echo \$? >$WORK/status" Enter

wait_until 10 pane_shows "${MSG_GAME%$'\r\n'}" || fail "the game was not found; pane: $(pane_text)"
sleep 1.2 # the first reading of the save comes after the game was found
for n in 1 2; do
    game save
    wait_until 10 has_whole_backups "$n" || fail "no backup $n; pane: $(pane_text)"
    sleep 1.2 # the next save in another second
done
game quit
wait_until 10 test -s "$WORK/status" || fail "the tool did not end; pane: $(pane_text)"
[ "$(cat "$WORK/status")" = 0 ] || fail "exit status $(cat "$WORK/status"); pane: $(pane_text)"

# The pane, from the tool's title on: its lines in order, each once but the
# change line twice.
pane_text | sed -n '/^Quillward$/,$p' | grep -v '^\$' | sed '/^$/d' >"$WORK/pane"
printf '%s\n' Quillward "${MSG_SAVES%$'\r\n'}" "${MSG_GAME%$'\r\n'}" "${MSG_CHANGE%$'\r\n'}" \
    "${MSG_CHANGE%$'\r\n'}" "${MSG_CLOSED%$'\r\n'}" >"$WORK/expected"
diff "$WORK/expected" "$WORK/pane" >"$WORK/pane.diff" || fail "the pane shows: $(cat "$WORK/pane.diff")"

# The backups: two, each the save of its moment, and nothing else left.
[ "$(backup_count)" = 2 ] || fail "expected two backup folders, found: $(backups | tr '\n' ' ')"
for folder in $(backups); do
    is_backup_name "$folder" || fail "a backup folder named '$folder'"
done
last=$(backups | tail -n 1)
cmp -s "$SAVE/BALDUR.gam" "$SAVE/$last/BALDUR.gam" && cmp -s "$SAVE/BALDUR.SAV" "$SAVE/$last/BALDUR.SAV" ||
    fail "the last backup is not the last save"
[ -z "$(find "$SAVE" -name '.*' -print)" ] || fail "something hidden was left: $(find "$SAVE" -name '.*')"
echo "the tarball's quillward, unpacked and started as a player would, backed up two saves and ended with 0"
