#!/usr/bin/env bash
# Save scenarios: what the native binary backs up, and when, against the
# stand-in game.
# Usage: saves.sh SCENARIO
source "$(dirname "$0")/lib.sh"

# start_monitoring: the game runs with an old save; the tool has found it.
start_monitoring() {
    start_game "$SAVE" "$@"
    game save
    touch -d '-1 minute' "$SAVE/BALDUR.gam" "$SAVE/BALDUR.SAV"
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
}

changes() { count_lines "$WORK/out" "Change detected"; }
has_changes() { [ "$(changes)" -ge "$1" ]; }

# Saves while monitoring: any change to either file is a backup, seen by its
# time to the nanosecond or its size: a save of BALDUR.gam alone, a rewrite
# that keeps the old time, an older time; a vanished BALDUR.SAV is a change
# with BALDUR.gam alone backed up, and its return another. A change to one
# file alone is backed up once the other has not come for 10 s.
saves_while_monitoring() {
    start_monitoring
    game save
    wait_until 10 has_whole_backups 1 || fail "the save was not backed up"
    local first
    first=$(backups | head -n1)
    grep -q 'save 2' "$SAVE/$first/BALDUR.SAV" || fail "the backup holds another save"

    game save-gam
    wait_until 15 has_backups 2 || fail "a save of BALDUR.gam alone was not a change"
    local mtime
    mtime=$(stat -c %Y "$SAVE/BALDUR.SAV")
    echo "rewritten" >"$SAVE/BALDUR.SAV"
    touch -d "@$mtime" "$SAVE/BALDUR.SAV"
    wait_until 15 has_backups 3 || fail "a rewrite keeping the old time was not a change"
    touch -d '-1 day' "$SAVE/BALDUR.SAV"
    wait_until 15 has_backups 4 || fail "an older modification time was not a change"

    rm "$SAVE/BALDUR.SAV"
    wait_until 15 has_backups 5 || fail "the vanished save was not a change"
    local fifth
    fifth=$(backups | sed -n 5p)
    [ "$(ls "$SAVE/$fifth")" = "BALDUR.gam" ] || fail "backup $fifth holds: $(ls "$SAVE/$fifth")"

    game save
    wait_until 10 has_backups 6 || fail "the returned save was not a change"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    local changes_seen="" i
    for i in 1 2 3 4 5 6; do changes_seen+=$MSG_CHANGE; done
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$changes_seen$MSG_CLOSED"
    [ -z "$(find "$SAVE" -name '.*' -print)" ] || fail "a temporary file was left"
}

# The game saves and closes within one cycle: the cycle's change test still
# backs the save up before the tool sees the window gone.
game_closes_during_a_cycle() {
    start_monitoring
    game save
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" -eq 1 ] || fail "the last save was not backed up"
}

# The game's window goes while its process still writes the save: BALDUR.SAV
# before the close, BALDUR.gam a second after it, then the process ends. The
# last backup holds the pair the game finished, never the new BALDUR.SAV with
# the old BALDUR.gam.
game_closes_mid_save() {
    start_monitoring
    game save
    wait_until 10 has_whole_backups 1 || fail "the first save was not backed up"
    game save-sav
    wait_until 10 has_changes 2 || fail "the save was not seen"
    game close
    sleep 1
    game save-gam
    game quit
    wait_tool 20
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" -eq 2 ] || fail "expected two backups, found: $(backups)"
    local last
    last=$(backups | tail -n1)
    cmp -s "$SAVE/$last/BALDUR.gam" "$SAVE/BALDUR.gam" && cmp -s "$SAVE/$last/BALDUR.SAV" "$SAVE/BALDUR.SAV" ||
        fail "backup $last is no pair the game finished"
}

# Two snapshots in the same clock second (a frozen clock) get a folder
# each: the second never writes into the first.
frozen_clock_own_folders() {
    use_frozen_clock "2013-11-17 22:49:30"
    start_monitoring
    game save
    wait_until 10 has_backups 1 || fail "the save was not backed up"
    [ "$(backups)" = 2013_11_17_22_49_30 ] || fail "backup named $(backups)"
    sleep 1  # the next save's time is another second
    game save
    wait_until 10 has_changes 2 || fail "the second save was not seen"
    # The clock reads the same second: the second backup gets a folder of
    # its own, and the first is never written into.
    wait_until 5 has_backups 2 || fail "the second save was not backed up"
    [ "$(backups | tr '\n' ' ')" = "2013_11_17_22_49_30 2013_11_17_22_49_30_2 " ] ||
        fail "backups: $(backups)"
    grep -q 'save 2' "$SAVE/2013_11_17_22_49_30/BALDUR.SAV" || fail "the first backup changed"
    grep -q 'save 3' "$SAVE/2013_11_17_22_49_30_2/BALDUR.SAV" || fail "the second holds another save"
    grep -q 'save 3' "$SAVE/2013_11_17_22_49_30_2/BALDUR.gam" || fail "BALDUR.gam of another save"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
}

# A file stands where the snapshot's folder would go: it is left alone, and
# the snapshot takes the next name.
file_in_place_of_the_folder() {
    use_frozen_clock "2013-11-17 22:49:30"
    start_monitoring
    echo "not a folder" >"$SAVE/2013_11_17_22_49_30"
    game save
    wait_until 10 has_whole_backups 1 || fail "the save was not backed up"
    [ "$(cat "$SAVE/2013_11_17_22_49_30")" = "not a folder" ] || fail "the file was changed"
    [ "$(backups)" = 2013_11_17_22_49_30_2 ] || fail "backups: $(backups)"
    grep -q 'save 2' "$SAVE/2013_11_17_22_49_30_2/BALDUR.SAV" || fail "the backup holds another save"
    [ -z "$(find "$SAVE" -name '.*' -print)" ] || fail "a temporary file was left"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
}

