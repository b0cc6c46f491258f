# The ways a game writes its save, played against the tool by the stand-in
# game, for both builds' pattern tests. Sourced by tests/e2e/wine/patterns.sh
# and tests/e2e/native/patterns.sh, which supply:
#   pattern_send COMMAND   send one command to the stand-in, wait for its answer
#                          (an answer of failure is no reason to stop: the
#                          stand-in counts it and the checker reports it)
#   pattern_changes        print how many "Change detected" lines the tool
#                          has printed so far
#   pattern_staging_copy   true while the tool's staging folder holds a
#                          BALDUR.SAV (the tool is copying it or about to
#                          publish the folder)
#
# Patterns (save commands of tools/common/stand_in_saves.h):
#   single         one write per file
#   emptied        both files deleted, absent a moment, then BALDUR.SAV, BALDUR.gam
#   pieces         BALDUR.SAV in six pieces over 400 ms (80 ms between pieces),
#                  starting early enough in a second to end within it
#   paused_pieces  BALDUR.SAV in four pieces over 900 ms: the game stops for
#                  300 ms in the middle of the file, longer than the tool's
#                  second look after its copies (about 100 ms), shorter than
#                  the time a save is left to settle (500 ms)
#   gam_first      BALDUR.gam, a pause, then BALDUR.SAV
#   sav_pause_gam  BALDUR.SAV, a pause, then BALDUR.gam
#   held           each file held without sharing while it is written in four
#                  pieces over 100 to 300 ms
#   renamed        each file written under a temporary name and moved over it
#   close_pair     every other save follows the one before within a second
#   mixed          each save a random mix of the above (pauses inside a file
#                  under 100 ms), as a real game varies
#   contended      32 MiB saves in bursts of six back to back, rewritten in
#                  place, through a rename or after emptying the slot: the
#                  game's steps fall while the tool copies the save before,
#                  where a copy that does not share would fail them
#   gap_1500, gap_2500   a pause of 1.5 s or 2.5 s between the two files,
#                  BALDUR.gam first in odd saves, BALDUR.SAV first in even ones
#   pieces_8s, pieces_15s   BALDUR.SAV in pieces 200 ms apart over 8 s or 15 s
#   keeptime       both files rewritten in place at the same size, BALDUR.SAV
#                  in five pieces over 0.8 to 1.5 s, the last-write time put
#                  back after every piece and moved only once the file is
#                  closed: neither size nor time tells the save is under way
#   format         the game's own formats (BALDUR.SAV a zlib-compressed
#                  "SAV V1.0" archive of six entries, 4 MiB inflated, about
#                  1 MiB on disk; BALDUR.gam "GAMEV2.0" of about 200 KB),
#                  BALDUR.SAV first, written as it is compressed
#   format_entry_600, format_entry_1500, format_entry_3000   the formats, with
#                  a pause of 0.6, 1.5 or 3 s inside one entry of BALDUR.SAV
#                  (its length still the placeholder)
#   format_gam_pause   the formats, a pause of 0.6 to 3 s inside BALDUR.gam
#   format_same_size   the formats rewritten in place at the same size
#                  (BALDUR.SAV always 1 200 000 bytes), pausing 0.7, 1.5 or
#                  3 s inside an entry in turn
#   format_keeptime    format_same_size with a 1.5 s pause and the write time
#                  kept until each file is closed
#   format_between the formats, a pause of 0.6 to 3 s between two entries of
#                  BALDUR.SAV (every third save just before the world map):
#                  the file then is an archive whole by its layout, lacking
#                  its later entries and the world map
#   real           saves shaped like one the game wrote (real=1: BALDUR.SAV of
#                  280 entries in name order ending with the world map, zlib
#                  level 9, about 750 KB on disk; BALDUR.gam "GAMEV2.0" of
#                  318 688 bytes in the game's layout), written whole,
#                  BALDUR.gam first in odd saves, BALDUR.SAV first in even ones
#   real_between_1500, real_between_3000   real-shaped saves, BALDUR.gam
#                  first, stalled 1.5 or 3 s between two entries of BALDUR.SAV
#   real_v21_gam_pause   real-shaped saves signed "GAMEV2.1", BALDUR.SAV first,
#                  a pause of 0.6 to 3 s inside BALDUR.gam
#                  The real-shaped rows also fail when a backup appears later
#                  than 2 s after its save's end (PATTERN_REAL_WITHIN_MS)
#   emptied_during_copy   64 MiB saves in pairs: a plain one, then one that
#                  deletes both files and writes its own, started 450 to 750 ms
#                  (in steps of 50 ms, trial after trial) after the tool's
#                  "Change detected" line, around the end of its settling time
#                  (500 ms), so it falls while the tool copies the first; in
#                  every other pair 0, 20 or 40 ms after BALDUR.SAV shows in
#                  the tool's staging folder
#   stall_gam      the formats, BALDUR.SAV first; BALDUR.gam opened, and so
#                  truncated, then 0.6 to 1.5 s before its first byte: it
#                  stands empty beside the new BALDUR.SAV that long
#   stall_sav      the same with BALDUR.SAV, stalled 3.5 to 4 s beside the
#                  previous save's BALDUR.gam
#   emptied_gap_700, emptied_gap_1200   both files deleted and the slot left
#                  empty 0.7 or 1.2 s before the first file comes back,
#                  BALDUR.gam first in odd saves, BALDUR.SAV first in even ones
#   inplace_gam_1500, inplace_gam_3000   the formats rewritten in place at
#                  the same size, BALDUR.SAV first, a pause of 1.5 or 3 s
#                  inside BALDUR.gam: the file then holds the new header and
#                  party over the old rest, whole by its layout
#   rotation_inplace, rotation_cleared   the game's quick-save rotation: four
#                  slot folders (this one, then "-2" to "-4" beside it) all
#                  holding a real-shaped save when the tool starts, then at
#                  least 8 real-shaped saves, each into the next slot in turn
#                  with the slot's picture BALDUR.bmp last, written over the
#                  slot's old save, or after the slot's files are deleted and
#                  its folder removed (where it is empty) and made again;
#                  every save backed up into this folder within 2 s of its
#                  end, with one "Change detected" line per backup folder
#   whole_seconds  the save folder on a file system that keeps whole seconds
#                  (an ext4 image made with 128-byte inodes, mounted through
#                  a loop device: root only, skipped with 77 where mounting is
#                  not allowed), both files rewritten in place at the same
#                  size in four pieces 300 ms apart: within a second neither
#                  size nor time moves while the game writes
#
# Each save stands still 2.5 to 3.5 s before the next (the tool looks once a
# second), except where a pattern makes a save follow within a second; where
# a save falls in the tool's cycle is random (seeded).
#
# Environment:
#   QW_PATTERN_SAVES  saves per run (default 3; close_pair makes at least 4,
#                     contended at least 12)
#   QW_PATTERN_SEED   seed (default: one of the pattern's own)

