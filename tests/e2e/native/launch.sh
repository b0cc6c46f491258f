#!/usr/bin/env bash
# The Steam launch option: quillward-launch started as Steam starts a game's
# launch option, the game's whole command and its arguments after it.
# Usage: launch.sh SCENARIO
#
# Needs LAUNCH (the quillward-launch beside the tool it starts) besides
# lib.sh's QUILLWARD and STANDIN.
source "$(dirname "$0")/lib.sh"
: "${LAUNCH:?LAUNCH must name quillward-launch}"

readonly game_folder="Baldur's Gate II - Enhanced Edition"

# second_xvfb: another X server, whose display only the wrapper's own
# environment names; its number in GAME_DISPLAY.
second_xvfb() {
    local number_file="$WORK/display2"
    Xvfb -displayfd 9 -nolisten tcp -screen 0 320x200x24 9>"$number_file" >/dev/null 2>&1 &
    e2e_pids+=($!)
    wait_until 10 test -s "$number_file" || fail "the second Xvfb did not start"
    GAME_DISPLAY=":$(head -n1 "$number_file")"
}

# launch FOLDER [ENV...] -- COMMAND...: the wrapper with the game's command,
# in an environment of its own (HOME in the work folder, DISPLAY the game's
# display, the settings given); the game starts in FOLDER, as a game's own
# command goes to its folder. The wrapper's standard input and output are
# the game's: commands go through `game`.
launch_pid=""
launch_status=""
launch_prefix=()  # a command that runs the wrapper (such as setpriv to another user)
launch() {
    local folder=$1
    shift
    local settings=()
    while [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    shift
    game_in="$WORK/launch.in.$RANDOM"
    game_out="$WORK/launch.out.$RANDOM"
    mkfifo "$game_in"
    "${launch_prefix[@]}" env -i PATH="$PATH" HOME="$WORK/home" DISPLAY="$GAME_DISPLAY" \
        "${settings[@]}" "$LAUNCH" env -C "$folder" "$@" <"$game_in" >"$game_out" 2>"$WORK/launch.err" &
    launch_pid=$!
    e2e_pids+=("$launch_pid")
    exec 8>"$game_in"
    game_answers=0
    wait_until 10 grep -qx ready "$game_out" || fail "the game did not start: $(cat "$WORK/launch.err")"
}

# child_named NAME: the wrapper's child process of that name.
child_named() {
    local child
    for child in $(cat /proc/"$launch_pid"/task/*/children 2>/dev/null); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$1" ] && echo "$child" && return
    done
    return 1
}

# quit_and_time STATUS: the game quits with STATUS; sets launch_status and
# quit_ms, the time from the game's end to the wrapper's.
quit_and_time() {
    local game_pid
    game_pid=$(child_named standin_x11) || fail "the game is no child of the wrapper"
    echo "quit $1" >&8
    wait_until 10 test ! -e "/proc/$game_pid/stat" -o "$(awk '{print $3}' "/proc/$game_pid/stat" 2>/dev/null)" = Z ||
        fail "the game did not end"
    local start_ms=${EPOCHREALTIME/./}
    wait_until 30 launch_ended || fail "the wrapper did not end"
    quit_ms=$(((${EPOCHREALTIME/./} - start_ms) / 1000))
    set +e
    wait "$launch_pid"
    launch_status=$?
    set -e
    exec 8>&-
}
launch_ended() { [ ! -e "/proc/$launch_pid" ] || [ "$(awk '{print $3}' "/proc/$launch_pid/stat" 2>/dev/null)" = Z ]; }

log_file() { echo "$WORK/home/.local/state/quillward/quillward.log"; }
logged() { contains "$(log_file)" "$1"; }

# an_old_save FOLDER: a save the game made before this session.
an_old_save() {
    mkdir -p "$1"
    printf 'BALDUR.gam old\n' >"$1/BALDUR.gam"
    printf 'BALDUR.SAV old\n' >"$1/BALDUR.SAV"
    touch -d '-1 minute' "$1/BALDUR.gam" "$1/BALDUR.SAV"
}

# A Proton game, its window on a display only the wrapper's environment
# names (the test's own display shows a window titled like the game, which
# must not be taken for it): quick-saves through the whole rotation and one
# more, each backed up in the folder the tool was started in; the game quits
# with status 3, which the wrapper returns; the tool's lines are in the log,
# and the tool has ended a few seconds after the game.
proton_session() {
    second_xvfb
    start_game "$WORK" # the decoy, on the test's own display
    exec 7>&8
    local compat="$WORK/steamapps/compatdata/257350"
    SAVE="$compat/pfx/drive_c/users/steamuser/Documents/$game_folder/save/000000001-Quick-Save"
    an_old_save "$SAVE"
    launch "$SAVE" STEAM_COMPAT_DATA_PATH="$compat" -- "$STANDIN" --size 20000
    wait_until 10 logged "Game found" || fail "the tool did not find the game: $(cat "$(log_file)")"
    local tool
    tool=$(child_named quillward) || fail "the tool is no child of the wrapper"
    e2e_pids+=("$tool")
    local n
    for n in 1 2 3 4 5; do
        game "save slots=4"
        wait_until 10 has_whole_backups "$n" || fail "quick-save $n got no backup: $(backups)"
        sleep 1.2
    done
    quit_and_time 3
    [ "$launch_status" -eq 3 ] || fail "the wrapper returned $launch_status, the game 3"
    [ ! -e "/proc/$tool" ] || fail "the tool outlived the wrapper"
    [ "$quit_ms" -le 8000 ] || fail "the tool ended $quit_ms ms after the game"
    [ "$(backup_count)" -eq 5 ] || fail "backups: $(backups)"
    local log
    log=$(tr -d '\r' <"$(log_file)")
    [ "$log" = "quillward-launch: starting Quillward in $SAVE
Quillward

Saves found, now start BG2EE please
Game found, monitoring...
Change detected, making a backup
Change detected, making a backup
Change detected, making a backup
Change detected, making a backup
Change detected, making a backup
Game closed, exiting ..." ] || fail "the log holds: $log"
    echo "-- the game ended; the wrapper and the tool $quit_ms ms later"
    echo quit >&7
}

# The native game's first play: no quick-save folder yet. The wrapper waits
# for the game's first quick-save, starts the tool there, and the next save
# is backed up. Steam's Linux runtime gives the native game a compatibility
# folder too, which holds no prefix.
native_first_play() {
    second_xvfb
    SAVE="$WORK/home/.local/share/$game_folder/save/000000001-Quick-Save"
    mkdir -p "$SAVE" # the game's working folder here; empty until it saves
    mkdir -p "$WORK/steamapps/compatdata/257350"
    launch "$SAVE" STEAM_COMPAT_DATA_PATH="$WORK/steamapps/compatdata/257350" -- "$STANDIN"
    sleep 1
    logged "waiting for the game's first quick-save" || fail "the log holds: $(cat "$(log_file)")"
    game save
    wait_until 10 logged "Game found" || fail "the tool was not started: $(cat "$(log_file)")"
    sleep 1
    game save
    wait_until 10 has_whole_backups 1 || fail "the second save got no backup"
    quit_and_time 0
    [ "$launch_status" -eq 0 ] || fail "the wrapper returned $launch_status"
    [ "$(backup_count)" -eq 1 ] || fail "backups: $(backups)"
}

# A folder the player names (QUILLWARD_SAVE_DIR): a slot folder itself, here
# the auto-save's, beside the quick-saves the wrapper would take otherwise.
chosen_folder() {
    second_xvfb
    local saves="$WORK/home/.local/share/$game_folder/save"
    an_old_save "$saves/000000001-Quick-Save"
    SAVE="$saves/000000000-Auto-Save"
    an_old_save "$SAVE"
    launch "$SAVE" QUILLWARD_SAVE_DIR="$SAVE" -- "$STANDIN"
    wait_until 10 logged "Game found" || fail "the tool did not find the game: $(cat "$(log_file)")"
    logged "quillward-launch: starting Quillward in $SAVE" || fail "the log holds: $(cat "$(log_file)")"
    sleep 1
    game save
    wait_until 10 has_whole_backups 1 || fail "the save got no backup"
    quit_and_time 0
    [ "$launch_status" -eq 0 ] || fail "the wrapper returned $launch_status"
    [ "$(backup_count "$saves/000000001-Quick-Save")" -eq 0 ] || fail "the quick-save folder was watched"
}

# Where the tool cannot run, or cannot keep its backups, the game starts
# all the same and its status comes back: each way, the game quits with 7.
#   no_save_folder   no save folder at all: the wrapper says it waits, and
#                    stops waiting when the game ends
#   read_only_folder the quick-save folder may not be written: the tool
#                    says so in the log
#   no_log_folder    the place of the log is taken by a file: no log, and
#                    the tool backs up all the same
#   no_tool          no quillward beside the wrapper or on PATH: said
cannot_start() {
    second_xvfb
    local way=$1
    SAVE="$WORK/home/.local/share/$game_folder/save/000000001-Quick-Save"
    local game_dir="$WORK/game"
    mkdir -p "$game_dir"
    local settings=()
    case "$way" in
    no_save_folder) ;;
    read_only_folder)
        an_old_save "$SAVE"
        if [ "$(id -u)" -eq 0 ]; then
            # Root writes anywhere: the game and the tool run as nobody, from
            # copies in the test's own folder, which nobody may reach.
            command -v setpriv >/dev/null || skip "setpriv is not installed"
            mkdir -p "$WORK/bin"
            cp "$LAUNCH" "$QUILLWARD" "$STANDIN" "$WORK/bin/"
            chmod 755 "$WORK/bin" "$WORK/bin/"*
            LAUNCH="$WORK/bin/quillward-launch"
            STANDIN="$WORK/bin/standin_x11"
            chown -R 65534:65534 "$WORK/home"
            launch_prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
        fi
        chmod 555 "$SAVE" # the game rewrites its files in place; no new entry is made
        game_dir=$SAVE
        ;;
    no_log_folder)
        an_old_save "$SAVE"
        mkdir -p "$WORK/home/.local"
        echo "a file" >"$WORK/home/.local/state"
        game_dir=$SAVE
        ;;
    no_tool)
        an_old_save "$SAVE"
        cp "$LAUNCH" "$WORK/quillward-launch"
        LAUNCH="$WORK/quillward-launch"
        settings=(PATH=/usr/bin:/bin)
        ;;
    esac
    launch "$game_dir" "${settings[@]}" -- "$STANDIN"
    case "$way" in
    no_save_folder)
        sleep 1
        logged "no quick-save folder in $WORK/home/.local/share/$game_folder/save yet" ||
            fail "the log holds: $(cat "$(log_file)")"
        ;;
    read_only_folder)
        wait_until 10 logged "Game found" || fail "the tool did not find the game"
        game save
        wait_until 10 logged "Backup not made: cannot write in this folder, will try again" ||
            fail "the log holds: $(cat "$(log_file)")"
        ;;
    no_log_folder)
        sleep 1
        game save
        wait_until 10 has_whole_backups 1 || fail "the save got no backup"
        ;;
    no_tool)
        sleep 1
        logged "Quillward was not started: no quillward beside $WORK or on PATH" ||
            fail "the log holds: $(cat "$(log_file)")"
        ;;
    esac
    quit_and_time 7
    [ "$launch_status" -eq 7 ] || fail "$way: the wrapper returned $launch_status, the game 7"
    [ ! -s "$WORK/launch.err" ] || fail "$way: the wrapper wrote to standard error: $(cat "$WORK/launch.err")"
    # A save the tool could not back up is tried again for a while after the
    # close; the wrapper then asks the tool to end after its own wait (10 s)
    # and makes it end 6 s later at most.
    local bound=8000
    [ "$way" = read_only_folder ] && bound=17000
    [ "$quit_ms" -le "$bound" ] || fail "$way: the wrapper ended $quit_ms ms after the game"
    echo "-- $way: status 7 back, $quit_ms ms after the game"
}

e2e_init
start_xvfb
case "$1" in
cannot_start) cannot_start "${2:?a way}" ;;
*) "$1" ;;
esac
echo "PASSED: $*"
