#!/usr/bin/env bash
# Writes the texts of the release zip into a folder:
#   README.txt   the README's opening paragraph and its part for players, as
#                plain ASCII text with CR LF line ends, for Notepad
#   LICENSE.txt  LICENSE with CR LF line ends
# Usage: bash scripts/release_texts.sh OUTPUT_FOLDER VERSION
# The release build runs it (src/resources), and the release check runs it
# again to see that the zip's texts are those of the current README.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
out=${1:?usage: release_texts.sh OUTPUT_FOLDER VERSION}
version=${2:?usage: release_texts.sh OUTPUT_FOLDER VERSION}
mkdir -p "$out"

to_crlf() { sed 's/\r$//; s/$/\r/'; }

# Markdown to plain text, for the parts taken: headings underlined, inline
# marks dropped, links as their text, pictures left out, paragraphs and list
# items wrapped at 76 columns, table rows as a term with its meaning indented
# below, code blocks as they are.
player_text() {
    awk -v version="$version" '
    function flush_paragraph() {
        if (paragraph != "") { wrap(paragraph, prefix_first, prefix_rest); print "" }
        paragraph = ""
    }
    function wrap(text, first, rest,    words, n, i, line, lead) {
        n = split(text, words, / +/)
        line = ""; lead = first
        for (i = 1; i <= n; i++) {
            if (words[i] == "") continue
            if (line != "" && length(lead line " " words[i]) > 76) {
                print lead line; line = ""; lead = rest
            }
            line = (line == "") ? words[i] : line " " words[i]
        }
        if (line != "") print lead line
    }
    function inline(s) {
        gsub(/!\[[^]]*\]\([^)]*\)/, "", s)
        while (match(s, /\[[^]]*\]\([^)]*\)/)) {
            link = substr(s, RSTART + 1, RLENGTH - 2)
            sub(/\]\(.*/, "", link)
            s = substr(s, 1, RSTART - 1) link substr(s, RSTART + RLENGTH)
        }
        gsub(/`/, "", s); gsub(/\*\*/, "", s)
        gsub(/…/, "...", s); gsub(/—/, "--", s); gsub(/–/, "-", s)
        gsub(/’/, "'\''", s); gsub(/“/, "\"", s); gsub(/”/, "\"", s)
        return s
    }
    function underline(text, mark,    line) {
        line = text; gsub(/./, mark, line)
        print text; print line; print ""
    }
    # Which lines are taken: the opening paragraph (between the title and the
    # first section) and the section "For players", up to the next section.
    /^# / && !started { started = 1; underline("Quillward " version, "="); next }
    /^## / { flush_paragraph(); taking = ($0 == "## For players"); intro_done = 1; next }
    !started { next }
    intro_done && !taking { next }
    /^```/ { flush_paragraph(); in_code = !in_code; next }
    in_code { print "    " $0; next }
    /^    / && paragraph == "" { print; next }
    /^### / { flush_paragraph(); underline(inline(substr($0, 5)), "-"); next }
    /^!\[/ { flush_paragraph(); next }
    /^\|/ {
        flush_paragraph()
        if ($0 ~ /^\|[-| :]*\|$/) { next }   # the rule below the header
        if (!in_table) { in_table = 1; next } # the header itself
        n = split($0, cells, /\|/)
        term = inline(cells[2]); meaning = ""
        for (i = 3; i < n; i++) meaning = meaning (i > 3 ? "|" : "") cells[i]
        wrap(term, "  ", "  ")
        wrap(inline(meaning), "      ", "      ")
        next
    }
    in_table { in_table = 0; print "" }
    /^$/ { flush_paragraph(); print ""; next }
    /^(- |[0-9]+\. )/ {
        flush_paragraph()
        marker = $0; sub(/ .*/, "", marker)
        prefix_first = marker " "; prefix_rest = prefix_first; gsub(/./, " ", prefix_rest)
        paragraph = inline(substr($0, length(marker) + 2))
        next
    }
    {
        if (paragraph == "") { prefix_first = ""; prefix_rest = "" }
        line = $0; sub(/^ +/, "", line)
        paragraph = (paragraph == "") ? inline(line) : paragraph " " inline(line)
    }
    END { flush_paragraph(); if (in_table) print "" }
    ' "$source_dir/README.md" |
        # One empty line at most between blocks, none at the end.
        awk 'NF { if (blank && printed) print ""; blank = 0; printed = 1; print; next } { blank = 1 }'
}

player_text | to_crlf >"$out/README.txt"
to_crlf <"$source_dir/LICENSE" >"$out/LICENSE.txt"

# Plain ASCII, so that every viewer shows it alike.
if LC_ALL=C grep -n '[^[:print:][:space:]]' "$out/README.txt" >&2; then
    echo "release_texts: README.txt would hold the characters above, which are not ASCII;" \
        "give them a plain spelling in scripts/release_texts.sh" >&2
    exit 1
fi
