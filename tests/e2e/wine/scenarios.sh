#!/usr/bin/env bash
# End-to-end scenarios of quillward.exe under Wine against the stand-in game.
# Usage: scenarios.sh NAME   (each NAME is one CTest test)
source "$(dirname "$0")/lib.sh"

# The game runs before the tool starts; one save; the game quits. Checks the
# whole redirected output byte for byte, the folder and the exit code.
redirected_run() {
    start_monitored_session
    first_save 1
    wait_backups 1
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    expect_no_stderr
    [ "$(backup_count)" = 1 ] || fail "expected one backup folder, found: $(backup_folders)"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs from the save"
    # The copies keep the save's modification time, as the system copy does.
    [ "$(stat -c %Y "$SAVE/$(backup_folders)/BALDUR.SAV")" = "$(stat -c %Y "$SAVE/BALDUR.SAV")" ] ||
        fail "the copy of BALDUR.SAV has another modification time"
    # Only the two copies: no temporary file is left beside them.
    [ "$(ls -A "$SAVE/$(backup_folders)" | wc -l)" = 2 ] || fail "extra files in the backup folder"
}

# The tool waits for the game; a save made before the game is found is not
# backed up; once the game runs, saves are.
game_started_late() {
    make_save_files
    start_tool
    wait_until 30 "the start-up check" file_contains "$WORK/out.bin" "Saves found"
    # Rewritten while no game window exists: not a change the tool reports.
    printf 'written before the game ran\n' >"$SAVE/BALDUR.SAV"
    sleep 0.5
    ! file_contains "$WORK/out.bin" "Game found" || fail "game found before it ran"
    start_game
    wait_until_monitoring
    first_save 1
    wait_backups 1
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" = 1 ] || fail "expected one backup folder, found: $(backup_folders)"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs from the save"
}

# Three saves a few seconds apart: three folders, each a copy of its save.
saves_while_monitoring() {
    start_monitored_session
    first_save 1
    wait_backups 1
    local n
    for n in 2 3; do
        next_second
        game save
        remember_save $n
        wait_backups $n
    done
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    n=1
    for folder in $(backup_folders); do
        same_files "$SAVE/$folder" "$WORK/expected/$n" || fail "backup $n ($folder) differs"
        n=$((n + 1))
    done
    [ $n = 4 ] || fail "expected three backup folders, found: $(backup_folders)"
}

# Two saves within one whole second give one change; a later save another.
two_saves_within_one_second() {
    start_monitored_session
    first_save 0
    wait_backups 1
    local attempt first second
    for attempt in 1 2 3; do
        next_second
        # Start right after a second begins, so both saves fit in it.
        wait_for 5 "the start of a second" 'test "$(date +%N | cut -c1)" = 0'
        game save
        first=$(stat -c %Y "$SAVE/BALDUR.SAV")
        remember_save a
        game save
        second=$(stat -c %Y "$SAVE/BALDUR.SAV")
        remember_save b
        [ "$first" = "$second" ] && break
        # Too slow to stay within the second: let that backup land, try again.
        wait_for 20 "the backup of the slow pair" 'test "$(count_in_file "$WORK/out.bin" Change)" -ge 2'
        fail "two saves did not fit in one second on this machine (attempt $attempt)"
    done
    wait_backups 2
    local folder
    folder=$(backup_folders | tail -n 1)
    same_files "$SAVE/$folder" "$WORK/expected/a" || same_files "$SAVE/$folder" "$WORK/expected/b" ||
        fail "the backup is neither of the two saves"
    next_second
    game save
    remember_save c
    wait_backups 3
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" = 3 ] || fail "expected three folders, found: $(backup_folders)"
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/c" || fail "third save differs"
}

