#!/usr/bin/env bash
# Shows why quillward.exe must run in the game's own Wine prefix: two private
# prefixes, "game" and "other", each with a save folder where Proton puts
# one, quillward.exe in both, and the stand-in game running in "game" only.
# The copy in the game's prefix finds the window, backs up a save and ends
# when the game quits; the copy in the other prefix sees no game and keeps
# waiting, as it would for a game not yet started. Prints each step and what
# each copy printed.
#
# Usage: bash scripts/prefix_trial.sh
# Everything it starts is ended by process id or by `wineserver -k` of its
# own prefixes, and its folder is removed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
source scripts/wine_tools.sh
build=build/windows
build_windows_tools "$build"

work=$(mktemp -d /tmp/quillward-prefixes.XXXXXX)
unset DISPLAY WAYLAND_DISPLAY
pids=()
cleanup() {
    exec 7>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for prefix in game other; do
        if [ -d "$work/$prefix" ]; then
            WINEPREFIX="$work/$prefix" "$wineserver" -k 2>/dev/null || true
            WINEPREFIX="$work/$prefix" "$wineserver" -w 2>/dev/null || true
        fi
    done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

die() {
    echo "prefix_trial: $*" >&2
    exit 1
}
wait_until() {
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@"; do
        [ $SECONDS -lt $deadline ] || die "timed out waiting for $what"
        sleep 0.1
    done
}
save_folder() { echo "$work/$1/drive_c/users/steamuser/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"; }
# shown PREFIX: what the copy in PREFIX printed so far, one line each.
shown() { tr -d '\r' <"$work/$1.out" | sed "s/^/    [$1] /"; }
backup_count() { find "$(save_folder "$1")" -mindepth 1 -maxdepth 1 -type d -name '20*' | wc -l; }
has_backups() { [ "$(backup_count "$1")" -ge "$2" ]; }

for prefix in game other; do
    echo "== prefix '$prefix': WINEPREFIX=$work/$prefix wine64 wineboot -i (headless: the null display driver)"
    export WINEPREFIX="$work/$prefix"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$wineserver" -k || true
    "$wineserver" -w || true
    save=$(save_folder "$prefix")
    mkdir -p "$save"
    printf 'BALDUR.gam from an earlier session\n' >"$save/BALDUR.gam"
    head -c 5000 /dev/zero | tr '\0' 'S' >"$save/BALDUR.SAV"
    touch -d '-1 hour' "$save/BALDUR.gam" "$save/BALDUR.SAV"
    cp "$build/quillward.exe" "$save/"
done

echo "== the stand-in game, started in prefix 'game' in its save folder"
mkfifo "$work/game.in"
(cd "$(save_folder game)" && WINEPREFIX="$work/game" exec "$wine" \
    "$root/$build/tools/standin_win32/standin_game.exe" <"$work/game.in" >"$work/game.answers" 2>/dev/null) &
pids+=($!)
exec 7>"$work/game.in"
wait_until 60 "the stand-in game's window" grep -q ready "$work/game.answers"

for prefix in game other; do
    echo "== in prefix '$prefix': cd <its save folder> && WINEPREFIX=$work/$prefix wine64 quillward.exe"
    (cd "$(save_folder "$prefix")" && WINEPREFIX="$work/$prefix" exec "$wine" quillward.exe \
        >"$work/$prefix.out" 2>&1) &
    pids+=($!)
    echo "$!" >"$work/$prefix.pid"
done
wait_until 30 "the copy in the game's prefix to find the game" grep -q "Game found" "$work/game.out"
wait_until 30 "the copy in the other prefix to start" grep -q "Saves found" "$work/other.out"
sleep 3 # the other copy looks for the window ten times a second meanwhile
echo "== three seconds on, the two copies have printed:"
shown game
shown other

# A server works in a folder named after its prefix's device and inode.
echo "== the Wine servers of the two prefixes: one each (process, Wine version, its folder)"
for prefix in game other; do
    name=$(printf 'server-%x-%x' "$(stat -c %d "$work/$prefix")" "$(stat -c %i "$work/$prefix")")
    for pid in $(pgrep -u "$(id -u)" -x wineserver64 || true); do
        folder=$(readlink "/proc/$pid/cwd" 2>/dev/null || true)
        [ "${folder##*/}" = "$name" ] &&
            echo "    [$prefix] process $pid, $("$wineserver" --version 2>&1 | head -n 1), $folder"
    done
done

echo "== the game saves (in prefix 'game'), twice, a second apart"
for n in 1 2; do
    sleep 1.2
    echo save >&7
    wait_until 30 "backup $n" has_backups game "$n"
done
sleep 1
echo "    backup folders in prefix 'game': $(backup_count game); in prefix 'other': $(backup_count other)"

echo "== the game quits"
echo quit >&7
exec 7>&-
status=0
wait "$(cat "$work/game.pid")" || status=$?
echo "    the copy in prefix 'game' ended with exit code $status"
sleep 1
if kill -0 "$(cat "$work/other.pid")" 2>/dev/null; then
    echo "    the copy in prefix 'other' is still running, waiting for a game"
else
    echo "    the copy in prefix 'other' has ended too"
fi
echo "== in the end the two copies have printed:"
shown game
shown other