PATTERNS="single emptied pieces paused_pieces gam_first sav_pause_gam held renamed close_pair mixed
contended gap_1500 gap_2500 pieces_8s pieces_15s keeptime format format_entry_600 format_entry_1500
format_entry_3000 format_gam_pause format_same_size format_keeptime format_between emptied_during_copy
real real_between_1500 real_between_3000 real_v21_gam_pause stall_gam stall_sav emptied_gap_700
emptied_gap_1200 inplace_gam_1500 inplace_gam_3000 whole_seconds rotation_inplace rotation_cleared"
PATTERNS=$(echo $PATTERNS)

# The saves in the game's formats: BALDUR.SAV first, as an engine writes it.
PATTERN_FORMAT="format=1 bytes=4194304 gambytes=200000 order=sav-first"

# How long after its end a real-shaped save's backup may appear: the cycle,
# the settling and the copy, never the 10 s a refused save stands first.
PATTERN_REAL_WITHIN_MS=2000

pattern_known() { [[ " $PATTERNS " == *" $1 "* ]]; }

# pattern_first_save PATTERN: the save command of the save the player starts
# from, before the tool runs: in the game's formats for the rows whose saves
# are (the same size, for those rewritten in place), so that the first save
# they count meets the files as a game leaves them.
pattern_first_save() {
    case $1 in
    stall_*) echo "save $PATTERN_FORMAT" ;;
    inplace_gam_*) echo "save $PATTERN_FORMAT inplace=1 savsize=1200000" ;;
    rotation_*) echo "save real=1 slots=4 fill=1" ;;
    *) echo "save bytes=20000" ;;
    esac
}

