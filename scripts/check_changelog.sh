#!/usr/bin/env bash
# Checks that CHANGELOG.md describes the version being packed: its newest
# section is "## [VERSION] - YYYY-MM-DD" with a real date and at least one
# entry, and no "## [Unreleased]" above it holds entries (they would be
# changes of the packed code that its version's section does not list).
# Prints why not and exits 1 otherwise. scripts/release.sh runs it before it
# packs, and the `release` tests run it on what was packed.
#
# Usage: bash scripts/check_changelog.sh VERSION [CHANGELOG]
set -euo pipefail
usage="usage: check_changelog.sh VERSION [CHANGELOG]"
version=${1:?$usage}
changelog=${2:-"$(cd "$(dirname "$0")/.." && pwd)/CHANGELOG.md"}
[ -f "$changelog" ] || {
    echo "$changelog is missing" >&2
    exit 1
}

# The sections as "LINE<tab>HEADING<tab>ENTRIES", in the file's order.
sections=$(awk '
    /^## / { if (heading != "") print line "\t" heading "\t" entries; heading = $0; line = NR; entries = 0; next }
    heading != "" && /^- / { entries++ }
    END { if (heading != "") print line "\t" heading "\t" entries }
' "$changelog")

newest=""
while IFS=$'\t' read -r line heading entries; do
    [ -n "$line" ] || continue
    if [ "$heading" = "## [Unreleased]" ]; then
        if [ "$entries" -gt 0 ]; then
            [ "$entries" = 1 ] && entries="1 entry" || entries="$entries entries"
            echo "$(basename "$changelog"):$line: $entries under [Unreleased], changes of the code" \
                "packed as $version: write them under the section of the version being packed" \
                "(raising project(quillward VERSION ...) in CMakeLists.txt when $version is out already)" >&2
            exit 1
        fi
        continue
    fi
    newest=$heading
    newest_line=$line
    newest_entries=$entries
    break
done <<<"$sections"

[ -n "$newest" ] || {
    echo "$(basename "$changelog") has no section '## [$version] - YYYY-MM-DD'" >&2
    exit 1
}
case "$newest" in
"## [$version] - "*) ;;
"## [$version]")
    echo "$(basename "$changelog"):$newest_line: the section of $version has no date: '## [$version] - YYYY-MM-DD'" >&2
    exit 1
    ;;
*)
    if grep -qF "## [$version]" "$changelog"; then
        echo "$(basename "$changelog"):$newest_line: the newest section is '$newest', not $version's:" \
            "the packed version is older than its changelog" >&2
    else
        echo "$(basename "$changelog") has no section '## [$version] - YYYY-MM-DD' (the newest is" \
            "'$newest'): write down what $version changes first" >&2
    fi
    exit 1
    ;;
esac
date=${newest#"## [$version] - "}
if ! [[ "$date" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || [ "$(date -u -d "$date" +%F 2>/dev/null)" != "$date" ]; then
    echo "$(basename "$changelog"):$newest_line: '$date' is no date of the form YYYY-MM-DD" >&2
    exit 1
fi
[ "$newest_entries" -gt 0 ] || {
    echo "$(basename "$changelog"):$newest_line: the section of $version lists no change" >&2
    exit 1
}
