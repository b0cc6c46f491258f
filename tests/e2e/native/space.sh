#!/usr/bin/env bash
# Backups where the file system says no: a save folder on a small tmpfs that
# fills up, and a save folder the tool may not write to.
# Usage: space.sh SCENARIO
source "$(dirname "$0")/lib.sh"

changes() { count_lines "$WORK/out" "Change detected"; }
has_changes() { [ "$(changes)" -ge "$1" ]; }

# A save, then the next cycle's reading: the snapshot is done by then.
save_and_wait_for_change() {
    local before
    before=$(changes)
    sleep 1  # the save's time is another second than the last one's
    game save
    wait_until 10 has_changes $((before + 1)) || fail "save $((before + 1)) was not seen"
    sleep 0.5
}

# No file under a final backup name is shorter than its source, and no
# temporary file is left.
no_short_copies() {
    local size=$1 file
    while IFS= read -r -d '' file; do
        [ "$(stat -c %s "$file")" -eq "$size" ] || fail "short copy: $file"
    done < <(find "$SAVE" -mindepth 2 -type f -print0)
    [ -z "$(find "$SAVE" -name '.*' -print)" ] || fail "a temporary file was left"
}

full_file_system() {
    [ "$(id -u)" -eq 0 ] || skip "mounting a tmpfs needs root"
    mount -t tmpfs -o size=512k,mode=0755 quillward-e2e "$SAVE" 2>/dev/null ||
        skip "mounting a tmpfs is not allowed here"
    e2e_mounts+=("$SAVE")
    local size=120000  # each save file; two make a backup of 240 KB
    start_game "$SAVE" --size "$size"
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"

    save_and_wait_for_change  # fits
    [ "$(backup_count)" -eq 1 ] || fail "backups: $(backups)"
    [ "$(find "$SAVE" -mindepth 2 -type f | wc -l)" -eq 2 ] || fail "the first backup is not whole"
    save_and_wait_for_change  # does not fit: at most one file, or no folder at all
    sleep 0.5
    if [ "$(backup_count)" -eq 2 ]; then
        [ "$(find "$SAVE/$(backups | tail -n1)" -type f | wc -l)" -eq 1 ] ||
            fail "the file system did not fill up"
    else
        [ "$(backup_count)" -eq 1 ] || fail "backups: $(backups)"
    fi
    [ -z "$(find "$SAVE" -name '.*' -print)" ] || fail "a temporary file was left"
    no_short_copies "$size"
    tool_running || fail "the tool ended on a full file system"

    rm -rf "$SAVE/$(backups | head -n1)"  # room again
    save_and_wait_for_change
    local latest
    latest=$(backups | tail -n1)
    [ -f "$SAVE/$latest/BALDUR.gam" ] && [ -f "$SAVE/$latest/BALDUR.SAV" ] ||
        fail "no whole backup once there was room: $(ls "$SAVE/$latest")"
    no_short_copies "$size"

    game close
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" \
        "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
}

read_only_save_folder() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    if [ "$(id -u)" -eq 0 ]; then
        # Root writes anywhere: the tool runs as nobody in root's folder.
        command -v setpriv >/dev/null || skip "setpriv is not installed"
        tool_prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        # nobody may not reach the build tree (a checkout in a private
        # folder): it runs a copy of the tool from the test's own folder.
        cp "$QUILLWARD" "$WORK/quillward"
        chmod 755 "$WORK/quillward"
        QUILLWARD="$WORK/quillward"
    else
        chmod 555 "$SAVE"  # the game rewrites its files in place; no new entry is made
    fi
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"

    save_and_wait_for_change
    save_and_wait_for_change
    tool_running || fail "the tool stopped watching"
    [ "$(backup_count)" -eq 0 ] || fail "backups made: $(backups)"
    game close
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ ! -s "$WORK/stderr" ] || fail "something was written to standard error"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
