#!/usr/bin/env bash
# The native binary under Xvfb against the X11 stand-in saving the way real
# games do (tests/e2e/save_patterns.sh), judged by the checker against the
# stand-in's manifest: every save that stood still has a folder holding
# exactly its two files, no folder holds a torn file or pairs two saves'
# files, no temporary, staging or empty folder is left, none of the
# stand-in's steps failed, and the stand-in found its live files as it wrote
# them after every save.
# Usage: patterns.sh PATTERN
#
# Environment, besides lib.sh's and save_patterns.sh's:
#   CHECKER             the save_checker program
#   QW_PATTERN_FIGURES  a file the figures and latency lines are appended to,
#                       when set
#   QW_PATTERN_REPORT   when 1, print the figures without judging them
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../save_patterns.sh"

: "${CHECKER:?CHECKER must name the save_checker program}"
pattern=${1:-}
pattern_known "$pattern" || fail "unknown pattern '$pattern' (known: $PATTERNS)"

answered_after() {
    tail -n +"$(($1 + 1))" "$game_out" | grep -qxF -e "ok $2" -e "failed $2"
}

pattern_send() {
    local before
    before=$(wc -l <"$game_out")
    echo "$1" >&8
    wait_until 30 answered_after "$before" "$1" || fail "the stand-in game did not answer '$1'"
}

pattern_changes() { count_lines "$WORK/out" "Change detected"; }
pattern_staging_copy() { compgen -G "$SAVE/.quillward-staging-*/BALDUR.SAV" >/dev/null; }

e2e_init
if pattern_whole_seconds "$pattern"; then
    pattern_mount_whole_seconds "$SAVE" "$WORK/ext4.img" || skip "$PATTERN_SKIP_REASON"
    e2e_mounts+=("$SAVE")
fi
start_xvfb
start_game "$SAVE" --manifest "$WORK/manifest"
pattern_send "$(pattern_first_save "$pattern")"  # the save the player starts from
if pattern_whole_seconds "$pattern"; then
    pattern_times_whole "$SAVE/BALDUR.SAV" || fail "the file system keeps finer times than whole seconds"
fi
start_tool "$WORK/out"
wait_until 10 contains "$WORK/out" "Game found" || fail "the game was not found"
sleep 0.5
pattern_saves "$pattern"
pattern_send quit
# No copy is made after this line: the closing pause is not waited out.
wait_until 15 contains "$WORK/out" "Game closed" || fail "the tool did not see the game close"
case $pattern in
rotation_*)
    # The rotation's rows let the tool end by itself, and want its 0.
    wait_tool 10
    [ "$tool_status" = 0 ] || fail "the tool ended with $tool_status after the game closed"
    ;;
*)
    kill "$tool_pid" 2>/dev/null || true
    wait_tool 5
    ;;
esac

judge="--require $(pattern_within "$pattern")"
[ "${QW_PATTERN_REPORT:-0}" = 1 ] && judge=
checked=0
"$CHECKER" --manifest "$WORK/manifest" --saves "$SAVE" --first "$(pattern_first_judged "$pattern")" --label "native $pattern" \
    --changes "$(pattern_changes)" $judge >"$WORK/figures" || checked=$?
cat "$WORK/figures"
if [ -n "${QW_PATTERN_FIGURES:-}" ]; then
    grep -E '^(figures|latency) ' "$WORK/figures" >>"$QW_PATTERN_FIGURES"
fi
echo "-- the tool reported $(pattern_changes) changes"
[ "$checked" = 0 ] || fail "the backups do not keep the promise (figures above)"
echo "PASSED: $1"