# The game writes BALDUR.SAV while holding it open without sharing: no
# folder is made while it is held, which the tool says once; once released,
# the save is backed up whole, and so is the next.
save_held_open() {
    start_monitored_session
    game hold
    first_save 1
    # A file held without sharing is no backup with one file missing: the
    # tool says it could not be made, and tries again once it is let go.
    wait_for 20 "the report of the held save" 'file_contains "$WORK/out.bin" "held by another program"'
    [ "$(backup_count)" = 0 ] || fail "a backup was made of a held save: $(backup_folders)"
    game release
    wait_backups 1
    local first
    first=$(backup_folders)
    same_files "$SAVE/$first" "$WORK/expected/1" || fail "the backup after the release differs"
    next_second
    game save
    remember_save 2
    wait_backups 2
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_BUSY$MSG_MADE_LATER$MSG_CHANGE$MSG_CLOSED"
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/2" || fail "second backup differs"
    [ -z "$(staging_left)" ] || fail "the staging folder was left: $(staging_left)"
}

# The save folder moved aside and made anew under its name, with a save in
# it, while a save waits (the game holds it without sharing): Wine resolves
# the tool's names by the path, so only the folder's identity tells it is
# another; the tool says the waiting save may have no backup, backs up the
# new folder's save there, and leaves no staging folder in either.
save_folder_replaced_while_a_save_waits() {
    start_monitored_session
    game hold
    first_save 1
    wait_for 20 "the report of the held save" 'file_contains "$WORK/out.bin" "held by another program"'
    mv "$SAVE" "$WORK/aside"
    mkdir "$SAVE"
    printf 'BALDUR.gam of the new folder\n' >"$SAVE/BALDUR.gam"
    head -c 7000 /dev/zero | tr '\0' 'N' >"$SAVE/BALDUR.SAV"
    remember_save new
    wait_backups 1
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/new" || fail "the backup is not the new folder's save"
    game release
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_BUSY$MSG_FOLDER_REPLACED$MSG_MADE_AGAIN$MSG_CLOSED"
    [ -z "$(staging_left)" ] || fail "a staging folder was left: $(staging_left)"
    [ -z "$(find "$WORK/aside" -maxdepth 1 -name '.quillward-staging-*')" ] ||
        fail "a staging folder was left in the folder moved aside"
    [ "$(backup_count)" = 1 ] || fail "backups: $(backup_folders)"
}

# BALDUR.SAV vanishes (a snapshot of BALDUR.gam alone), comes back (a full
# snapshot), and is replaced by an older copy (a change as well).
save_vanishes_returns_and_goes_back() {
    start_monitored_session
    first_save 0
    wait_backups 1
    cp -p "$SAVE/BALDUR.SAV" "$WORK/older.SAV"
    touch -d '-1 hour' "$WORK/older.SAV"
    next_second
    mv "$SAVE/BALDUR.SAV" "$WORK/away.SAV"
    wait_for 20 "the snapshot of the vanished save" 'test "$(backup_count)" -ge 2'
    local gone
    gone=$(backup_folders | tail -n 1)
    wait_until 10 "BALDUR.gam in $gone" test -f "$SAVE/$gone/BALDUR.gam"
    next_second
    game save
    remember_save back
    wait_backups 3
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/back" || fail "return differs"
    next_second
    cp -p "$WORK/older.SAV" "$SAVE/BALDUR.SAV"
    remember_save older
    wait_backups 4
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/older" ||
        fail "the older copy was not backed up"
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ ! -e "$SAVE/$gone/BALDUR.SAV" ] && [ "$(ls -A "$SAVE/$gone" | wc -l)" = 1 ] ||
        fail "the snapshot of the vanished save should hold BALDUR.gam alone"
}

