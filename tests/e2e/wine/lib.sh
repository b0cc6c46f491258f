# Shared helpers of the end-to-end tests that run the real quillward.exe under
# Wine. Sourced by each scenario script; every test gets its own work folder,
# its own Wine prefix (with its own wineserver) and, where it needs a console,
# its own tmux server, and removes all of them when it ends.
#
# Environment (set by the CTest registration):
#   QW_WINDOWS_BUILD  the Windows build folder holding quillward.exe
#   QW_E2E_ROOT       where the template prefix and the work folders live

set -uo pipefail

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export TZ=UTC
unset DISPLAY WAYLAND_DISPLAY

: "${QW_WINDOWS_BUILD:?QW_WINDOWS_BUILD must name the Windows build folder}"
: "${QW_E2E_ROOT:?QW_E2E_ROOT must name a scratch folder}"
EXE="$QW_WINDOWS_BUILD/quillward.exe"
STANDIN="$QW_WINDOWS_BUILD/tools/standin_win32/standin_game.exe"
PROBE="$QW_WINDOWS_BUILD/tools/standin_win32/exit_code_probe.exe"
TEMPLATE="$QW_E2E_ROOT/template-prefix"

SKIP=77
source "$(dirname "${BASH_SOURCE[0]}")/../messages.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
note() { echo "-- $*"; }

for program in "$EXE" "$STANDIN" "$PROBE"; do
    [ -f "$program" ] ||
        fail "$program is missing: build the Windows preset first (cmake --build --preset windows)"
done
[ -x "$WINE" ] || fail "$WINE is missing: install wine64 (scripts/setup.sh)"

# ---- the Wine prefix ------------------------------------------------------

# Makes the template prefix once (a few seconds); later tests copy it.
ensure_template() {
    mkdir -p "$QW_E2E_ROOT"
    (
        flock 9
        [ -f "$TEMPLATE/.ready" ] && exit 0
        rm -rf "$TEMPLATE"
        WINEPREFIX="$TEMPLATE" "$WINE" wineboot -i >/dev/null 2>&1
        WINEPREFIX="$TEMPLATE" "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
            >/dev/null 2>&1
        WINEPREFIX="$TEMPLATE" "$WINESERVER" -k
        WINEPREFIX="$TEMPLATE" "$WINESERVER" -w
        [ -f "$TEMPLATE/system.reg" ] || exit 1
        touch "$TEMPLATE/.ready"
    ) 9>"$QW_E2E_ROOT/template.lock" || fail "could not create the Wine prefix"
}

# A test's own prefix: the system files are hard links into the template (Wine
# only reads them), the registry files real copies (the server rewrites them).
make_prefix() {
    export WINEPREFIX="$WORK/prefix"
    cp -al "$TEMPLATE" "$WINEPREFIX" 2>/dev/null || cp -a "$TEMPLATE" "$WINEPREFIX" ||
        fail "could not copy the template prefix"
    for f in system.reg user.reg userdef.reg; do
        rm -f "$WINEPREFIX/$f"
        cp "$TEMPLATE/$f" "$WINEPREFIX/$f"
    done
    rm -f "$WINEPREFIX/wineserver" "$WINEPREFIX/.ready"
}

# ---- the test's work folder ---------------------------------------------

TMUX_SERVER=""
STANDIN_PID=""
TOOL_PID=""

cleanup() {
    exec 7>&- 2>/dev/null
    touch "$WORK/stop-watching"
    [ -n "$TOOL_PID" ] && kill "$TOOL_PID" 2>/dev/null
    [ -n "$STANDIN_PID" ] && kill "$STANDIN_PID" 2>/dev/null
    [ -n "$TMUX_SERVER" ] && tmux -L "$TMUX_SERVER" kill-server 2>/dev/null
    [ -n "${WATCH_PID:-}" ] && kill "$WATCH_PID" 2>/dev/null
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        "$WINESERVER" -k 2>/dev/null
        "$WINESERVER" -w 2>/dev/null
    fi
    [ -n "${CLEANUP_EXTRA:-}" ] && eval "$CLEANUP_EXTRA"
    if [ -n "${KEEP_WORK:-}" ]; then
        echo "work folder kept: $WORK"
    else
        rm -rf "$WORK"
    fi
}

