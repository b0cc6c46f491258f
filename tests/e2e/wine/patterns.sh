#!/usr/bin/env bash
# quillward.exe under Wine against the stand-in game saving the way real games
# do (tests/e2e/save_patterns.sh): in pieces, in either order, held without
# sharing, through a rename, after emptying the slot, twice within a second.
# The checker then holds the backup folders against the stand-in's manifest:
# every save that stood still has a folder holding exactly its two files, no
# folder holds a torn file or pairs two saves' files, no temporary, staging or
# empty folder is left, none of the stand-in's opens, writes, replaces or
# deletes failed, and the stand-in found its live files as it wrote them
# after every save.
# Usage: patterns.sh PATTERN
#
# Environment, besides lib.sh's and save_patterns.sh's:
#   QW_CHECKER          the save_checker program (a native build's)
#   QW_PATTERN_FIGURES  a file the figures and latency lines are appended to,
#                       when set
#   QW_PATTERN_REPORT   when 1, print the figures without judging them
#   QW_PATTERN_LIMIT    when 1, the same, for a row that meets what the tool
#                       cannot tell under Wine (a game still writing in place,
#                       docs/reliability.md): its figures are recorded, and
#                       the run says so
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../save_patterns.sh"

: "${QW_CHECKER:?QW_CHECKER must name the save_checker program}"
[ -x "$QW_CHECKER" ] || fail "$QW_CHECKER is missing: build the native preset first"

pattern=${1:-}
pattern_known "$pattern" || fail "unknown pattern '$pattern' (known: $PATTERNS)"

answered_after() {
    tail -n +"$(($1 + 1))" "$WORK/game.out" | grep -qxF -e "ok $2" -e "error $2"
}

# The condition is evaluated inside wait_for, so it names globals.
pattern_send() {
    sent_command=$1
    lines_before=$(wc -l <"$WORK/game.out")
    echo "$sent_command" >&7
    wait_for 30 "the answer to '$1'" 'answered_after "$lines_before" "$sent_command"'
}

pattern_changes() { count_in_file "$WORK/out.bin" "Change detected"; }
pattern_staging_copy() { compgen -G "$SAVE/.quillward-staging-*/BALDUR.SAV" >/dev/null; }

begin_test "pattern_$pattern"
if pattern_whole_seconds "$pattern"; then
    pattern_mount_whole_seconds "$SAVE" "$WORK/ext4.img" ||
        { echo "SKIPPED: $PATTERN_SKIP_REASON"; exit $SKIP; }
    CLEANUP_EXTRA="umount $(printf %q "$SAVE") || umount -l $(printf %q "$SAVE")"
fi
# The stand-in is a Windows program: it finds the manifest through Wine's
# drive Z:, which is the Linux root.
start_game --manifest "Z:${WORK//\//\\}\\manifest"
pattern_send "$(pattern_first_save "$pattern")"  # the save the player starts from
if pattern_whole_seconds "$pattern"; then
    pattern_times_whole "$SAVE/BALDUR.SAV" || fail "the file system keeps finer times than whole seconds"
fi
start_tool
wait_until_monitoring
sleep 0.5
pattern_saves "$pattern"
pattern_send quit
exec 7>&-
wait "$STANDIN_PID" 2>/dev/null
STANDIN_PID=""
# No copy is made after this line: the closing pause is not waited out.
wait_until 15 "the tool to see the game close" file_contains "$WORK/out.bin" "Game closed"
case $pattern in
rotation_*)
    # The rotation's rows let the tool end by itself, and want its 0.
    wait_tool 10
    TOOL_PID=""
    [ "$TOOL_RC" = 0 ] || fail "the tool ended with $TOOL_RC after the game closed"
    ;;
*)
    kill "$TOOL_PID" 2>/dev/null
    wait "$TOOL_PID" 2>/dev/null
    TOOL_PID=""
    ;;
esac

judge="--require $(pattern_within "$pattern")"
[ "${QW_PATTERN_REPORT:-0}" = 1 ] && judge=
[ "${QW_PATTERN_LIMIT:-0}" = 1 ] && judge=
# Under Wine the tool reads a save without sharing its deletion for that
# moment, so a game emptying its slot then may be refused: counted, reported,
# and no failure here; a live file lost still is one.
[ "$pattern" = emptied_during_copy ] && judge="$judge --tolerate-refusals"
"$QW_CHECKER" --manifest "$WORK/manifest" --saves "$SAVE" --first "$(pattern_first_judged "$pattern")" --label "wine $pattern" \
    --changes "$(pattern_changes)" $judge >"$WORK/figures"
checked=$?
cat "$WORK/figures"
[ -n "${QW_PATTERN_FIGURES:-}" ] && grep -E '^(figures|latency) ' "$WORK/figures" >>"$QW_PATTERN_FIGURES"
note "the tool reported $(pattern_changes) changes"
[ "${QW_PATTERN_LIMIT:-0}" = 1 ] &&
    note "figures recorded, not judged: under Wine the tool cannot tell the game still writes its save"
[ "$checked" = 0 ] || fail "the backups do not keep the promise (figures above)"