# Files stand where the next folders would be made: that snapshot is lost
# without a word, and the tool goes on to back up the next save.
file_in_place_of_folder() {
    start_monitored_session
    first_save 1
    wait_backups 1
    next_second
    # From the next second on, past the first backup's: the name of whatever
    # second the snapshot comes in is taken by a file.
    local now s blocked=()
    now=$(($(date +%s) + 1))
    for s in $(seq "$now" $((now + 8))); do
        blocked+=("$(date -d "@$s" +%Y_%m_%d_%H_%M_%S)")
        printf 'not a folder\n' >"$SAVE/${blocked[-1]}"
    done
    wait_for 5 "the first blocked second" 'test "$(date +%s)" -ge $now'
    game save
    remember_save 2
    wait_backups 2
    # Let the blocked seconds pass, then save again.
    wait_for 15 "the blocked seconds to pass" 'test "$(date +%s)" -gt $((now + 8))'
    game save
    remember_save 3
    wait_backups 3
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    for s in "${blocked[@]}"; do
        [ -f "$SAVE/$s" ] && [ "$(cat "$SAVE/$s")" = "not a folder" ] || fail "$s was changed"
    done
    # The save in a blocked second went to the next free name after it.
    local folders
    mapfile -t folders < <(backup_folders)
    [ "${#folders[@]}" = 3 ] || fail "expected three folders, found: ${folders[*]}"
    same_files "$SAVE/${folders[0]}" "$WORK/expected/1" || fail "the first backup differs"
    [[ " ${blocked[*]} " == *" ${folders[1]%_2} "* && "${folders[1]}" == *_2 ]] ||
        fail "the blocked second's backup is named ${folders[1]}"
    same_files "$SAVE/${folders[1]}" "$WORK/expected/2" || fail "the blocked second's backup differs"
    same_files "$SAVE/${folders[2]}" "$WORK/expected/3" || fail "the later backup differs"
}

# The game closes while a cycle waits, right after a save: the save is still
# backed up before the tool notices the window has gone.
game_closes_during_cycle() {
    start_monitored_session
    first_save 1
    wait_backups 1
    next_second
    game save
    remember_save 2
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" = 2 ] || fail "expected two folders, found: $(backup_folders)"
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/2" || fail "the backup differs"
}

# The game's window goes while its process still writes the save: BALDUR.SAV
# before the close, BALDUR.gam a second after it. The last backup holds the
# pair the game finished, never the new BALDUR.SAV with the old BALDUR.gam.
game_closes_mid_save() {
    start_monitored_session
    first_save 1
    wait_backups 1
    next_second
    game save-sav
    wait_for 10 "the change" '[ "$(count_in_file "$WORK/out.bin" "Change detected")" -ge 2 ]'
    game close
    sleep 1
    game save-gam
    remember_save 2
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" = 2 ] || fail "expected two folders, found: $(backup_folders)"
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/2" ||
        fail "the last backup is no pair the game finished"
}

# Standard input closed or the null device; standard output closed or a pipe
# whose reader has gone: the tool does its work and ends with code 0.
odd_standard_handles() {
    local case input output
    for case in "stdin-null </dev/null >/dev/null" "stdin-closed <&- >/dev/null" \
        "stdout-closed </dev/null >&-" "stdout-broken-pipe </dev/null"; do
        read -r name input output <<<"$case"
        note "$name"
        rm -rf "$SAVE"/20*
        make_save_files
        start_game
        if [ "$name" = stdout-broken-pipe ]; then
            # The reader ends at once, before the tool writes its title.
            (cd "$SAVE" && "$WINE" "$EXE" </dev/null 2>"$WORK/err.bin" | true
            echo "${PIPESTATUS[0]}" >"$WORK/pipe.rc") &
        else
            start_tool "$input $output"
        fi
        TOOL_PID=$!
        first_save "$name"
        quit_game
        wait_tool
        [ "$name" = stdout-broken-pipe ] && TOOL_RC=$(cat "$WORK/pipe.rc")
        [ "$TOOL_RC" = 0 ] || fail "$name: exit code $TOOL_RC"
        same_files "$SAVE/$(backup_folders)" "$WORK/expected/$name" || fail "$name: backup differs"
        expect_no_stderr
    done
}