# Makes the work folder with a save folder whose path looks like a player's,
# and the prefix. $1 names the test.
begin_test() {
    ensure_template
    WORK=$(mktemp -d "$QW_E2E_ROOT/$1.XXXXXX") || fail "no work folder"
    trap cleanup EXIT
    SAVE="$WORK/Jörg/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
    mkdir -p "$SAVE"
    make_prefix
}

# Two small save files, as a game would have left them.
make_save_files() {
    printf 'BALDUR.gam from an earlier session\n' >"$SAVE/BALDUR.gam"
    head -c 5000 /dev/zero | tr '\0' 'S' >"$SAVE/BALDUR.SAV"
    touch -d '-1 hour' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
}

# ---- waiting for events, with a deadline -----------------------------------

# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND every 50 ms.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "timed out after ${seconds}s waiting for $what"
        sleep 0.05
    done
}

# wait_until_monitoring: the tool has found the game's window.
wait_until_monitoring() {
    wait_until 30 "monitoring" file_contains "$WORK/out.bin" "Game found"
}

# start_monitored_session: the save files, the game, and the tool watching it.
start_monitored_session() {
    make_save_files
    start_game
    start_tool
    wait_until_monitoring
}

# wait_for SECONDS DESCRIPTION 'SHELL TEXT': the same for a condition that has
# to be worked out afresh each time (command substitutions, counts).
wait_for() {
    local seconds=$1 what=$2 condition=$3
    local deadline=$((SECONDS + seconds))
    until eval "$condition"; do
        [ $SECONDS -lt $deadline ] || fail "timed out after ${seconds}s waiting for $what"
        sleep 0.05
    done
}

file_contains() { [ -f "$1" ] && grep -qF -- "$2" "$1"; }
count_in_file() { grep -cF -- "$2" "$1" 2>/dev/null || true; }

# ---- the stand-in game -----------------------------------------------------

# start_game [OPTIONS]: the stand-in game in the save folder, with OPTIONS.
start_game() {
    rm -f "$WORK/game.in" "$WORK/game.out"
    mkfifo "$WORK/game.in"
    (cd "$SAVE" && exec "$WINE" "$STANDIN" "$@" <"$WORK/game.in" >"$WORK/game.out" 2>/dev/null) &
    STANDIN_PID=$!
    exec 7>"$WORK/game.in"
    wait_until 60 "the stand-in game's window" file_contains "$WORK/game.out" ready
}

# game COMMAND: sends one command and waits for its answer.
game() {
    local before
    before=$(wc -l <"$WORK/game.out")
    echo "$*" >&7
    # Its answer is the line that begins with "ok" or "error": "quit" is
    # preceded by the stats line.
    wait_for 30 "the answer to '$*'" \
        'test "$(wc -l <"$WORK/game.out")" -gt "$before" && tail -n 1 "$WORK/game.out" | grep -qE "^(ok|error) "'
    [ "$(tail -n 1 "$WORK/game.out")" = "ok $*" ] ||
        fail "the stand-in answered '$(tail -n 1 "$WORK/game.out")' to '$*'"
}

# Ends the stand-in and waits for it.
quit_game() {
    game quit
    exec 7>&-
    wait "$STANDIN_PID" 2>/dev/null
    STANDIN_PID=""
}

# Waits until the whole-second clock has moved past the save files' times, so
# that the next save gives BALDUR.SAV a new modification time.
next_second() {
    local stamp
    stamp=$(stat -c %Y "$SAVE/BALDUR.SAV" 2>/dev/null) || return 0
    wait_for 5 "the next second" 'test "$(date +%s)" -gt "$stamp"'
}

# Keeps a copy of the save files as they are now, under $WORK/expected/$1.
remember_save() {
    mkdir -p "$WORK/expected/$1"
    cp -p "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV" "$WORK/expected/$1/"
}

# first_save NAME [COMMAND]: the first save once the tool monitors. The tool
# takes its first reading just after "Game found"; a save that slips in before
# that reading is no change to it, so the save is repeated until the tool
# reports one (on its output, or by a new folder where there is no output).
first_save() {
    local name=$1 command=${2:-save} attempt
    for attempt in 1 2 3 4 5; do
        next_second
        game $command
        remember_save "$name"
        local deadline=$((SECONDS + 3))
        while [ $SECONDS -lt $deadline ]; do
            if [ -s "$WORK/out.bin" ]; then
                [ "$(count_in_file "$WORK/out.bin" Change)" -ge 1 ] && return 0
            else
                [ "$(backup_count)" -ge 1 ] && return 0
            fi
            sleep 0.05
        done
    done
    fail "the tool saw none of five saves"
}

