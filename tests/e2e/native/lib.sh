# Helpers for the end-to-end tests of the native build: a private Xvfb, a save
# folder with a path like a real one, the stand-in game driven through a FIFO,
# and waits that poll with deadlines. Everything a test starts is ended, by its
# process id, when the test exits.
#
# Needs QUILLWARD and STANDIN (paths of the binaries) in the environment.
set -euo pipefail

readonly skip_code=77
# No test's tool is in a Wayland session unless it says so: there a tool
# also looks for the game by its process, and would find another test's.
unset WAYLAND_DISPLAY
e2e_pids=()
e2e_mounts=()
e2e_tmux=""
WORK=""

e2e_cleanup() {
    local pid m
    for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${e2e_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -n "$e2e_tmux" ] && tmux -L "$e2e_tmux" kill-server 2>/dev/null || true
    for m in "${e2e_mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
    if [ -n "$WORK" ]; then
        chmod -R u+rwX "$WORK" 2>/dev/null || true
        rm -rf "$WORK"
    fi
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIPPED: $*"
    exit "$skip_code"
}

# e2e_init: a work folder and the save folder SAVE inside a home like a
# player's: spaces, an apostrophe and a non-ASCII letter.
e2e_init() {
    WORK=$(mktemp -d /tmp/quillward-e2e.XXXXXX)
    chmod 755 "$WORK"
    SAVE="$WORK/home/Jörg/.local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
    mkdir -p "$SAVE"
}

# wait_until TIMEOUT_SECONDS COMMAND...: polls every 50 ms; false on timeout.
wait_until() {
    local deadline=$((SECONDS + $1)) 
    shift
    until "$@"; do
        [ "$SECONDS" -le "$deadline" ] || return 1
        sleep 0.05
    done
}

start_xvfb() {
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
    local number_file="$WORK/display"
    Xvfb -displayfd 9 -nolisten tcp -screen 0 320x200x24 9>"$number_file" >/dev/null 2>&1 &
    e2e_pids+=($!)
    wait_until 10 test -s "$number_file" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$number_file")"
}

# start_game [FOLDER] [standin options]: the stand-in game in FOLDER (default
# SAVE), its window mapped. Commands go through `game`.
game_in=""
game_out=""
game_answers=0
start_game() {
    local folder="${1:-$SAVE}"
    shift || true
    game_in="$WORK/game.in.$RANDOM"
    game_out="$WORK/game.out.$RANDOM"
    mkfifo "$game_in"
    (cd "$folder" && exec "$STANDIN" "$@" <"$game_in" >"$game_out") &
    e2e_pids+=($!)
    exec 8>"$game_in"
    game_answers=0
    wait_until 10 grep -qx ready "$game_out" || fail "the stand-in game did not start"
}

answers() { grep -c '^ok ' "$game_out" || true; }
answered() { [ "$(answers)" -ge "$game_answers" ]; }

# game COMMAND: sends a command and waits for its answer.
game() {
    echo "$1" >&8
    game_answers=$((game_answers + 1))
    wait_until 10 answered ||
        fail "the stand-in game did not answer '$1'"
}

# start_tool OUTPUT [redirections are the caller's]: runs quillward in SAVE.
# Variables in tool_env (NAME=value) are given to the tool alone; tool_prefix
# is a command that runs it (such as setpriv to another user).
tool_pid=""
tool_env=()
tool_prefix=()
start_tool() {
    local output="$1"
    (cd "$SAVE" && exec "${tool_prefix[@]}" env "${tool_env[@]}" "$QUILLWARD" >"$output" 2>"$WORK/stderr") &
    tool_pid=$!
    e2e_pids+=("$tool_pid")
}

contains() { grep -qF -- "$2" "$1" 2>/dev/null; }
count_lines() { grep -cF -- "$2" "$1" 2>/dev/null || true; }

# wait_tool: waits for the tool to end and sets tool_status.
tool_status=""
# A child that has ended but was not waited for yet is a zombie.
tool_ended() { [ ! -e "/proc/$tool_pid" ] || [ "$(awk '{print $3}' "/proc/$tool_pid/stat" 2>/dev/null)" = Z ]; }
tool_running() { ! tool_ended; }
wait_tool() {
    wait_until "${1:-15}" tool_ended || fail "quillward did not end"
    set +e
    wait "$tool_pid"
    tool_status=$?
    set -e
}

# backups: the backup folders in SAVE (or $1), oldest name first; the
# tool's hidden staging folder is none.
backups() {
    find "${1:-$SAVE}" -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\n' | sort
}
# staging_left [FOLDER]: the tool's staging folders still there.
staging_left() { find "${1:-$SAVE}" -mindepth 1 -maxdepth 1 -name '.quillward-staging-*' -print; }
backup_count() { backups "$@" | grep -c . || true; }

# has_backups N [FOLDER]: at least N backup folders holding a save file.
has_backups() {
    local n=0 folder root=${2:-$SAVE}
    for folder in $(backups "$root"); do
        [ -n "$(find "$root/$folder" -mindepth 1 -maxdepth 1 -name 'BALDUR.*' -print -quit)" ] &&
            n=$((n + 1))
    done
    [ "$n" -ge "$1" ]
}

# has_whole_backups N: at least N backup folders holding both files.
has_whole_backups() {
    local n=0 folder
    for folder in $(backups); do
        [ -f "$SAVE/$folder/BALDUR.gam" ] && [ -f "$SAVE/$folder/BALDUR.SAV" ] && n=$((n + 1))
    done
    [ "$n" -ge "$1" ]
}

is_backup_name() { [[ "$1" =~ ^[0-9]{4}(_[0-9]{2}){5}(_[0-9]+)?$ ]]; }

# use_frozen_clock TIME: the tool's clock stands still at TIME (libfaketime);
# file times stay real.
use_frozen_clock() {
    local library
    library=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketime\.so\.1$' | head -n1 || true)
    [ -n "$library" ] || skip "libfaketime is not installed"
    tool_env=(LD_PRELOAD="$library" FAKETIME="$1" NO_FAKE_STAT=1)
}

source "$(dirname "${BASH_SOURCE[0]}")/../messages.sh"

# expect_bytes FILE EXPECTED: the file holds exactly these bytes.
expect_bytes() {
    local expected_file="$WORK/expected.$RANDOM"
    printf '%s' "$2" >"$expected_file"
    cmp -s "$1" "$expected_file" || {
        echo "expected:" >&2
        od -c "$expected_file" >&2
        echo "got:" >&2
        od -c "$1" >&2
        fail "output of $1 differs"
    }
}