# pattern_first_judged PATTERN: the number of the first save the checker
# judges: the one after those that stood before the tool started.
pattern_first_judged() {
    case $1 in
    rotation_*) echo 5 ;;
    *) echo 2 ;;
    esac
}

# pattern_whole_seconds PATTERN: true when the pattern's save folder is to be
# on a file system of whole-second times.
pattern_whole_seconds() { [ "$1" = whole_seconds ]; }

# pattern_mount_whole_seconds FOLDER IMAGE: makes IMAGE an ext4 file system
# with 128-byte inodes (which keep no fractions of a second) and mounts it on
# FOLDER, empty and open to all. False, with PATTERN_SKIP_REASON set, where
# that cannot be done; the caller unmounts FOLDER when it ends.
PATTERN_SKIP_REASON=""
pattern_mount_whole_seconds() {
    local folder=$1 image=$2
    if [ "$(id -u)" != 0 ]; then
        PATTERN_SKIP_REASON="mounting a loop image needs root"
        return 1
    fi
    if ! command -v mkfs.ext4 >/dev/null; then
        PATTERN_SKIP_REASON="mkfs.ext4 is not installed (e2fsprogs)"
        return 1
    fi
    # Room for the copies and the margin the tool leaves the game.
    truncate -s 256M "$image"
    if ! mkfs.ext4 -q -I 128 -F "$image" >/dev/null 2>&1; then
        PATTERN_SKIP_REASON="mkfs.ext4 failed"
        return 1
    fi
    if ! mount -o loop "$image" "$folder" 2>/dev/null; then
        PATTERN_SKIP_REASON="mounting a loop image is not allowed here"
        return 1
    fi
    chmod 755 "$folder"
    rmdir "$folder/lost+found"
}

# pattern_times_whole FILE: true when FILE's last-write time has no fraction
# of a second, as the file system of whole_seconds must keep it.
pattern_times_whole() { [ "$(stat -c %y "$1" | sed 's/.*\.\([0-9]*\).*/\1/')" = 000000000 ]; }

# pattern_within PATTERN: the checker's option that bounds a backup's latency
# for the pattern, if any.
pattern_within() {
    case $1 in
    real*) echo "--within $PATTERN_REAL_WITHIN_MS" ;;
    rotation_*) echo "--within $PATTERN_REAL_WITHIN_MS --one-line-each" ;;
    esac
}

pattern_rng=1
pattern_seed() {
    local seed=${QW_PATTERN_SEED:-}
    if [ -z "$seed" ]; then
        seed=$(printf '%s' "$1" | cksum | cut -d ' ' -f 1)
    fi
    pattern_rng=$((seed % 2147483648))
}
# pattern_random N: a number from 0 to N-1 in PATTERN_VALUE.
pattern_random() {
    pattern_rng=$(((pattern_rng * 1103515245 + 12345) % 2147483648))
    PATTERN_VALUE=$(((pattern_rng >> 8) % $1))
}

pattern_now_ms() { echo $(($(date +%s%N) / 1000000)); }

pattern_sleep_until() {
    local left=$(($1 - $(pattern_now_ms)))
    if [ "$left" -gt 0 ]; then
        sleep "$((left / 1000)).$(printf %03d $((left % 1000)))"
    fi
}