# ---- the tool --------------------------------------------------------------

# start_tool [REDIRECTIONS]: runs quillward.exe in the save folder with its
# output in $WORK/out.bin and input from /dev/null, unless other redirections
# are given as a shell fragment. $TOOL_PREFIX, when set, goes before the
# command (an `env ...` for the faked clock).
start_tool() {
    local redirections=${1:-'>"$WORK/out.bin" </dev/null'}
    (cd "$SAVE" && eval "exec ${TOOL_PREFIX:-} \"\$WINE\" \"\$EXE\" $redirections 2>\"\$WORK/err.bin\"") &
    TOOL_PID=$!
}

# Waits for the tool to end and sets TOOL_RC.
wait_tool() {
    local deadline=$((SECONDS + ${1:-30}))
    while kill -0 "$TOOL_PID" 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "the tool did not end"
        sleep 0.05
    done
    wait "$TOOL_PID"
    TOOL_RC=$?
    TOOL_PID=""
}

# The names of the backup folders, sorted.
backup_folders() {
    (cd "$SAVE" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' |
        grep -E '^[0-9]{4}(_[0-9]{2}){5}(_[0-9]+)?$' | sort)
}
backup_count() { backup_folders | wc -l; }
# staging_left: the tool's staging folders still in the save folder.
staging_left() { (cd "$SAVE" && find . -mindepth 1 -maxdepth 1 -name '.quillward-staging-*' -printf '%f\n'); }

# Waits until there are $1 backup folders and the newest holds both files.
wait_backups() {
    local want=$1
    wait_until 20 "backup folder $want" backup_complete "$want"
}
backup_complete() {
    [ "$(backup_count)" -ge "$1" ] || return 1
    local newest
    newest=$(backup_folders | tail -n 1)
    [ -f "$SAVE/$newest/BALDUR.gam" ] && [ -f "$SAVE/$newest/BALDUR.SAV" ]
}

# same_files FOLDER EXPECTED: both save files byte-identical.
same_files() {
    cmp -s "$1/BALDUR.gam" "$2/BALDUR.gam" && cmp -s "$1/BALDUR.SAV" "$2/BALDUR.SAV"
}

# expect_output EXPECTED: the whole of out.bin, byte for byte.
expect_output() {
    local expected=$1
    if ! cmp -s <(printf '%s' "$expected") "$WORK/out.bin"; then
        echo "expected output:" >&2
        printf '%s' "$expected" | od -c | head -40 >&2
        echo "actual output:" >&2
        od -c "$WORK/out.bin" | head -40 >&2
        fail "the tool's output differs"
    fi
}

expect_rc() {
    [ "$TOOL_RC" = "$1" ] || fail "exit code $TOOL_RC, expected $1"
}

# Nothing at all on standard error.
expect_no_stderr() {
    [ ! -s "$WORK/err.bin" ] || fail "the tool wrote to standard error: $(head -c 300 "$WORK/err.bin")"
}

# ---- tmux ------------------------------------------------------------------

# start_tmux COMMAND: a detached 80x25 session running COMMAND in the save
# folder, on this test's own tmux server.
start_tmux() {
    TMUX_SERVER="qw-wine-$$-$RANDOM"
    # The pane stays after its program ends, so its last screen can be read.
    printf 'set -g remain-on-exit on\nset -g status off\n' >"$WORK/tmux.conf"
    tmux -L "$TMUX_SERVER" -f "$WORK/tmux.conf" new-session -d -x 80 -y 25 -c "$SAVE" \
        "$1" || fail "could not start tmux"
}
screen_text() { tmux -L "$TMUX_SERVER" capture-pane -p -t 0; }
screen_has() { screen_text | grep -qF -- "$1"; }
cursor_row() { tmux -L "$TMUX_SERVER" display-message -p -t 0 '#{cursor_y}'; }
pane_dead() { [ "$(tmux -L "$TMUX_SERVER" display-message -p -t 0 '#{pane_dead}')" = 1 ]; }