# A save file missing, in a real console, with standard output redirected: the
# bytes, the wait for a key, and the exit code as the shell (255) and as a
# Windows parent (4294967295) see it.
missing_save_exit_codes() {
    printf 'only the gam\n' >"$SAVE/BALDUR.gam"
    start_tmux "sh -c '\"$WINE\" \"$EXE\" >\"$WORK/out.bin\" 2>\"$WORK/err.bin\"; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "the prompt" file_contains "$WORK/out.bin" "Press a key"
    sleep 0.3
    [ ! -f "$WORK/rc" ] || fail "the tool ended without a key"
    tmux -L "$TMUX_SERVER" send-keys -t 0 x
    wait_until 15 "the tool to end" test -s "$WORK/rc"
    [ "$(cat "$WORK/rc")" = 255 ] || fail "the shell saw exit code $(cat "$WORK/rc"), not 255"
    expect_output "$TITLE_LINE$MISSING_TEXT"$'\r\n'"$MSG_PRESS"
    expect_no_stderr
    [ -z "$(backup_folders)" ] || fail "a folder was made"

    tmux -L "$TMUX_SERVER" kill-server
    rm -f "$WORK/rc"
    start_tmux "sh -c '\"$WINE\" \"$PROBE\" \"$EXE\" >\"$WORK/probe.out\" 2>&1; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "the prompt" file_contains "$WORK/probe.out" "Press a key"
    tmux -L "$TMUX_SERVER" send-keys -t 0 Enter
    wait_until 15 "the probe to end" test -s "$WORK/rc"
    grep -qx 'exit code 4294967295' "$WORK/probe.out" ||
        fail "a Windows parent saw: $(grep 'exit code' "$WORK/probe.out")"
}

# A save file missing, in a real 80x25 console: the title with an empty line
# below it, the 221-character text wrapped into 80, 80 and 61 characters, the
# prompt, and the cursor on the row below; a key ends the wait.
console_missing_save() {
    printf 'only the gam\n' >"$SAVE/BALDUR.gam"
    start_tmux "sh -c '\"$WINE\" \"$EXE\"; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "the prompt on screen" screen_has "Press a key to exit"
    local screen expected
    screen=$(screen_text | head -n 7)
    expected=$(printf '%s\n\n%s\n%s\n%s\n%s\n' "Quillward" "${MISSING_TEXT:0:80}" \
        "${MISSING_TEXT:80:80}" "${MISSING_TEXT:160}" "Press a key to exit")
    [ "$screen" = "$expected" ] || fail "the screen differs:"$'\n'"$(screen_text)"
    [ "$(cursor_row)" = 6 ] || fail "the cursor is on row $(cursor_row), not 6"
    # A terminal has no way to send Shift, Ctrl or Alt alone (they only change
    # other keys), so what is sent here is a real key press.
    sleep 0.3
    pane_dead && fail "the tool ended without a key"
    tmux -L "$TMUX_SERVER" send-keys -t 0 x
    wait_until 15 "the tool to end" test -s "$WORK/rc"
    [ "$(cat "$WORK/rc")" = 255 ] || fail "exit code $(cat "$WORK/rc")"
}

# In a real console, a whole run against the game; a key ends the closing
# pause early.
console_run_and_closing_key() {
    make_save_files
    start_game
    start_tmux "sh -c '\"$WINE\" \"$EXE\"; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "monitoring on screen" screen_has "Game found, monitoring..."
    first_save 1
    wait_backups 1
    quit_game
    wait_until 30 "the closing message" screen_has "Game closed, exiting ..."
    local screen expected
    screen=$(screen_text | head -n 6)
    expected=$(printf '%s\n\n%s\n%s\n%s\n%s\n' "Quillward" "Saves found, now start BG2EE please" \
        "Game found, monitoring..." "Change detected, making a backup" "Game closed, exiting ...")
    [ "$screen" = "$expected" ] || fail "the screen differs:"$'\n'"$(screen_text)"
    [ "$(cursor_row)" = 6 ] || fail "the cursor is on row $(cursor_row), not 6"
    local start_ms=$(($(date +%s%N) / 1000000))
    tmux -L "$TMUX_SERVER" send-keys -t 0 Space
    wait_until 15 "the tool to end" test -s "$WORK/rc"
    local took=$(($(date +%s%N) / 1000000 - start_ms))
    [ "$(cat "$WORK/rc")" = 0 ] || fail "exit code $(cat "$WORK/rc")"
    # Without the key the pause lasts 3000 ms from the message, which was on
    # screen before the key was sent.
    [ $took -lt 2900 ] || fail "the key did not cut the closing pause short (${took} ms)"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs"
}

