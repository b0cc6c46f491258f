#!/usr/bin/env bash
# Makes the README's pictures of the tool at work, through a whole session
# with the stand-in game (start, two saves, the game quitting) on a private
# Xvfb display, capturing the window from the X server before the tool exits:
#   docs/images/console.png   quillward.exe in Wine's own console window, in
#                             a save folder of a private Wine prefix
#   docs/images/terminal.png  (native) the Linux build's quillward in an
#                             xterm, started from a shell in a save folder of
#                             a private home, with the X11 stand-in game
#
# Usage: bash scripts/screenshot.sh [native] [OUTPUT.png]
# Installs what it needs when missing (as root, or with sudo): the test
# packages, and x11-utils, imagemagick and xterm for showing, finding and
# capturing the window.
# Everything it starts (Xvfb, the prefix's wineserver and its programs) is
# ended by process id, or by `wineserver -k` for its own prefix, when it exits.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=windows
if [ "${1:-}" = native ]; then
    mode=native
    shift
fi
default_output=docs/images/console.png
[ "$mode" = native ] && default_output=docs/images/terminal.png
output=$(realpath -m "${1:-$default_output}")

bash scripts/setup.sh x11-utils imagemagick xterm

source scripts/wine_tools.sh
if [ "$mode" = windows ]; then
    build="${QW_SCREENSHOT_BUILD:-build/windows}"
    build_windows_tools "$build"
else
    build="${QW_SCREENSHOT_BUILD:-build/native}"
    echo "== building the native tool and the X11 stand-in game"
    cmake --preset native -B "$build" >/dev/null
    cmake --build "$build" --target quillward standin_x11 >/dev/null
fi

work=$(mktemp -d /tmp/quillward-screenshot.XXXXXX)
export WINEPREFIX="$work/prefix"
unset WAYLAND_DISPLAY

