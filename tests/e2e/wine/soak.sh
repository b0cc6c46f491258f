#!/usr/bin/env bash
# A long run of quillward.exe under Wine against the stand-in game: a save
# every two to six seconds (some of them a few MiB big) for ten real minutes,
# then the game quits. Every save must be reported once and give one folder
# holding exactly the files of that save, the tool's resident size must stay
# flat, and the run must end with code 0 and the exact expected output.
#
# Environment, besides lib.sh's:
#   QW_SOAK_SECONDS      how long the saves go on (default 600)
#   QW_SOAK_SEED         seed of the save times and sizes (default 1117)
#   QW_SOAK_GROWTH_KIB   resident growth, first sample to last, that counts as
#                        a leak (default 4096)
#   KEEP_WORK            keep the work folder (saves, copies, output) at the end
source "$(dirname "$0")/lib.sh"

SOAK_SECONDS=${QW_SOAK_SECONDS:-600}
SOAK_SEED=${QW_SOAK_SEED:-1117}
GROWTH_LIMIT_KIB=${QW_SOAK_GROWTH_KIB:-4096}
SAMPLE_EVERY=30

[[ $SOAK_SECONDS =~ ^[0-9]+$ ]] || fail "QW_SOAK_SECONDS must be a whole number of seconds"
[[ $SOAK_SEED =~ ^[0-9]+$ ]] || fail "QW_SOAK_SEED must be a whole number"