# Started outside a save folder with no console (under Wine, standard input
# that is no terminal leaves the program without one): input from /dev/null,
# closed, or a pipe still held open. No key can ever come, so the wait for one
# ends at once: the lines, then -1 (255 to the shell).
no_console_missing_save() {
    printf 'only the gam\n' >"$SAVE/BALDUR.gam"
    mkfifo "$WORK/input"
    local input
    for input in '</dev/null' '<&-' '<"$WORK/input"'; do
        note "input $input"
        rm -f "$WORK/out.bin"
        start_tool '>"$WORK/out.bin" '"$input"
        [ "$input" = '<"$WORK/input"' ] && exec 9>"$WORK/input"
        wait_tool 15
        exec 9>&-
        expect_rc 255
        expect_output "$TITLE_LINE$MSG_MISSING$MSG_PRESS"
        expect_no_stderr
    done
}

# In a tmux pane with standard input from /dev/null: no console, the output a
# plain terminal that Ctrl+S stops (as far as a Wine console lets output be
# held back: a console of Wine's own reads Ctrl+S as a key). Saves while the
# output is stopped are backed up meanwhile; after Ctrl+Q the lines follow in
# their order.
stopped_output_input_redirected() {
    make_save_files
    start_game
    start_tmux "sh -c '\"$WINE\" \"$EXE\" </dev/null; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "monitoring on screen" screen_has "Game found, monitoring..."
    tmux -L "$TMUX_SERVER" send-keys -t 0 C-s
    first_save 1
    wait_backups 1
    next_second
    game save
    remember_save 2
    wait_backups 2
    screen_has "Change detected" && fail "the output was not stopped:"$'\n'"$(screen_text)"
    tmux -L "$TMUX_SERVER" send-keys -t 0 C-q
    wait_for 15 "the held lines" '[ "$(screen_text | grep -c "^Change detected")" -ge 2 ]'
    quit_game
    wait_until 15 "the tool to end" test -s "$WORK/rc"
    [ "$(cat "$WORK/rc")" = 0 ] || fail "exit code $(cat "$WORK/rc")"
    # The title is left out: a program that writes to a tmux pane as soon as
    # the pane starts may lose its first line under Wine (the build before
    # the writer did too).
    local screen expected
    screen=$(screen_text | grep -E '^(Saves found|Game found|Change detected|Game closed)')
    expected=$(printf '%s\n' "Saves found, now start BG2EE please" \
        "Game found, monitoring..." "Change detected, making a backup" \
        "Change detected, making a backup" "Game closed, exiting ...")
    [ "$screen" = "$expected" ] || fail "the screen differs:"$'\n'"$(screen_text)"
    [ "$(backup_count)" = 2 ] || fail "expected two backups, found: $(backup_folders)"
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/2" || fail "the backup differs"
}

# The Windows backend's worker thread and its judgement of standard input,
# once without a console and once in one (a tmux pane).
backend_console() {
    local test_exe="$QW_WINDOWS_BUILD/tests/win32/backend_console_test.exe"
    [ -f "$test_exe" ] || fail "$test_exe is missing: build the Windows preset first"
    mkdir -p "$WORK/console"
    (cd "$WORK/console" && "$WINE" "$test_exe" . </dev/null) >"$WORK/plain.out" 2>&1
    local rc=$?
    cat "$WORK/plain.out"
    [ "$rc" = 0 ] || fail "the backend's console contract failed without a console (exit $rc)"
    grep -q '^console: no' "$WORK/plain.out" || fail "the first run had a console"
    start_tmux "sh -c 'cd \"$WORK/console\" && \"$WINE\" \"$test_exe\" . >\"$WORK/pane.out\" 2>&1; echo \$? >\"$WORK/rc\"'"
    wait_until 30 "the run in a console" test -s "$WORK/rc"
    cat "$WORK/pane.out"
    [ "$(cat "$WORK/rc")" = 0 ] || fail "the backend's console contract failed in a console"
    grep -q '^console: yes' "$WORK/pane.out" || fail "the run in the pane had no console"
}

# ---- a small disk ----------------------------------------------------------

