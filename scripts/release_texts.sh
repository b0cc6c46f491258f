#!/usr/bin/env bash
# Writes the texts of the downloads into a folder.
#
# Usage: bash scripts/release_texts.sh OUTPUT_FOLDER VERSION windows|linux
#
#   windows   the zip's texts, CR LF line ends for Notepad:
#               README.txt    docs/windows.md, then docs/faq.md
#               LICENSE.txt   LICENSE
#   linux     the tarball's and the Debian package's texts, LF line ends:
#               README.txt    docs/linux.md, then docs/faq.md, without the
#                             guide's section on the Debian package (the tarball's)
#               README        the same without its section on the tarball
#                             (the package's /usr/share/doc/quillward/README)
#               copyright     the package's copyright: LICENSE with a heading
#               changelog.gz  CHANGELOG.md's released versions in the form
#                             dpkg reads, compressed
#               quillward.1.gz  the manual page docs/quillward.1, compressed
#               quillward-launch.1.gz  the launch wrapper's, docs/quillward-launch.1
#
# Every read-me is plain ASCII text made from Markdown. The release build runs
# this (cmake/release.cmake), and the release check runs it again to see that
# the downloads' texts are those of the current sources.
set -euo pipefail
# The same bytes whatever the builder's locale: awk counts and matches bytes.
export LC_ALL=C
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
usage="usage: release_texts.sh OUTPUT_FOLDER VERSION windows|linux"
out=${1:?$usage}
version=${2:?$usage}
system=${3:?$usage}
mkdir -p "$out"

to_crlf() { sed 's/\r$//; s/$/\r/'; }

# The same address as the package's control file (cmake/release.cmake).
maintainer="The Quillward developers <quillward@example.org>"

# Markdown inline marks to plain text: pictures left out, links as their
# text, code and bold marks dropped, typographic characters spelt in ASCII.
inline_awk='
    function inline(s,    link, code, done) {
        gsub(/!\[[^]]*\]\([^)]*\)/, "", s)
        while (match(s, /\[[^]]*\]\([^)]*\)/)) {
            link = substr(s, RSTART + 1, RLENGTH - 2)
            sub(/\]\(.*/, "", link)
            s = substr(s, 1, RSTART - 1) link substr(s, RSTART + RLENGTH)
        }
        # Code spans, from the left: one with a space in it (a line the
        # tool prints, a command) in double quotes, so that it reads apart
        # from the text; any other without its marks.
        done = ""
        while (match(s, /`[^`]*`/)) {
            code = substr(s, RSTART + 1, RLENGTH - 2)
            if (index(code, " ")) code = "\"" code "\""
            done = done substr(s, 1, RSTART - 1) code
            s = substr(s, RSTART + RLENGTH)
        }
        s = done s
        gsub(/\*\*/, "", s)
        gsub(/…/, "...", s); gsub(/—/, "--", s); gsub(/–/, "-", s)
        gsub(/’/, "'\''", s); gsub(/“/, "\"", s); gsub(/”/, "\"", s)
        return s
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
'

# player_text MARKDOWN_FILE [SKIPPED_SECTION [TITLE]]: the file as plain
# text, without its subsection ("### ") SKIPPED_SECTION: its title ("# ") as
# TITLE, or as itself, underlined with "=", sections ("## ") with "-" and
# subsections with "~", paragraphs and list items wrapped at 76 columns (a
# list item's indented paragraphs under its text), table rows as a term with
# its meaning indented below, code blocks and indented lines as they are.
player_text() {
    awk -v skipped="${2:-}" -v title="${3:-}" "$inline_awk"'
    function flush_paragraph() {
        if (paragraph != "") { wrap(paragraph, prefix_first, prefix_rest); print "" }
        paragraph = ""
    }
    function underline(text, mark,    line) {
        line = text; gsub(/./, mark, line)
        print text; print line; print ""
    }
    /^# / {
        flush_paragraph(); skipping = 0; in_list = 0
        underline(title != "" ? title : inline(substr($0, 3)), "=")
        next
    }
    /^## / { flush_paragraph(); skipping = 0; in_list = 0; underline(inline(substr($0, 4)), "-"); next }
    /^### / { skipping = (skipped != "" && substr($0, 5) == skipped) }
    skipping { next }
    /^```/ { flush_paragraph(); in_code = !in_code; next }
    in_code { print "    " $0; next }
    /^    / && paragraph == "" { print; next }
    /^### / { flush_paragraph(); in_list = 0; underline(inline(substr($0, 5)), "~"); next }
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
        in_list = 1
        paragraph = inline(substr($0, length(marker) + 2))
        next
    }
    {
        if (paragraph == "") {
            # An indented paragraph goes on the list item above it.
            if (in_list && $0 ~ /^ /) { prefix_first = prefix_rest }
            else { in_list = 0; prefix_first = ""; prefix_rest = "" }
        }
        line = $0; sub(/^ +/, "", line)
        paragraph = (paragraph == "") ? inline(line) : paragraph " " inline(line)
    }
    END { flush_paragraph(); if (in_table) print "" }
    ' "$1"
}

