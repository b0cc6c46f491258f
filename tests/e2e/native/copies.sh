#!/usr/bin/env bash
# Two copies of the tool on one rotation's saves: the second says so in a
# line of its own and ends, leaving nothing; a copy killed outright leaves
# nothing that keeps the next from watching.
# Usage: copies.sh two_copies WAY
source "$(dirname "$0")/lib.sh"

readonly rotation_root_name="save"

an_old_save() {
    mkdir -p "$1"
    printf 'BALDUR.gam old\n' >"$1/BALDUR.gam"
    printf 'BALDUR.SAV old\n' >"$1/BALDUR.SAV"
    touch -d '-1 minute' "$1/BALDUR.gam" "$1/BALDUR.SAV"
}

# second_tool FOLDER OUTPUT: another copy, started in FOLDER; its id in
# second_pid.
second_tool() {
    (cd "$1" && exec env "${tool_env[@]}" "$QUILLWARD" >"$2" 2>"$WORK/stderr2") &
    second_pid=$!
    e2e_pids+=("$second_pid")
}
second_ended() { [ ! -e "/proc/$second_pid" ] || [ "$(awk '{print $3}' "/proc/$second_pid/stat" 2>/dev/null)" = Z ]; }

# Each way, a first copy watches the quick-save folder and the game saves
# once; then:
#   same_folder                     a second copy in the same folder
#   two_slots_of_a_rotation         a second copy in the rotation's -2 slot
#   killed_then_a_new_one           the first copy killed (SIGKILL), a new
#                                   one in the same folder: it watches
#   other_rotation                  a second copy in Throne of Bhaal's
#                                   quick-save folder: it watches too
#   same_folder_without_runtime_dir as same_folder, with no XDG_RUNTIME_DIR
#   runtime_dir_only_for_the_first  as same_folder, the second copy started
#                                   without XDG_RUNTIME_DIR (from another
#                                   session, su, a service)
# Every save has one backup, and the refused copy has changed nothing.
two_copies() {
    local way=$1
    local saves
    saves=$(dirname "$SAVE")
    local second_folder=$SAVE refused=yes
    tool_env=(XDG_RUNTIME_DIR="$WORK/run")
    mkdir -m 700 "$WORK/run"
    an_old_save "$SAVE"
    case "$way" in
    same_folder) ;;
    two_slots_of_a_rotation)
        second_folder="$saves/000000001-Quick-Save-2"
        an_old_save "$second_folder"
        ;;
    killed_then_a_new_one) refused=no ;;
    other_rotation)
        second_folder="$saves/000000004-Quick-Save-TOB"
        an_old_save "$second_folder"
        refused=no
        ;;
    same_folder_without_runtime_dir) tool_env=(-u XDG_RUNTIME_DIR) ;;
    runtime_dir_only_for_the_first) ;;
    *) fail "unknown way $way" ;;
    esac
    start_game
    start_tool "$WORK/out"
    wait_until 10 contains "$WORK/out" "Game found" || fail "the first copy did not find the game"
    sleep 0.3
    game save
    wait_until 10 has_whole_backups 1 || fail "the first save got no backup"
    local before
    before=$(find "$saves" | sort)

    if [ "$way" = killed_then_a_new_one ]; then
        kill -KILL "$tool_pid"
        wait "$tool_pid" 2>/dev/null || true
    fi
    [ "$way" = runtime_dir_only_for_the_first ] && tool_env=(-u XDG_RUNTIME_DIR)
    local start_ms=${EPOCHREALTIME/./}
    second_tool "$second_folder" "$WORK/out2"
    if [ "$refused" = yes ]; then
        wait_until 10 second_ended || fail "the second copy did not end"
        local took_ms=$(((${EPOCHREALTIME/./} - start_ms) / 1000))
        set +e
        wait "$second_pid"
        local status=$?
        set -e
        [ "$status" -eq 0 ] || fail "the second copy's exit status $status"
        expect_bytes "$WORK/out2" "$TITLE_LINE$MSG_ANOTHER_COPY"
        [ "$(find "$saves" | sort)" = "$before" ] || fail "the second copy changed the save folders"
        [ "$took_ms" -le 4500 ] || fail "the second copy took $took_ms ms to end"
        echo "-- $way: the second copy said so and ended after $took_ms ms"
    else
        wait_until 10 contains "$WORK/out2" "Game found" || fail "the new copy did not watch: $(cat "$WORK/out2")"
        echo "-- $way: the new copy watches"
    fi
    sleep 1.2
    game save
    if [ "$way" = other_rotation ]; then
        wait_until 10 has_whole_backups 2 || fail "the next save got no backup"
        sleep 2
        [ "$(backup_count "$second_folder")" -eq 0 ] || fail "the other rotation's copy backed up this save"
    else
        wait_until 10 has_whole_backups 2 || fail "the next save got no backup"
        sleep 2
    fi
    [ "$(backup_count)" -eq 2 ] || fail "two saves, backups: $(backups)"
    game quit
    exec 8>&-
    [ "$way" = killed_then_a_new_one ] || { wait_tool 10; [ "$tool_status" -eq 0 ] || fail "exit $tool_status"; }
    if [ "$refused" = no ]; then
        wait_until 10 second_ended || fail "the new copy did not end after the game"
    fi
}

e2e_init
start_xvfb
"$1" "${2:?a way}"
echo "PASSED: $*"