# Puts the save folder on a tmpfs of $1 so that copies can run out of space;
# exits with the skip code where this machine allows no mount.
small_disk() {
    local mountpoint="$WORK/Jörg"
    rm -rf "$mountpoint"
    mkdir -p "$mountpoint"
    if ! mount -t tmpfs -o "size=$1" tmpfs "$mountpoint" 2>"$WORK/mount.err"; then
        echo "SKIPPED: cannot mount a small tmpfs here ($(cat "$WORK/mount.err")); run as root"
        exit $SKIP
    fi
    CLEANUP_EXTRA="umount '$mountpoint'"
    mkdir -p "$SAVE"
}

# Every BALDUR.SAV and BALDUR.gam under a backup name must be whole: watched
# every few milliseconds for the whole run, into $WORK/short.
watch_for_short_copies() {
    local sav_bytes=$1 gam_bytes=$2
    (
        while [ -d "$WORK" ] && [ ! -f "$WORK/stop-watching" ]; do
            for f in "$SAVE"/20*/BALDUR.SAV "$SAVE"/20*/BALDUR.gam; do
                [ -f "$f" ] || continue
                size=$(stat -c %s "$f" 2>/dev/null) || continue
                case $f in
                    *.SAV) want=$sav_bytes ;;
                    *) want=$gam_bytes ;;
                esac
                [ "$size" = "$want" ] || echo "$f: $size bytes" >>"$WORK/short"
            done
            sleep 0.01
        done
    ) &
    WATCH_PID=$!
}

# The disk fills with backups: no backup name ever holds a partial copy, the
# copy that would leave the game too little room is not tried and the no-room
# line is said, and once there is room again the pending save is backed up.
disk_full() {
    small_disk 90m
    make_save_files
    local sav_bytes=$((8 * 1024 * 1024)) gam_bytes=3000
    watch_for_short_copies $sav_bytes $gam_bytes
    start_game
    start_tool
    wait_until_monitoring
    first_save 1 "save $sav_bytes"
    wait_backups 1
    # About 74 MiB free now: a second backup would leave the game less than
    # its next save and the margin.
    next_second
    game save $sav_bytes
    remember_save 2
    wait_for 20 "the report of no room" 'file_contains "$WORK/out.bin" "not enough free disk space"'
    [ "$(backup_count)" = 1 ] || fail "backups: $(backup_folders)"
    [ -z "$(staging_left)" ] || fail "the staging folder was left: $(staging_left)"
    # Room again: the pending save is backed up whole at the next try.
    rm -rf "${SAVE:?}/$(backup_folders)"
    wait_for 30 "the backup once there is room" 'file_contains "$WORK/out.bin" "Backup made on a later try"'
    wait_backups 1
    same_files "$SAVE/$(backup_folders | tail -n 1)" "$WORK/expected/2" || fail "the backup differs"
    touch "$WORK/stop-watching"
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_NO_ROOM$MSG_MADE_LATER$MSG_CLOSED"
    wait "$WATCH_PID"
    WATCH_PID=""
    [ ! -s "$WORK/short" ] || fail "partial copies stood under backup names: $(sort -u "$WORK/short")"
}

# A BALDUR.SAV of more than 2 GiB is examined like any other: its change is
# seen, and its copy, for which the small disk has no room, is not tried.
large_save() {
    small_disk 8m
    make_save_files
    truncate -s 2300M "$SAVE/BALDUR.SAV"
    touch -d '-1 hour' "$SAVE/BALDUR.SAV"
    start_game
    start_tool
    wait_until_monitoring
    touch "$SAVE/BALDUR.SAV"
    wait_until 30 "the change of the large save" file_contains "$WORK/out.bin" "Change detected"
    wait_until 30 "the report of no room" file_contains "$WORK/out.bin" "not enough free disk space"
    quit_game
    wait_tool 60
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_NO_ROOM$MSG_NO_ROOM_LAST$MSG_CLOSED"
    [ "$(backup_count)" = 0 ] || fail "backups: $(backup_folders)"
    [ -z "$(staging_left)" ] || fail "the staging folder was left: $(staging_left)"
}

