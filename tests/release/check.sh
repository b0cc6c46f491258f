#!/usr/bin/env bash
# Checks the release zip that scripts/release.sh made: its checksum, that it
# opens with Info-ZIP's unzip (not the library that wrote it), its file list,
# CR LF line ends in its texts and that they are those of the current README
# and LICENSE, that the player's text names every line the tool prints, that
# its quillward.exe is byte for byte the one the Wine end-to-end tests ran and
# carries the project's version, and that CHANGELOG.md has that version.
#
# Environment (set by the CTest registration):
#   QW_RELEASE_DIR    the folder holding the zip and SHA256SUMS
#   QW_WINDOWS_BUILD  the Windows build folder the end-to-end tests run
#   QW_VERSION        the CMake project's version
set -uo pipefail
: "${QW_RELEASE_DIR:?}" "${QW_WINDOWS_BUILD:?}" "${QW_VERSION:?}"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
source "$source_dir/tests/e2e/messages.sh"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
stop() {
    echo "FAIL: $*" >&2
    exit 1
}

zip_name="quillward-$QW_VERSION-win64.zip"
zip="$QW_RELEASE_DIR/$zip_name"
[ -f "$zip" ] || stop "$zip is missing: make it with bash scripts/release.sh"
[ -f "$QW_RELEASE_DIR/SHA256SUMS" ] || stop "$QW_RELEASE_DIR/SHA256SUMS is missing"
command -v unzip >/dev/null || stop "unzip is missing: install it (scripts/setup.sh)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the checksum file: one line, naming the zip, which matches -----------
[ "$(wc -l <"$QW_RELEASE_DIR/SHA256SUMS")" = 1 ] ||
    fail "SHA256SUMS should hold one line, for the zip; it holds: $(cat "$QW_RELEASE_DIR/SHA256SUMS")"
grep -Eq "^[0-9a-f]{64}  $zip_name\$" "$QW_RELEASE_DIR/SHA256SUMS" ||
    fail "SHA256SUMS does not name $zip_name in sha256sum's form"
(cd "$QW_RELEASE_DIR" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails"

# ---- the archive: sound, and exactly the three files at its top -----------
unzip -tq "$zip" >"$work/test.log" 2>&1 || fail "unzip -t finds the zip damaged: $(cat "$work/test.log")"
listed=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listed" = "LICENSE.txt README.txt quillward.exe " ] ||
    stop "the zip holds '$listed', expected 'LICENSE.txt README.txt quillward.exe '"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip" || stop "could not unpack the zip"

# ---- the texts: CR LF everywhere, and those of the current sources --------
for text in README.txt LICENSE.txt; do
    file="$work/zip/$text"
    [ -s "$file" ] || {
        fail "$text is missing or empty"
        continue
    }
    lines=$(tr -cd '\n' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file")
    returns=$(tr -cd '\r' <"$file" | wc -c)
    [ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] && [ "$returns" = "$lines" ] ||
        fail "$text: $lines lines, $crlf ending in CR LF, $returns CRs: every line should end in CR LF"
    [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end in CR LF"
done
bash "$source_dir/scripts/release_texts.sh" "$work/fresh" "$QW_VERSION" ||
    fail "scripts/release_texts.sh fails on the current README"
for text in README.txt LICENSE.txt; do
    cmp -s "$work/fresh/$text" "$work/zip/$text" ||
        fail "$text in the zip is not what the current sources give: make the zip again (bash scripts/release.sh)"
done
tr -d '\r' <"$work/zip/LICENSE.txt" | cmp -s - "$source_dir/LICENSE" || fail "LICENSE.txt is not LICENSE"
grep -q '^MIT License' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence"

# The player's text names each line the tool prints, as the end-to-end tests
# read them from the tool; the long message may end in an ellipsis there.
readme=$(tr -d '\r' <"$work/zip/README.txt" | tr '\n' ' ' | tr -s ' ')
for message in "${TITLE_LINE%%$'\n'*}" "$MSG_SAVES" "$MSG_GAME" "$MSG_CHANGE" "$MSG_CLOSED" "$MSG_PRESS" \
    "${MISSING_TEXT%%, preferably*}"; do
    message=${message%$'\r\n'}
    case "$readme" in
    *"$message"*) ;;
    *) fail "README.txt does not show the tool's line '$message'" ;;
    esac
done
head -n 1 "$work/zip/README.txt" | grep -q "^Quillward $QW_VERSION"$'\r$' ||
    fail "README.txt does not open with 'Quillward $QW_VERSION'"

# ---- the executable: the end-to-end tests' own, with the version ----------
exe="$QW_WINDOWS_BUILD/quillward.exe"
[ -f "$exe" ] || stop "$exe is missing: build the Windows preset first"
cmp -s "$work/zip/quillward.exe" "$exe" ||
    fail "quillward.exe in the zip differs from $exe, the one the end-to-end tests run: make the zip again (bash scripts/release.sh)"
# The version resource's strings are UTF-16; each value follows its name.
resource_value() { strings -el "$work/zip/quillward.exe" | grep -A1 -x "$1" | sed -n 2p; }
for key in FileVersion ProductVersion; do
    [ "$(resource_value "$key")" = "$QW_VERSION" ] ||
        fail "the version resource's $key is '$(resource_value "$key")', the project's version $QW_VERSION"
done
case "$(resource_value LegalCopyright)" in
*"MIT License"*) ;;
*) fail "the version resource's copyright '$(resource_value LegalCopyright)' does not name the MIT licence" ;;
esac

# ---- the changelog has the version ---------------------------------------
grep -q "^## \[$QW_VERSION\] - [0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\$" "$source_dir/CHANGELOG.md" ||
    fail "CHANGELOG.md has no section '## [$QW_VERSION] - YYYY-MM-DD'"

[ "$failures" = 0 ] || exit 1
echo "release zip $zip_name: checksum, contents, texts, executable and version as they should be"