xvfb_pid=""
game_pid=""
console_pid=""
prefix_started=""
cleanup() {
    exec 7>&- 2>/dev/null || true
    [ -n "$console_pid" ] && kill "$console_pid" 2>/dev/null
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    if [ -n "$prefix_started" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

die() {
    echo "screenshot: $*" >&2
    if [ -n "${save:-}" ] && [ -d "$save" ]; then
        echo "screenshot: the save folder then held:" >&2
        ls -la --time-style=full-iso "$save" >&2
    fi
    [ -s "${work:-}/game.out" ] && sed 's/^/screenshot: the game said: /' "$work/game.out" >&2
    exit 1
}
# wait_until SECONDS WHAT COMMAND...: polls COMMAND every 100 ms.
wait_until() {
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@"; do
        [ $SECONDS -lt $deadline ] || die "timed out waiting for $what"
        sleep 0.1
    done
}

echo "== a private X server"
# -displayfd makes the server take a display number no other server holds.
Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_until 10 "Xvfb" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"

# shrink PNG: a few greys and colours are all the picture has, so 16 colours
# keep the text exact and the file small.
shrink() {
    mkdir -p "$(dirname "$output")"
    convert "$1" -strip -colors 16 -define png:compression-level=9 "PNG8:$output"
    if command -v optipng >/dev/null; then optipng -quiet -o7 "$output"; fi
    echo "== $output: $(identify -format '%wx%h' "$output"), $(stat -c %s "$output") bytes"
}

# start_game PROGRAM...: the stand-in game in the save folder, its window
# mapped; commands go to it through descriptor 7.
start_game() {
    echo "== the stand-in game"
    mkfifo "$work/game.in"
    (cd "$save" && exec "$@" <"$work/game.in" >"$work/game.out" 2>/dev/null) &
    game_pid=$!
    exec 7>"$work/game.in"
    wait_until 60 "the stand-in game's window" grep -q ready "$work/game.out"
}
game_answered() { [ "$(grep -c "^ok $1\$" "$work/game.out" 2>/dev/null)" -ge "$2" ]; }
saves_sent=0
save_game() {
    echo save >&7
    saves_sent=$((saves_sent + 1))
    wait_until 30 "the stand-in's save" game_answered save "$saves_sent"
}

backups() {
    find "$save" -mindepth 1 -maxdepth 1 -type d -name '20??_??_??_??_??_??' | wc -l
}
# The save files' times have whole seconds: wait until the clock has passed
# the last save's, so that the next save is a change the tool can see.
next_second() {
    local stamp
    stamp=$(stat -c %Y "$save/BALDUR.SAV")
    while [ "$(date +%s)" -le "$stamp" ]; do sleep 0.05; done
}
# save_until_backups N: saves until there are N backup folders. The tool
# takes its first reading of the save just after it finds the game, and a
# save before that reading is no change to it; a save soon after a backup
# may be reported and yet leave no folder. So each save comes a little after
# the last event, as a player's would, and is made again when it left no
# folder; the picture then shows one more "Change detected".
save_until_backups() {
    local attempt deadline
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        sleep 2
        next_second
        save_game
        deadline=$((SECONDS + 6))
        while [ "$(backups)" -lt "$1" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
        [ "$(backups)" -ge "$1" ] && return 0
    done
    die "the tool made no backup folder $1 for ten saves"
}

capture() { import -window "$window" "$1"; }
# The tool notices within a second, prints its last line and exits three
# seconds later. The cursor blinks (a few dozen pixels), a new line of text
# changes hundreds.
changed_pixels() { compare -metric AE "$work/before.png" "$1" null: 2>&1 || true; }

# session WINDOW_OPEN_COMMAND: with the tool's window in $window, two saves
# and the game quitting; the picture taken as the last line appears, made
# into $output once the tool has exited.
session() {
    save_until_backups 1
    save_until_backups 2
    sleep 1.5
    capture "$work/before.png"

    echo "== the game quits"
    echo quit >&7
    exec 7>&-
    wait "$game_pid" 2>/dev/null || true
    game_pid=""
    local shot="" deadline=$((SECONDS + 3))
    while [ $SECONDS -lt $deadline ] && kill -0 "$console_pid" 2>/dev/null; do
        capture "$work/now.png" 2>/dev/null || break
        if [ "$(changed_pixels "$work/now.png")" -gt 200 ]; then
            sleep 0.3
            capture "$work/after.png"
            shot="$work/after.png"
            break
        fi
        sleep 0.2
    done
    [ -n "$shot" ] || die "no new line appeared in the tool's window after the game quit"

    wait_until 15 "the tool to exit" eval "! $1"
    wait "$console_pid" 2>/dev/null || true
    console_pid=""

    shrink "$shot"
    echo "== backup folders the session left:"
    (cd "$save" && ls -d 20??_??_??_??_??_??)
}

if [ "$mode" = windows ]; then
    echo "== a private Wine prefix with the X11 driver (a few seconds)"
    prefix_started=yes
    "$wine" wineboot -i >/dev/null 2>&1
    # With no window manager on the display, Wine draws the window frames itself,
    # as Windows would; their caption buttons are glyphs of Wine's Marlett font.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # A console window of 80 columns and 20 rows (Wine's console makes none
    # lower): fewer empty rows in the picture than the usual 25.
    "$wine" reg add 'HKCU\Console' /v WindowSize /t REG_DWORD /d 0x00140050 /f >/dev/null 2>&1
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    "$wineserver" -k || true
    "$wineserver" -w || true

    # A player's quick-save folder inside the prefix, so that the console's title
    # shows a path as it would be on Windows.
    save_dos='C:\users\Player\Documents\Baldur'"'"'s Gate II - Enhanced Edition\save\000000001-Quick-Save'
    save="$WINEPREFIX/drive_c/users/Player/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
    mkdir -p "$save"
    printf 'BALDUR.gam from an earlier session\n' >"$save/BALDUR.gam"
    head -c 5000 /dev/zero | tr '\0' 'S' >"$save/BALDUR.SAV"
    touch -d '-1 hour' "$save/BALDUR.gam" "$save/BALDUR.SAV"
    cp "$build/quillward.exe" "$save/"

    start_game "$wine" "$root/$build/tools/standin_win32/standin_game.exe"

    echo "== quillward.exe in Wine's console window"
    # Mapped after the game's window, the console lies on top of it.
    (cd "$save" && exec "$wine" wineconsole "$save_dos\\quillward.exe" >/dev/null 2>&1) &
    console_pid=$!
    console_window() {
        xwininfo -root -tree 2>/dev/null |
            awk '/"conhost.exe" "conhost.exe"/ && /quillward\.exe":/ { print $1; exit }'
    }
    console_open() { [ -n "$(console_window)" ]; }
    wait_until 60 "the console window" console_open
    window=$(console_window)
    session console_open
    exit 0
fi

# The native tool in an xterm, started by a player's shell in the quick-save
# folder of a private home, the shell's two commands shown as typed.
home="$work/home/player"
save="$home/.local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
mkdir -p "$save"
printf 'BALDUR.gam from an earlier session\n' >"$save/BALDUR.gam"
head -c 5000 /dev/zero | tr '\0' 'S' >"$save/BALDUR.SAV"
touch -d '-1 hour' "$save/BALDUR.gam" "$save/BALDUR.SAV"
start_game "$root/$build/tools/standin_x11/standin_x11"

echo "== quillward in an xterm"
cat >"$work/session.sh" <<'SESSION'
prompt() { printf '\033[1;32mplayer@linux\033[0m:\033[1;34m%s\033[0m$ %s\n' "$1" "$2"; }
cd "$HOME"
prompt '~' "cd \".local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save\""
cd ".local/share/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
prompt '~/.../000000001-Quick-Save' quillward
quillward
SESSION
# Mapped after the game's window, the terminal lies on top of it.
HOME="$home" PATH="$root/$build:$PATH" xterm -title quillward-terminal -geometry 96x11 \
    -fa 'DejaVu Sans Mono' -fs 11 -bg white -fg black -e bash --norc --noprofile "$work/session.sh" \
    >/dev/null 2>&1 &
console_pid=$!
terminal_window() {
    xwininfo -root -tree 2>/dev/null | awk '/"quillward-terminal"/ { print $1; exit }'
}
terminal_open() { [ -n "$(terminal_window)" ]; }
wait_until 30 "the xterm window" terminal_open
window=$(terminal_window)
session terminal_open