# pattern_plan PATTERN INDEX: sets PLAN_COMMAND, the save command, PLAN_GAP_MS,
# how long after the end of the save before it this one starts, PLAN_SAVES,
# how many saves the command makes, and PLAN_AFTER_CHANGE_MS, when set: the
# save instead starts that long after the tool's next "Change detected" line,
# or, with PLAN_AFTER_STAGING_MS too, that long after the tool is seen copying
# BALDUR.SAV into its staging folder.
pattern_plan() {
    local pattern=$1 index=$2
    PLAN_SAVES=1
    PLAN_AFTER_CHANGE_MS=""
    PLAN_AFTER_STAGING_MS=""
    pattern_random 1001
    PLAN_GAP_MS=$((2500 + PATTERN_VALUE))
    case $pattern in
    single) PLAN_COMMAND="save bytes=20000" ;;
    emptied)
        pattern_random 301
        PLAN_COMMAND="save empty=1 absent=$((100 + PATTERN_VALUE)) order=sav-first"
        ;;
    pieces)
        pattern_random 551
        PLAN_COMMAND="save pieces=6 span=400 at=$PATTERN_VALUE"
        ;;
    paused_pieces)
        pattern_random 51
        PLAN_COMMAND="save pieces=4 span=900 at=$PATTERN_VALUE"
        ;;
    gam_first)
        pattern_random 501
        PLAN_COMMAND="save order=gam-first pause=$((100 + PATTERN_VALUE))"
        ;;
    sav_pause_gam)
        pattern_random 601
        PLAN_COMMAND="save order=sav-first pause=$((300 + PATTERN_VALUE))"
        ;;
    held)
        pattern_random 201
        PLAN_COMMAND="save hold=1 pieces=4 span=$((100 + PATTERN_VALUE))"
        ;;
    renamed) PLAN_COMMAND="save rename=1" ;;
    close_pair)
        PLAN_COMMAND="save bytes=20000"
        if [ $((index % 2)) = 0 ]; then
            pattern_random 551
            PLAN_GAP_MS=$((150 + PATTERN_VALUE))
        fi
        ;;
    mixed)
        local pieces span order pause=0 extra=""
        pattern_random 8
        pieces=$((PATTERN_VALUE + 1))
        # One piece: how long the handle stays open after it; more: under
        # 100 ms between two pieces.
        if [ "$pieces" = 1 ]; then
            pattern_random 801
            span=$PATTERN_VALUE
        else
            pattern_random 91
            span=$((PATTERN_VALUE * (pieces - 1)))
        fi
        pattern_random 2
        order=$([ "$PATTERN_VALUE" = 0 ] && echo gam-first || echo sav-first)
        pattern_random 2
        if [ "$PATTERN_VALUE" = 1 ]; then
            pattern_random 701
            pause=$PATTERN_VALUE
        fi
        pattern_random 5
        [ "$PATTERN_VALUE" = 0 ] && extra=" empty=1 absent=150"
        PLAN_COMMAND="save pieces=$pieces span=$span order=$order pause=$pause$extra"
        pattern_random 6
        if [ "$index" -gt 1 ] && [ "$PATTERN_VALUE" = 0 ]; then
            pattern_random 551
            PLAN_GAP_MS=$((150 + PATTERN_VALUE))
        fi
        ;;
    contended)
        pattern_random 3
        case $PATTERN_VALUE in
        0) PLAN_COMMAND="save bytes=33554432 rename=1 repeat=6" ;;
        1) PLAN_COMMAND="save bytes=33554432 empty=1 repeat=6" ;;
        *) PLAN_COMMAND="save bytes=33554432 repeat=6" ;;
        esac
        PLAN_SAVES=6
        ;;
    gap_1500 | gap_2500)
        local order=gam-first
        [ $((index % 2)) = 0 ] && order=sav-first
        PLAN_COMMAND="save order=$order pause=${pattern#gap_}"
        ;;
    pieces_8s) PLAN_COMMAND="save pieces=41 span=8000" ;;
    pieces_15s) PLAN_COMMAND="save pieces=76 span=15000" ;;
    keeptime)
        pattern_random 701
        PLAN_COMMAND="save inplace=1 keeptime=1 pieces=5 span=$((800 + PATTERN_VALUE))"
        ;;
    format) PLAN_COMMAND="save $PATTERN_FORMAT" ;;
    format_entry_*) PLAN_COMMAND="save $PATTERN_FORMAT entrypause=${pattern#format_entry_}" ;;
    format_gam_pause)
        pattern_random 2401
        PLAN_COMMAND="save $PATTERN_FORMAT gampause=$((600 + PATTERN_VALUE))"
        ;;
    format_same_size)
        local pauses=(700 1500 3000)
        PLAN_COMMAND="save $PATTERN_FORMAT inplace=1 savsize=1200000 entrypause=${pauses[index % 3]}"
        ;;
    format_keeptime)
        PLAN_COMMAND="save $PATTERN_FORMAT inplace=1 savsize=1200000 keeptime=1 entrypause=1500"
        ;;
    format_between)
        pattern_random 2401
        PLAN_COMMAND="save $PATTERN_FORMAT betweenpause=$((600 + PATTERN_VALUE))"
        ;;
    real)
        local order=gam-first
        [ $((index % 2)) = 0 ] && order=sav-first
        PLAN_COMMAND="save real=1 order=$order"
        ;;
    real_between_*) PLAN_COMMAND="save real=1 order=gam-first betweenpause=${pattern#real_between_}" ;;
    real_v21_gam_pause)
        pattern_random 2401
        PLAN_COMMAND="save real=1 v21=1 order=sav-first gampause=$((600 + PATTERN_VALUE))"
        ;;
    stall_gam)
        pattern_random 901
        PLAN_COMMAND="save $PATTERN_FORMAT stall=$((600 + PATTERN_VALUE))"
        ;;
    stall_sav)
        pattern_random 501
        PLAN_COMMAND="save $PATTERN_FORMAT stall=$((3500 + PATTERN_VALUE)) stallfile=sav"
        ;;
    emptied_gap_*)
        local order=gam-first
        [ $((index % 2)) = 0 ] && order=sav-first
        PLAN_COMMAND="save empty=1 absent=${pattern#emptied_gap_} order=$order"
        ;;
    inplace_gam_*)
        PLAN_COMMAND="save $PATTERN_FORMAT inplace=1 savsize=1200000 gampause=${pattern#inplace_gam_}"
        ;;
    whole_seconds) PLAN_COMMAND="save inplace=1 pieces=4 gampieces=4 span=900" ;;
    rotation_inplace) PLAN_COMMAND="save real=1 slots=4" ;;
    rotation_cleared) PLAN_COMMAND="save real=1 slots=4 clear=1" ;;
    emptied_during_copy)
        if [ $((index % 2)) = 1 ]; then
            PLAN_COMMAND="save bytes=67108864"
        else
            PLAN_COMMAND="save bytes=67108864 empty=1 order=sav-first"
            PLAN_AFTER_CHANGE_MS=$((450 + (index / 2 % 7) * 50))
            # Every other trial is timed by the copy itself, once it shows.
            PLAN_AFTER_STAGING_MS=""
            if [ $((index % 4)) = 0 ]; then PLAN_AFTER_STAGING_MS=$((index / 4 % 3 * 20)); fi
        fi
        ;;
    esac
}