# ---- the clock set back ------------------------------------------------------

# The clock is set back across a snapshot: the folder of the same second is
# an earlier backup, left as it is; the new copies go to the next name.
clock_set_back() {
    local lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
    [ -f "$lib" ] || fail "libfaketime is missing (scripts/setup.sh installs it)"
    make_save_files
    # The prefix's server keeps real time: it starts before any faked process.
    "$WINESERVER" -p
    start_game
    echo "2013-11-17 22:49:30" >"$WORK/clock"
    # A frozen clock, read from the file at every call. Wine's own timers run
    # on the monotonic clock and the files keep their real times: both stay
    # unfaked, or the tool's waits and its change test would stop.
    TOOL_PREFIX="env LD_PRELOAD=$lib FAKETIME_TIMESTAMP_FILE='$WORK/clock' FAKETIME_NO_CACHE=1"
    TOOL_PREFIX+=" DONT_FAKE_MONOTONIC=1 FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1"
    start_tool
    wait_until_monitoring
    first_save 1
    wait_backups 1
    [ "$(backup_folders)" = 2013_11_17_22_49_30 ] || fail "the faked clock was not used: $(backup_folders)"
    echo "2013-11-17 22:50:00" >"$WORK/clock"
    next_second
    game save
    remember_save 2
    wait_backups 2
    echo "2013-11-17 22:49:30" >"$WORK/clock"
    next_second
    game save
    remember_save 3
    # The clock reads the first backup's second again, but that backup is
    # never written into: the third save gets the next name.
    wait_until 20 "the third save's own folder" \
        same_files "$SAVE/2013_11_17_22_49_30_2" "$WORK/expected/3"
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_folders | tr '\n' ' ')" = \
        "2013_11_17_22_49_30 2013_11_17_22_49_30_2 2013_11_17_22_50_00 " ] ||
        fail "folders: $(backup_folders)"
    same_files "$SAVE/2013_11_17_22_49_30" "$WORK/expected/1" || fail "the first backup was changed"
    same_files "$SAVE/2013_11_17_22_50_00" "$WORK/expected/2" || fail "the second backup differs"
}

# The shipped file itself: 64-bit, importing only system DLLs, with its
# version resource and manifest.
executable_shape() {
    local headers dlls
    headers=$(x86_64-w64-mingw32-objdump -p "$EXE") || fail "objdump cannot read $EXE"
    grep -q 'Magic.*(PE32+)' <<<"$headers" || fail "not a 64-bit executable"
    dlls=$(grep 'DLL Name' <<<"$headers" | awk '{print toupper($3)}' | sort -u | tr '\n' ' ')
    [ "$dlls" = "KERNEL32.DLL MSVCRT.DLL USER32.DLL " ] || fail "imports $dlls"
    grep -qa 'asInvoker' "$EXE" || fail "no manifest asking for asInvoker"
    grep -qa 'supportedOS' "$EXE" || fail "no supported-OS entries"
    local strings
    strings=$(strings -el "$EXE")
    grep -qx 'Quillward' <<<"$strings" || fail "no product name in the version resource"
    grep -qxE '[0-9]+\.[0-9]+\.[0-9]+' <<<"$strings" || fail "no version in the version resource"
    # The C++ library's own terminate handler and throwing helpers stay out
    # (src/platform/win32/win32_runtime.cpp replaces them, some 100 KiB): a
    # toolchain whose library no longer takes the replacements brings back
    # their texts and type names.
    local library_text
    for library_text in 'terminate called after throwing' St12length_error St12out_of_range; do
        ! grep -qa "$library_text" "$EXE" || fail "the C++ library's '$library_text' is back in the executable"
    done
    note "quillward.exe: $(stat -c %s "$EXE") bytes"
}

# The Windows backend's file members against Wine's file system: readings,
# folders, staged copies, and a process ended while its copy waits.
backend_files() {
    local test_exe="$QW_WINDOWS_BUILD/tests/win32/backend_files_test.exe"
    [ -f "$test_exe" ] || fail "$test_exe is missing: build the Windows preset first"
    mkdir -p "$WORK/files"
    (cd "$WORK/files" && "$WINE" "$test_exe" .) >"$WORK/files.out" 2>&1
    local rc=$?
    cat "$WORK/files.out"
    [ "$rc" = 0 ] || fail "the backend's file contract failed (exit $rc)"
}