# guide_text GUIDE [SKIPPED_SECTION]: a download's read-me: the players'
# guide GUIDE under the heading "Quillward <version>", without its
# subsection SKIPPED_SECTION, then the questions and answers of
# docs/faq.md; one empty line at most between blocks, none at the end, and
# the download's own version in place of the placeholder "<version>".
guide_text() {
    {
        player_text "$1" "${2:-}" "Quillward $version"
        echo
        player_text "$source_dir/docs/faq.md"
    } |
        awk 'NF { if (blank && printed) print ""; blank = 0; printed = 1; print; next } { blank = 1 }' |
        sed "s/<version>/$version/g"
}

# debian_changelog: each released version of CHANGELOG.md (a section
# "## [x.y.z] - YYYY-MM-DD"), newest first as there, as an entry of a Debian
# changelog: its items as "*" items under their kind ("Added:"), but for the
# kind "Development", which only the project's developers meet.
debian_changelog() {
    awk -v maintainer="$maintainer" "$inline_awk"'
    function flush_item() {
        if (item != "") wrap(inline(item), "  * ", "    ")
        item = ""
    }
    function close_entry(    command, stamp) {
        flush_item()
        if (entry_date == "") return
        command = "date -u -R -d " entry_date
        command | getline stamp
        close(command)
        print ""; print " -- " maintainer "  " stamp; print ""
        entry_date = ""
    }
    /^## \[[0-9]/ {
        close_entry()
        entry_version = $2; gsub(/[][]/, "", entry_version)
        entry_date = $4
        print "quillward (" entry_version ") unstable; urgency=medium"
        print ""
        kinds = 0; skipping = 0
        next
    }
    /^## / { close_entry(); next }
    entry_date == "" { next }
    /^### / {
        flush_item()
        skipping = (substr($0, 5) == "Development")
        if (skipping) next
        if (kinds++) print ""
        print "  " substr($0, 5) ":"
        next
    }
    skipping { next }
    /^- / { flush_item(); item = substr($0, 3); next }
    /^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
    /^$/ { flush_item(); next }
    END { close_entry() }
    ' "$source_dir/CHANGELOG.md" | sed '$d'
}

debian_copyright() {
    echo "Quillward"
    echo
    echo "Quillward is free software under the MIT licence (called Expat in Debian):"
    echo
    cat "$source_dir/LICENSE"
}

# ascii FILE...: plain ASCII, so that every viewer shows it alike.
ascii() {
    if LC_ALL=C grep -n '[^[:print:][:space:]]' "$@" >&2; then
        echo "release_texts: the texts would hold the characters above, which are not ASCII;" \
            "give them a plain spelling in scripts/release_texts.sh" >&2
        exit 1
    fi
}

case "$system" in
windows)
    guide_text "$source_dir/docs/windows.md" | to_crlf >"$out/README.txt"
    to_crlf <"$source_dir/LICENSE" >"$out/LICENSE.txt"
    ascii "$out/README.txt"
    ;;
linux)
    guide_text "$source_dir/docs/linux.md" "From the Debian package" >"$out/README.txt"
    guide_text "$source_dir/docs/linux.md" "From the tarball" >"$out/README"
    debian_copyright >"$out/copyright"
    debian_changelog >"$out/changelog"
    ascii "$out/README.txt" "$out/README" "$out/copyright" "$out/changelog"
    gzip -9nf "$out/changelog"
    # The page's footer names the version.
    for page in quillward quillward-launch; do
        sed '1s/ "Quillward" / "Quillward '"$version"'" /' "$source_dir/docs/$page.1" |
            gzip -9nc >"$out/$page.1.gz"
    done
    ;;
*)
    echo "$usage" >&2
    exit 2
    ;;
esac
