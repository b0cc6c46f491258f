# Helpers of the checks of the downloads that scripts/release.sh makes: the
# release folder and its checksums, a private work folder, and what every
# player's text must and must not say.
#
# Environment (set by the CTest registration, tests/release.cmake):
#   QW_RELEASE_DIR    the folder holding the downloads and SHA256SUMS
#   QW_VERSION        the CMake project's version
set -uo pipefail
: "${QW_RELEASE_DIR:?}" "${QW_VERSION:?}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$source_dir/tests/e2e/messages.sh"

readonly zip_name="quillward-$QW_VERSION-win64.zip"
readonly tarball_name="quillward-$QW_VERSION-linux-x86_64.tar.gz"
readonly deb_name="quillward_${QW_VERSION}_amd64.deb"
# The glibc of Debian 12, the oldest the Linux binary may ask for.
readonly glibc_floor=2.36

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
stop() {
    echo "FAIL: $*" >&2
    exit 1
}
finish() {
    [ "$failures" = 0 ] || exit 1
    echo "$*"
    exit 0
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# release_file NAME: the download's path. A folder without any release (a
# plain build, no scripts/release.sh run) skips the check; a release without
# this download fails it.
release_file() {
    if [ ! -f "$QW_RELEASE_DIR/SHA256SUMS" ] && [ ! -f "$QW_RELEASE_DIR/$1" ]; then
        echo "SKIPPED: no release in $QW_RELEASE_DIR: bash scripts/release.sh makes it" >&2
        exit 77
    fi
    [ -f "$QW_RELEASE_DIR/$1" ] || stop "$QW_RELEASE_DIR/$1 is missing: make the release again (bash scripts/release.sh)"
    echo "$QW_RELEASE_DIR/$1"
}

# check_sums: SHA256SUMS holds one line for each download, in sha256sum's
# form, and each matches.
check_sums() {
    local sums="$QW_RELEASE_DIR/SHA256SUMS"
    [ -f "$sums" ] || stop "$sums is missing"
    local named
    named=$(sed -E 's/^[0-9a-f]{64}  //' "$sums" | LC_ALL=C sort | tr '\n' ' ')
    [ "$named" = "$(printf '%s\n' "$tarball_name" "$zip_name" "$deb_name" | LC_ALL=C sort | tr '\n' ' ')" ] ||
        fail "SHA256SUMS names '$named', not the three downloads"
    [ "$(grep -Ecv '^[0-9a-f]{64}  [^ ]+$' "$sums")" = 0 ] || fail "SHA256SUMS has lines not in sha256sum's form"
    (cd "$QW_RELEASE_DIR" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"
}

# check_line_ends FILE crlf|lf: every line ends so, the last one too.
check_line_ends() {
    local file=$1 lines crs crlf
    [ -s "$file" ] || {
        fail "$file is missing or empty"
        return
    }
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crs=$(tr -cd '\r' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file")
    case $2 in
    crlf)
        [ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] && [ "$crs" = "$lines" ] ||
            fail "$file: $lines lines, $crlf ending in CR LF, $crs CRs: every line should end in CR LF"
        ;;
    lf) [ "$crs" = 0 ] || fail "$file holds $crs CRs: its lines should end in LF alone" ;;
    esac
    [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || fail "$file does not end with a line end"
}

# tool_lines: every line quillward.exe prints, as the end-to-end tests read
# them from it (messages.sh), without line ends; the long message up to its
# second clause. native_tool_lines: the native tool's, whose missing-files
# line names the Linux folders.
tool_lines=("${TITLE_LINE%%$'\n'*}" "${MISSING_TEXT%%, preferably*}")
native_tool_lines=("${TITLE_LINE%%$'\n'*}" "${NATIVE_MISSING_TEXT%%, preferably*}")
for name in ${!MSG_@}; do
    [ "$name" = MSG_MISSING ] || {
        tool_lines+=("${!name%$'\r\n'}")
        native_tool_lines+=("${!name%$'\r\n'}")
    }
done
unset name

# check_player_text FILE [native]: a player's text names each line its tool
# prints (tool_lines, or native_tool_lines for the Linux downloads), opens
# with the version, and names nothing of the source, which no download holds.
check_player_text() {
    local file=$1 text message
    local kind=tool_lines
    [ "${2:-}" = native ] && kind=native_tool_lines
    local -n lines=$kind
    text=$(tr -d '\r' <"$file" | tr '\n' ' ' | tr -s ' ')
    for message in "${lines[@]}"; do
        case "$text" in
        *"$message"*) ;;
        *) fail "$(basename "$file") does not show the tool's line '$message'" ;;
        esac
    done
    head -n 1 "$file" | tr -d '\r' | grep -qx "Quillward $QW_VERSION" ||
        fail "$(basename "$file") does not open with 'Quillward $QW_VERSION'"
    if tr -d '\r' <"$file" | grep -nE 'docs/|scripts/|build/|\.md\b|cmake|ctest|CHANGELOG' >"$work/source-names"; then
        fail "$(basename "$file") names files of the source, which the download lacks: $(tr '\n' ' ' <"$work/source-names")"
    fi
}

# check_changelog: CHANGELOG.md's newest section is the version's, dated,
# with nothing under [Unreleased] (scripts/check_changelog.sh).
check_changelog() {
    bash "$source_dir/scripts/check_changelog.sh" "$QW_VERSION" "$source_dir/CHANGELOG.md" \
        2>"$work/changelog.log" || fail "$(cat "$work/changelog.log")"
}

# check_linux_binary BINARY README: the Linux binary of a download is an
# x86-64 program without debugging sections or symbols, needs only the C
# library, libX11, libXRes and zlib (libstdc++ and libgcc are inside), asks for no glibc
# symbol newer than glibc_floor, and its read-me names the floor it does need.
check_linux_binary() {
    local binary=$1 readme=$2
    file -b "$binary" | grep -q '^ELF 64-bit LSB pie executable, x86-64' ||
        fail "$binary is not an x86-64 program: $(file -b "$binary")"
    readelf -S -W "$binary" | grep -Eo '\.(symtab|debug_[a-z]+)' | sort -u >"$work/sections"
    [ ! -s "$work/sections" ] || fail "$binary holds $(tr '\n' ' ' <"$work/sections")sections: it should be stripped"
    readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | tr '\n' ' ' >"$work/needed"
    [ "$(cat "$work/needed")" = "ld-linux-x86-64.so.2 libX11.so.6 libXRes.so.1 libc.so.6 libm.so.6 libz.so.1 " ] ||
        fail "$binary needs $(cat "$work/needed"), expected only the C library's ld-linux-x86-64.so.2 libc.so.6 libm.so.6, libX11.so.6, libXRes.so.1 and libz.so.1"
    local floor
    floor=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
    [ -n "$floor" ] || fail "no glibc symbol versions in $binary"
    [ "$(printf '%s\n' "$floor" "$glibc_floor" | sort -V | tail -n 1)" = "$glibc_floor" ] ||
        fail "$binary asks for glibc $floor, newer than Debian 12's $glibc_floor"
    tr '\n' ' ' <"$readme" | tr -s ' ' | grep -q "glibc $floor or later" ||
        fail "$(basename "$readme") does not say that the binary needs glibc $floor or later"
}