# A save with the slot's pictures: its backup holds the pair, the picture and
# the portraits, each byte for byte and with its time to the nanosecond; the
# backup checker finds the seven pictures of the pair's save.
pictures_in_the_backup() {
    start_monitoring --manifest "$WORK/manifest"
    game "save pictures=1"
    wait_until 10 has_whole_backups 1 || fail "the save was not backed up"
    local folder file
    folder=$(backups | head -n1)
    for file in BALDUR.gam BALDUR.SAV BALDUR.bmp PORTRT{0..5}.bmp; do
        cmp -s "$SAVE/$file" "$SAVE/$folder/$file" || fail "$folder/$file differs from $file"
        [ "$(stat -c %y "$SAVE/$folder/$file")" = "$(stat -c %y "$SAVE/$file")" ] ||
            fail "$folder/$file has another time than $file"
    done
    [ "$(ls -A "$SAVE/$folder" | wc -l)" = 9 ] || fail "$folder holds: $(ls -A "$SAVE/$folder")"
    game quit
    wait_tool 10
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CLOSED"
    "$CHECKER" --manifest "$WORK/manifest" --saves "$SAVE" --label pictures --require \
        >"$WORK/checked" || fail "the checker found faults: $(cat "$WORK/checked")"
    grep -qx 'pictures pictures: whole=7 torn=0 other_save=0' "$WORK/checked" ||
        fail "the checker's pictures: $(cat "$WORK/checked")"
}

# A quick-save rotation beside SAVE: its second slot SECOND with a save of
# its own, older than the start folder's.
make_second_slot() {
    SECOND="$SAVE-2"
    mkdir -p "$SECOND"
    printf 'gam of the second slot\n' >"$SECOND/BALDUR.gam"
    printf 'sav of the second slot\n' >"$SECOND/BALDUR.SAV"
    touch -d '-2 minutes' "$SECOND/BALDUR.gam" "$SECOND/BALDUR.SAV"
}

# holds_pair FOLDER GAM SAV: the backup FOLDER holds exactly this pair.
holds_pair() {
    [ "$(cat "$SAVE/$1/BALDUR.gam" 2>/dev/null)" = "$2" ] &&
        [ "$(cat "$SAVE/$1/BALDUR.SAV" 2>/dev/null)" = "$3" ]
}

# The game saves A into the rotation's second slot, its BALDUR.SAV first and
# BALDUR.gam 1.5 s later, so that A's backup waits for it after the cycle has
# looked at the start folder; meanwhile the game saves B into the start
# folder and its process ends 0.1 s later. The last look at the close sees
# B: both are backed up, each said.
close_while_another_slot_settles() {
    make_second_slot
    start_monitoring
    sleep 1.5
    printf 'sav A\n' >"$SECOND/BALDUR.SAV"
    sleep 1.5
    printf 'gam A\n' >"$SECOND/BALDUR.gam"
    printf 'gam B\n' >"$SAVE/BALDUR.gam"
    printf 'sav B\n' >"$SAVE/BALDUR.SAV"
    sleep 0.1
    game quit
    wait_tool 20
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_CHANGE$MSG_CLOSED"
    [ "$(backup_count)" -eq 2 ] || fail "expected two backups, found: $(backups)"
    holds_pair "$(backups | head -n1)" "gam A" "sav A" || fail "the first backup is not A"
    holds_pair "$(backups | tail -n1)" "gam B" "sav B" || fail "the last save B has no backup"
    [ -z "$(staging_left)" ] || fail "a staging folder was left: $(staging_left)"
}

# The game is killed while it writes a quick-save into the rotation's
# second slot, in place: a cut BALDUR.SAV beside the previous save's
# BALDUR.gam. Nothing is published under a backup's name, and the player is
# told the save is damaged.
game_killed_mid_save() {
    start_game "$SAVE" --manifest "$WORK/manifest"
    local game_pid="${e2e_pids[-1]}"
    game "save format=1 slots=2 fill=1"  # saves 1 and 2, one in each slot
    game "save format=1 slots=2"         # save 3 into the start folder
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
    sleep 1.5
    # Save 4 into the second slot, BALDUR.SAV first, pausing 8 s in an entry.
    echo "save format=1 slots=2 order=sav-first entrypause=8000" >&8
    wait_until 10 grep -q '^begin 4 ' "$WORK/manifest" || fail "the save did not begin"
    sleep 1
    kill -KILL "$game_pid"
    wait "$game_pid" 2>/dev/null || true
    grep -q '^file 4 BALDUR.SAV ' "$WORK/manifest" && fail "BALDUR.SAV was written whole"
    wait_tool 30
    [ "$tool_status" -eq 0 ] || fail "exit code $tool_status"
    expect_bytes "$WORK/out" "$TITLE_LINE$MSG_SAVES$MSG_GAME$MSG_CHANGE$MSG_DAMAGED_LAST$MSG_CLOSED"
    [ "$(backup_count)" -eq 0 ] || fail "a backup was published: $(backups)"
    [ -z "$(staging_left)" ] || fail "a staging folder was left: $(staging_left)"
}

e2e_init
start_xvfb
"$1"
echo "PASSED: $1"