# A save with the slot's pictures: its backup holds the pair, the picture and
# the portraits, each byte for byte and with its time (to Windows' 100 ns).
pictures_in_the_backup() {
    start_monitored_session
    first_save 1 "save pictures=1"
    wait_backups 1
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    local folder file
    folder=$(backup_folders)
    for file in BALDUR.gam BALDUR.SAV BALDUR.bmp PORTRT{0..5}.bmp; do
        cmp -s "$SAVE/$file" "$SAVE/$folder/$file" || fail "$folder/$file differs from $file"
        [ "$(stat -c %.7Y "$SAVE/$folder/$file")" = "$(stat -c %.7Y "$SAVE/$file")" ] ||
            fail "$folder/$file has another time than $file"
    done
    [ "$(ls -A "$SAVE/$folder" | wc -l)" = 9 ] || fail "$folder holds: $(ls -A "$SAVE/$folder")"
}

# A save folder whose Windows path (Z: and the Unix path) has 300
# characters, more than Windows can make the working directory: Wine starts
# the tool elsewhere; the tool finds its own folder and backs up the saves
# there, as a player starts it: from its copy in the save folder. The
# stand-in game reaches the same folder through a short link.
long_save_folder_path() {
    local long="$WORK/p" short="$WORK/short"
    while [ $((${#long} + 2 + 50)) -lt 300 ]; do long+=/folder_of_a_long_synced_documents_path; done
    long+="/$(printf 'd%.0s' $(seq 1 $((300 - ${#long} - 3))))"
    [ $((${#long} + 2)) = 300 ] || fail "the folder's Windows path has $((${#long} + 2)) characters"
    mkdir -p "$long" && ln -s "$long" "$short"
    SAVE=$short
    make_save_files
    start_game
    SAVE=$long
    cp "$EXE" "$long/quillward.exe"
    EXE="$long/quillward.exe"
    start_tool
    wait_until_monitoring
    first_save 1
    wait_backups 1
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    same_files "$SAVE/$(backup_folders)" "$WORK/expected/1" || fail "the backup differs"
}

# The game drops its window and makes it again while its process runs on
# (twice for 0.3 s, once for 1.5 s), saving between: the tool keeps
# monitoring and backs up every save; it ends once the game has quit.
window_made_anew() {
    start_monitored_session
    first_save 1
    wait_backups 1
    local n pause
    for n in 2 3 4; do
        case $n in 2 | 3) pause=0.3 ;; *) pause=1.5 ;; esac
        game close
        sleep "$pause"
        game open
        next_second
        game save
        remember_save $n
        wait_backups $n
    done
    quit_game
    wait_tool
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
}

# Wine's own file manager (its explorer) opened at a folder named like the
# game titles its window with the game's title: it is not the game, before
# the game runs or after it has quit.
file_manager_window() {
    local shown="$WORK/Baldur's Gate II - Enhanced Edition"
    mkdir -p "$shown"
    "$WINE" explorer "Z:${shown//\//\\}" >/dev/null 2>&1 &
    local explorer_pid=$!
    CLEANUP_EXTRA="kill $explorer_pid 2>/dev/null"
    make_save_files
    start_tool
    sleep 4
    expect_output "$TITLE_LINE$MSG_SAVES"
    start_game
    wait_until_monitoring
    quit_game
    wait_tool 15
    expect_rc 0
    expect_output "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CLOSED"
}

# Makes the shared template prefix (a CTest fixture), or removes it.
prefix_setup() { ensure_template; }
prefix_cleanup() { rm -rf "$TEMPLATE" "$QW_E2E_ROOT/template.lock"; }

case "$1" in
    prefix_setup | prefix_cleanup | executable_shape) "$1" ;;
    *)
        begin_test "$1"
        "$1"
        ;;
esac
