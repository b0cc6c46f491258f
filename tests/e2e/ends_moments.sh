# The moments of a backup as a test sees them from outside, and the trial
# figures, shared by tests/e2e/native/ends.sh and tests/e2e/wine/ends.sh.
# The sourcing script supplies:
#   moment_of BACKUPS_BEFORE   settling, copying-gam, copying, copied or
#                              published (see classify_moment)
#   wait_for_change            returns once "Change detected" is shown

# classify_moment STAGING BACKUPS_NOW BACKUPS_BEFORE SAV_BYTES: the moment,
# from the staging folder's path (empty when there is none) and the count of
# backups.
classify_moment() {
    local staging=$1 now=$2 before=$3 sav_bytes=$4
    if [ "$now" -gt "$before" ]; then
        echo published
    elif [ -z "$staging" ] || [ ! -d "$staging" ]; then
        echo settling
    elif [ ! -e "$staging/BALDUR.SAV" ]; then
        echo copying-gam
    elif [ "$(stat -c %s "$staging/BALDUR.SAV" 2>/dev/null || echo -1)" -lt "$sav_bytes" ]; then
        echo copying
    else
        echo copied
    fi
}

# at_moment MOMENT TRIAL BACKUPS_BEFORE SECONDS: returns at the moment asked
# for, later by a little in each trial; false when the snapshot went past it.
at_moment() {
    local moment=$1 trial=$2 before=$3 seen deadline=$((SECONDS + $4))
    wait_for_change
    if [ "$moment" = settling ]; then
        sleep "0.$((trial * 3 % 10))"
        return 0
    fi
    local skip=$(((trial - 1) % 3))
    while [ "$SECONDS" -le "$deadline" ]; do
        seen=$(moment_of "$before")
        case "$moment:$seen" in
            copying:copying | copied:copied)
                [ "$skip" -eq 0 ] && return 0
                skip=$((skip - 1))
                ;;
            publish:published) return 0 ;;
            copying:copied | copying:published | copied:published) return 1 ;;
        esac
    done
    fail "the snapshot did not reach the moment $moment"
}

# figures LINE: one line per trial, also kept in QW_ENDS_FIGURES.
figures() {
    echo "figures $*"
    [ -n "${QW_ENDS_FIGURES:-}" ] && echo "figures $*" >>"$QW_ENDS_FIGURES"
    return 0
}

# field NAME FILE: a figure of the checker's line.
field() { grep '^figures ' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
