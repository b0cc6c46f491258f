#!/usr/bin/env bash
# Backups where the file system says no: a save folder on a small tmpfs that
# fills up, a save folder the tool may not write to, and a save file it may
# not read.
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

# The tool leaves the game room for its next save: once the copies would
# leave less than that (and a margin of 64 MiB) free, it says so, makes no
# copy, and backs the save up once there is room again.
full_file_system() {
    [ "$(id -u)" -eq 0 ] || skip "mounting a tmpfs needs root"
    mount -t tmpfs -o size=200m,mode=0755 quillward-e2e "$SAVE" 2>/dev/null ||
        skip "mounting a tmpfs is not allowed here"
    e2e_mounts+=("$SAVE")
    local size=$((10 * 1024 * 1024))  # each save file; two make a backup of 20 MiB
    start_game "$SAVE" --size "$size"
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    # 180 MiB free: four backups leave 100, short of the 104 the next wants.
    local i
    for i in 1 2 3 4; do
        save_and_wait_for_change
        wait_until 5 has_backups "$i" || fail "backup $i was not made: $(backups)"
    done
    save_and_wait_for_change
    wait_until 5 contains "$WORK/out" "not enough free disk space" || fail "no room was not said"
    [ "$(backup_count)" -eq 4 ] || fail "backups: $(backups)"
    no_short_copies "$size"
    tool_running || fail "the tool ended on a full file system"
    rm -rf "${SAVE:?}/$(backups | head -n1)"  # room again
    wait_until 20 contains "$WORK/out" "Backup made on a later try" ||
        fail "the save was not backed up once there was room"
    [ "$(backup_count)" -eq 4 ] || fail "backups: $(backups)"
    no_short_copies "$size"
    grep -q 'save 6' "$SAVE/$(backups | tail -n1)/BALDUR.SAV" || fail "the latest save is not backed up"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE\
$MSG_CHANGE$MSG_CHANGE$MSG_NO_ROOM$MSG_MADE_LATER$MSG_CLOSED"
}

# run_tool_as_nobody: the tool is started as the user nobody. nobody may not
# reach the build tree (a checkout in a private folder): it runs a copy of
# the tool from the test's own folder.
run_tool_as_nobody() {
    command -v setpriv >/dev/null || skip "setpriv is not installed"
    tool_prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    cp "$QUILLWARD" "$WORK/quillward"
    chmod 755 "$WORK/quillward"
    QUILLWARD="$WORK/quillward"
}

read_only_save_folder() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    if [ "$(id -u)" -eq 0 ]; then
        # Root writes anywhere: the tool runs as nobody in root's folder.
        run_tool_as_nobody
    else
        chmod 555 "$SAVE"  # the game rewrites its files in place; no new entry is made
    fi
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"

    save_and_wait_for_change
    wait_until 5 contains "$WORK/out" "cannot write in this folder" || fail "the refusal was not said"
    # The next save replaces the first, which had no backup: said once; the
    # refusal is not said again.
    sleep 1
    game save
    sleep 2
    tool_running || fail "the tool stopped watching"
    [ "$(backup_count)" -eq 0 ] || fail "backups made: $(backups)"
    game quit
    # The last save is tried every 2 s for the 30 s after the close.
    wait_tool 40
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_NO_ACCESS$MSG_SAVE_REPLACED$MSG_NO_ACCESS_LAST$MSG_CLOSED"
    [ ! -s "$WORK/stderr" ] || fail "something was written to standard error"
}

# A save file the tool may not read, in a folder it may write to: said as the
# save's own cause, looked at again, and backed up once it may be read.
unreadable_save() {
    start_game
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    if [ "$(id -u)" -eq 0 ]; then
        # Root reads anything: the tool runs as nobody, in a folder nobody
        # may write to.
        run_tool_as_nobody
        chmod 777 "$SAVE"
    fi
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"

    sleep 1  # the save's time is another second than the last one's
    game save
    chmod 000 "$SAVE/BALDUR.SAV"  # before the tool's next look, which waits 500 ms more
    wait_until 15 contains "$WORK/out" "the save cannot be read" || fail "the cause was not said"
    [ "$(backup_count)" -eq 0 ] || fail "backups made: $(backups)"
    chmod 644 "$SAVE/BALDUR.SAV"
    wait_until 10 has_whole_backups 1 || fail "the save was not backed up once it could be read"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_UNREADABLE$MSG_MADE_LATER$MSG_CLOSED"
    [ ! -s "$WORK/stderr" ] || fail "something was written to standard error"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