# pattern_watch_changes FILE: appends "MS COUNT" to FILE each time the count
# of the tool's change lines grows, looking every 10 ms, until killed or the
# test's shell is gone.
pattern_watch_changes() {
    local seen=0 now
    while kill -0 $$ 2>/dev/null; do
        now=$(pattern_changes)
        if [ "${now:-0}" -gt "$seen" ]; then
            echo "$(pattern_now_ms) $now" >>"$1"
            seen=$now
        fi
        sleep 0.01
    done
}

# pattern_after_change FILE CHANGES MS [STAGED_MS]: waits (up to 15 s) for
# the watcher's FILE to record more change lines than CHANGES. With STAGED_MS,
# it then waits (up to 2 s) for the tool to be copying BALDUR.SAV into its
# staging folder and returns STAGED_MS after it saw that; otherwise, or when
# no staging copy shows, it returns MS past the time the change line came.
pattern_after_change() {
    local deadline=$((SECONDS + 15)) seen="" until
    while [ -z "$seen" ] && [ $SECONDS -lt $deadline ]; do
        seen=$(awk -v n="$2" '$2 > n { print $1; exit }' "$1" 2>/dev/null)
        [ -n "$seen" ] || sleep 0.01
    done
    if [ -z "$seen" ]; then
        echo "-- no change line seen; the save starts anyway"
        return
    fi
    if [ -n "${4:-}" ]; then
        until=$((seen + 2000))
        while [ "$(pattern_now_ms)" -lt "$until" ]; do
            if pattern_staging_copy; then
                echo "-- the tool is copying into its staging folder"
                pattern_sleep_until $(($(pattern_now_ms) + $4))
                return
            fi
            sleep 0.005
        done
        echo "-- no staging copy seen within 2 s of the change line"
        return
    fi
    pattern_sleep_until $((seen + $3))
}

