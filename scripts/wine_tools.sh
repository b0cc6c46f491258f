# Sourced by demo.sh and screenshot.sh: Wine's programs and quiet settings,
# and the build of quillward.exe with the stand-in game.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# build_windows_tools FOLDER: the `windows` preset's quillward.exe and
# standin_game.exe, built in FOLDER.
build_windows_tools() {
    echo "== building the Windows executable and the stand-in game"
    cmake --preset windows -B "$1" >/dev/null
    cmake --build "$1" --target quillward standin_game >/dev/null
}
