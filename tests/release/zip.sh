#!/usr/bin/env bash
# Checks the Windows zip that scripts/release.sh made: the checksums, that it
# opens with Info-ZIP's unzip and with libarchive (cmake -E tar), its file list,
# CR LF line ends in its texts and that they are those of the current sources,
# what the player's text says, that its quillward.exe is byte for byte the one
# the Wine end-to-end tests ran and carries the project's version, and that
# CHANGELOG.md has that version.
#
# Environment, besides lib.sh's:
#   QW_WINDOWS_BUILD  the Windows build folder the end-to-end tests run
source "$(dirname "$0")/lib.sh"
: "${QW_WINDOWS_BUILD:?}"

zip=$(release_file "$zip_name") || exit
check_sums
command -v unzip >/dev/null || stop "unzip is missing: install it (scripts/setup.sh)"

# ---- the archive: sound, and exactly the three files at its top -----------
unzip -tq "$zip" >"$work/test.log" 2>&1 || fail "unzip -t finds the zip damaged: $(cat "$work/test.log")"
listed=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$listed" = "LICENSE.txt README.txt quillward.exe " ] ||
    stop "the zip holds '$listed', expected 'LICENSE.txt README.txt quillward.exe ' in that order"
# Another reader than the one that wrote it.
other=$(cd "$work" && cmake -E tar tf "$zip" 2>&1 | tr '\n' ' ')
[ "$other" = "$listed" ] || fail "libarchive (cmake -E tar tf) reads '$other' from the zip, unzip '$listed'"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip" || stop "could not unpack the zip"

# ---- the texts: CR LF everywhere, and those of the current sources --------
for text in README.txt LICENSE.txt; do
    check_line_ends "$work/zip/$text" crlf
done
bash "$source_dir/scripts/release_texts.sh" "$work/fresh" "$QW_VERSION" windows ||
    fail "scripts/release_texts.sh fails on the current sources"
for text in README.txt LICENSE.txt; do
    cmp -s "$work/fresh/$text" "$work/zip/$text" ||
        fail "$text in the zip is not what the current sources give: make the release again (bash scripts/release.sh)"
done
tr -d '\r' <"$work/zip/LICENSE.txt" | cmp -s - "$source_dir/LICENSE" || fail "LICENSE.txt is not LICENSE"
grep -q '^MIT License' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence"
check_player_text "$work/zip/README.txt"
grep -q 'certutil -hashfile' "$work/zip/README.txt" || fail "README.txt does not say how to check the zip on Windows"

# ---- the executable: the end-to-end tests' own, with the version ----------
exe="$QW_WINDOWS_BUILD/quillward.exe"
[ -f "$exe" ] || stop "$exe is missing: build the Windows preset first"
cmp -s "$work/zip/quillward.exe" "$exe" ||
    fail "quillward.exe in the zip differs from $exe, the one the end-to-end tests run: make the release again (bash scripts/release.sh)"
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

check_changelog
finish "release zip $zip_name: checksum, contents, texts, executable and version as they should be"
