#!/usr/bin/env bash
# quillward.exe under Wine: what the command line may ask, and one copy per
# save folder and rotation (a named mutex).
# Usage: copies.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# --version and --help: answered on standard output, each line ending in
# CR LF, exit code 0, nothing looked at; any other argument runs the tool as
# ever.
flags() {
    (cd "$SAVE" && "$WINE" "$EXE" --version >"$WORK/version.bin" 2>"$WORK/err.bin" </dev/null)
    local rc=$?
    [ "$rc" -eq 0 ] || fail "--version: exit code $rc"
    cmp -s "$WORK/version.bin" <(printf 'Quillward %s\r\n' "$QW_VERSION") ||
        fail "--version printed: $(od -c "$WORK/version.bin" | head -3)"
    (cd "$SAVE" && "$WINE" "$EXE" --help >"$WORK/help.bin" 2>>"$WORK/err.bin" </dev/null)
    rc=$?
    [ "$rc" -eq 0 ] || fail "--help: exit code $rc"
    head -n 1 "$WORK/help.bin" | grep -q "^Quillward $QW_VERSION: " || fail "--help begins: $(head -n 1 "$WORK/help.bin")"
    grep -qF 'C:\Users\<you>\Documents\Baldur'"'"'s Gate II - Enhanced Edition\save\000000001-Quick-Save\' \
        "$WORK/help.bin" || fail "--help names no save folder"
    [ "$(grep -c $'\r$' "$WORK/help.bin")" -eq "$(wc -l <"$WORK/help.bin")" ] ||
        fail "--help: a line does not end in CR LF"
    expect_no_stderr
    # Another argument changes nothing: the missing-files text, byte for byte.
    start_tool '>"$WORK/out.bin" </dev/null x --vers'
    wait_tool 15
    expect_rc 255
    expect_output "$TITLE_LINE$MSG_MISSING$MSG_PRESS"
}

# A second copy in the same folder, and one in another slot of the
# rotation, say so and end with 0, leaving the folders as they were; once
# the first copy is killed outright, a new one watches.
two_copies() {
    local other="$WORK/Jörg/Documents/Baldur's Gate II - Enhanced Edition/save/000000001-Quick-Save-2"
    make_save_files
    mkdir -p "$other"
    cp -p "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV" "$other/"
    start_game
    start_tool
    wait_until_monitoring
    sleep 1
    local before folder
    before=$(find "$(dirname "$SAVE")" | sort)
    for folder in "$SAVE" "$other"; do
        (cd "$folder" && "$WINE" "$EXE" >"$WORK/second.bin" 2>&1 </dev/null)
        local rc=$?
        [ "$rc" -eq 0 ] || fail "the second copy in $(basename "$folder"): exit code $rc"
        cmp -s "$WORK/second.bin" <(printf '%s' "$TITLE_LINE$MSG_ANOTHER_COPY") ||
            fail "the second copy in $(basename "$folder") printed: $(tr -d '\r' <"$WORK/second.bin")"
    done
    [ "$(find "$(dirname "$SAVE")" | sort)" = "$before" ] || fail "a second copy changed the folders"
    note "second copies in the folder and in its -2 slot: said, exit code 0"

    kill -KILL "$TOOL_PID"
    wait "$TOOL_PID" 2>/dev/null
    TOOL_PID=""
    start_tool '>"$WORK/out2.bin" </dev/null'
    wait_until 30 "the new copy monitoring" file_contains "$WORK/out2.bin" "Game found"
    next_second
    game save
    wait_backups 1
    quit_game
    wait_tool 30
    expect_rc 0
    note "after the first copy was killed, a new one watched and backed up the save"
}

case "$1" in
    flags | two_copies)
        begin_test "$1"
        "$1"
        ;;
    *) fail "unknown scenario $1" ;;
esac