# pattern_saves PATTERN: plays the run's saves; the last one then stands
# still for 3 s, time for the tool to see and copy it.
pattern_saves() {
    local pattern=$1 count=${QW_PATTERN_SAVES:-3} index last_end
    [[ $count =~ ^[0-9]+$ ]] && [ "$count" -ge 1 ] || {
        echo "QW_PATTERN_SAVES must be a positive whole number" >&2
        return 1
    }
    if [ "$pattern" = close_pair ] && [ "$count" -lt 4 ]; then count=4; fi
    if [ "$pattern" = contended ] && [ "$count" -lt 12 ]; then count=12; fi
    if [ "$pattern" = emptied_during_copy ] && [ "$count" -lt 4 ]; then count=4; fi
    case $pattern in rotation_*) [ "$count" -ge 8 ] || count=8 ;; esac
    pattern_seed "$pattern"
    last_end=$(pattern_now_ms)
    local changes watcher="" seen_file=${TMPDIR:-/tmp}/pattern-changes.$$
    if [ "$pattern" = emptied_during_copy ]; then
        : >"$seen_file"
        pattern_watch_changes "$seen_file" &
        watcher=$!
    fi
    for ((index = 1; index <= count; index += PLAN_SAVES)); do
        pattern_plan "$pattern" "$index"
        if [ -n "$PLAN_AFTER_CHANGE_MS" ]; then
            if [ -n "$PLAN_AFTER_STAGING_MS" ]; then
                echo "-- save $index: $PLAN_COMMAND (${PLAN_AFTER_STAGING_MS} ms after the tool's staging copy shows)"
            else
                echo "-- save $index: $PLAN_COMMAND (${PLAN_AFTER_CHANGE_MS} ms after the tool's change line)"
            fi
            pattern_after_change "$seen_file" "$changes" "$PLAN_AFTER_CHANGE_MS" \
                "$PLAN_AFTER_STAGING_MS"
        else
            pattern_sleep_until $((last_end + PLAN_GAP_MS))
            echo "-- save $index: $PLAN_COMMAND (after ${PLAN_GAP_MS} ms)"
        fi
        changes=$(pattern_changes)
        pattern_send "$PLAN_COMMAND"
        last_end=$(pattern_now_ms)
    done
    if [ -n "$watcher" ]; then
        kill "$watcher" 2>/dev/null || true
        wait "$watcher" 2>/dev/null || true
        rm -f "$seen_file"
    fi
    pattern_sleep_until $((last_end + 3000))
}
