#!/usr/bin/env bash
# A short demonstration of quillward.exe under Wine: a quick-save folder with
# two small save files, the stand-in game running, the tool watching in this
# terminal while the game quick-saves three times, in turn into the three
# first slot folders of its quick-save rotation (each save with its portraits
# and picture), and quits; then the backup folders the tool left in the
# folder it was started in. Ends by itself in about half a minute.
#
# Everything it makes outside the build folder, the Wine prefix (about 700 MB)
# and the demonstration's save folders, is in one folder of the user's cache,
# ${XDG_CACHE_HOME:-~/.cache}/quillward/demo (QW_DEMO_DIR picks another),
# kept for the next run and named at the end with how to remove it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
source scripts/wine_tools.sh
# QW_DEMO_BUILD picks another build folder than the preset's build/windows.
build="${QW_DEMO_BUILD:-build/windows}"
build_windows_tools "$build"

demo="${QW_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillward/demo}"
mkdir -p "$demo"
export WINEPREFIX="$demo/wine-prefix"
unset DISPLAY WAYLAND_DISPLAY

save="$demo/Jörg/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save"
rm -rf "$demo/Jörg"
mkdir -p "$save"
printf 'BALDUR.gam of the demonstration\n' >"$save/BALDUR.gam"
printf 'BALDUR.SAV of the demonstration\n' >"$save/BALDUR.SAV"
# The player copies the executable into the quick-save folder.
cp "$build/quillward.exe" "$save/"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== making a headless Wine prefix in $WINEPREFIX (once, a few seconds)"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$wineserver" -k || true
    "$wineserver" -w || true
fi

game_in="$demo/game.in"
game_out="$demo/game.out"
rm -f "$game_in" "$game_out"
mkfifo "$game_in"
game_pid=""
cleanup() {
    exec 7>&- 2>/dev/null || true
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
    rm -f "$game_in"
}
trap cleanup EXIT

echo "== starting the stand-in game"
(cd "$save" && exec "$wine" "$root/$build/tools/standin_win32/standin_game.exe" \
    <"$game_in" >"$game_out" 2>/dev/null) &
game_pid=$!
exec 7>"$game_in"
for _ in $(seq 600); do
    grep -q ready "$game_out" 2>/dev/null && break
    sleep 0.1
done

# The game's side, in the background: three quick-saves a few seconds apart,
# into 000000001-Quick-Save, then -2 and -3 beside it, then quit.
(
    sleep 3
    echo "save slots=4" >&7
    sleep 3
    echo "save slots=4" >&7
    sleep 3
    echo "save slots=4" >&7
    sleep 3
    echo quit >&7
) &

echo "== quillward.exe in the quick-save folder (its own output follows)"
echo
status=0
(cd "$save" && "$wine" ./quillward.exe) || status=$?
echo
echo "== quillward.exe ended with exit code $status"
wait "$game_pid" 2>/dev/null || true
game_pid=""

echo "== the quick-save rotation's folders beside it:"
(cd "$save/.." && ls -d 000000001-Quick-Save* | sed 's/^/    /')
echo "== backup folders it left in the folder it was started in:"
(cd "$save" && for folder in 20*; do
    [ -d "$folder" ] || continue
    echo "$folder/"
    ls -l "$folder" | tail -n +2 | sed 's/^/    /'
done)

echo "== kept for the next run: the demonstration's Wine prefix and save folders ($(du -sh "$demo" 2>/dev/null | cut -f1)), in"
echo "    $demo"
echo "== to remove them:"
echo "    rm -rf $(printf '%q' "$demo")"
if [ -d "$root/demo" ]; then
    echo "== an older demonstration left demo/ in the source tree; to remove it:"
    echo "    rm -rf $(printf '%q' "$root/demo")"
fi