# A small linear congruential generator of its own, so that one seed gives the
# same saves whatever the shell's own generator is.
rng_state=$((SOAK_SEED % 2147483648))
next_random() {
    rng_state=$(((rng_state * 1103515245 + 12345) % 2147483648))
    RANDOM_VALUE=$((rng_state >> 8))
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# ---- the tool's memory -------------------------------------------------------

# The Linux process that runs quillward.exe: Wine turns the launched process
# into it; should a Wine version start it as a child instead, it is looked for
# among the launched process's descendants (never among other processes).
tool_process() {
    local pid=$TOOL_PID children
    while [ -n "$pid" ]; do
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qi 'quillward\.exe' && {
            echo "$pid"
            return 0
        }
        children=$(cat /proc/"$pid"/task/*/children 2>/dev/null | tr ' ' '\n' | grep . | head -n 1)
        pid=$children
    done
    return 1
}

# Appends "SECONDS RESIDENT_KIB ANONYMOUS_KIB" to $WORK/memory.
sample_memory() {
    local pid rss anon
    pid=$(tool_process) || fail "no process runs quillward.exe (launched as $TOOL_PID)"
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    anon=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
    [ -n "$rss" ] || fail "cannot read the resident size of process $pid"
    echo "$(($(now_ms) / 1000 - RUN_START_S)) $rss ${anon:-0}" >>"$WORK/memory"
    LAST_SAMPLE_MS=$(now_ms)
}

# ---- the run -----------------------------------------------------------------

# Waits until the clock reads $1 (milliseconds), sampling memory on the way.
sleep_until_ms() {
    local until=$1 left
    while :; do
        [ $(($(now_ms) - LAST_SAMPLE_MS)) -ge $((SAMPLE_EVERY * 1000)) ] && sample_memory
        left=$((until - $(now_ms)))
        [ $left -gt 0 ] || return 0
        [ $left -gt 1000 ] && left=1000
        sleep "$((left / 1000)).$(printf %03d $((left % 1000)))"
    done
}

# One save: mostly the stand-in's usual size, now and then 1 to 5 MiB with an
# odd tail, so that copies of several chunks and a short last one are made.
save_command() {
    next_random
    if [ $((RANDOM_VALUE % 7)) = 0 ]; then
        next_random
        echo "save $((1048576 + RANDOM_VALUE % (4 * 1048576) + 1))"
    else
        echo save
    fi
}

soak() {
    make_save_files
    start_game
    RUN_START_S=$(date +%s)
    start_tool
    wait_until_monitoring
    sample_memory

    local saves=1 big=0 started ended command longest_ms=0
    first_save 1
    wait_backups 1
    echo "1 save $(backup_folders | tail -n 1)" >>"$WORK/saves"
    local monitoring_since=$SECONDS
    local last_end
    last_end=$(now_ms)

    while [ $((SECONDS - monitoring_since)) -lt "$SOAK_SECONDS" ]; do
        next_random
        sleep_until_ms $((last_end + 2000 + RANDOM_VALUE % 4001))
        command=$(save_command)
        [ "$command" = save ] || big=$((big + 1))
        next_second
        saves=$((saves + 1))
        started=$(now_ms)
        game $command
        ended=$(now_ms)
        last_end=$ended
        [ $((ended - started)) -gt $longest_ms ] && longest_ms=$((ended - started))
        remember_save $saves
        wait_backups $saves
        echo "$saves $command $(backup_folders | tail -n 1)" >>"$WORK/saves"
        local changes
        changes=$(count_in_file "$WORK/out.bin" Change)
        [ "$changes" = "$saves" ] || fail "after save $saves the tool reported $changes changes"
    done

    sample_memory
    quit_game
    wait_tool
    local wall=$(($(date +%s) - RUN_START_S))

    # Every save once: as many reports and folders as saves, each folder made
    # after its save and holding that save's files exactly.
    local changes folders
    changes=$(count_in_file "$WORK/out.bin" Change)
    folders=$(backup_count)
    [ "$changes" = "$saves" ] || fail "$saves saves, $changes changes reported"
    [ "$folders" = "$saves" ] || fail "$saves saves, $folders backup folders"
    local n=1 folder differing=0
    for folder in $(backup_folders); do
        if ! same_files "$SAVE/$folder" "$WORK/expected/$n"; then
            differing=$((differing + 1))
            echo "save $n ($(grep "^$n " "$WORK/saves")): $folder differs:" >&2
            # A change seen while the stand-in was still writing BALDUR.SAV
            # gives a partial copy, or none while the writer holds the file.
            [ -f "$SAVE/$folder/BALDUR.SAV" ] || echo "  BALDUR.SAV was not copied" >&2
            ls -l "$SAVE/$folder" "$WORK/expected/$n" >&2
        fi
        n=$((n + 1))
    done
    [ $differing = 0 ] || fail "$differing of $folders backup folders differ from their saves"

    expect_rc 0
    local expected="$TITLE_LINE$MSG_SAVES$MSG_GAME" i
    for ((i = 0; i < saves; i++)); do expected+=$MSG_CHANGE; done
    expect_output "$expected$MSG_CLOSED"
    expect_no_stderr

    # Resident size, first sample to last.
    local first last max samples anon_first anon_last anon_max
    read -r first anon_first < <(awk 'NR == 1 {print $2, $3}' "$WORK/memory")
    read -r last anon_last < <(awk 'END {print $2, $3}' "$WORK/memory")
    max=$(awk '$2 > m {m = $2} END {print m}' "$WORK/memory")
    anon_max=$(awk '$3 > m {m = $3} END {print m}' "$WORK/memory")
    samples=$(wc -l <"$WORK/memory")
    note "memory samples (seconds, resident KiB, anonymous KiB):"
    sed 's/^/     /' "$WORK/memory"
    note "soak: ${SOAK_SECONDS} s of saves (seed $SOAK_SEED), wall time ${wall} s"
    note "soak: $saves saves ($big of 1-5 MiB), $changes changes reported, $folders folders, all identical"
    note "soak: longest save by the stand-in ${longest_ms} ms"
    note "soak: resident KiB first $first, last $last, max $max ($samples samples)"
    note "soak: anonymous KiB first $anon_first, last $anon_last, max $anon_max"
    note "soak: exit code $TOOL_RC"
    [ $((last - first)) -le "$GROWTH_LIMIT_KIB" ] ||
        fail "resident size grew from $first KiB to $last KiB (limit $GROWTH_LIMIT_KIB KiB)"
}

begin_test soak
soak
