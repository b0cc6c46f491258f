#!/usr/bin/env bash
# Checks the Linux tarball that scripts/release.sh made: the checksums, one
# top folder holding exactly quillward, quillward-launch, README.txt and LICENSE with sound
# owners and modes, LF line ends in its texts and that they are those of the
# current sources, what the player's text says, and that its quillward is
# byte for byte the one the native end-to-end tests ran, stripped, needing
# only the C library, zlib and libX11 and no newer glibc than Debian 12's.
#
# Environment, besides lib.sh's:
#   QW_NATIVE_BINARY  the quillward the native end-to-end tests run
source "$(dirname "$0")/lib.sh"
: "${QW_NATIVE_BINARY:?}"

tarball=$(release_file "$tarball_name") || exit
check_sums
top="quillward-$QW_VERSION-linux-x86_64"

# ---- the archive: sound, one folder, three files, root's, plain modes ------
gzip -t "$tarball" 2>"$work/gzip.log" || fail "gzip -t finds the tarball damaged: $(cat "$work/gzip.log")"
tar tzvf "$tarball" >"$work/listing" || stop "tar cannot list the tarball"
listed=$(awk '{ print $1, $2, $NF }' "$work/listing" | LC_ALL=C sort | tr '\n' ';')
expected="-rw-r--r-- 0/0 $top/LICENSE;-rw-r--r-- 0/0 $top/README.txt;-rwxr-xr-x 0/0 $top/quillward;-rwxr-xr-x 0/0 $top/quillward-launch;drwxr-xr-x 0/0 $top/;"
[ "$listed" = "$expected" ] || stop "the tarball lists '$listed', expected '$expected'"
tar xzf "$tarball" -C "$work" || stop "could not unpack the tarball"
folder="$work/$top"

# ---- the texts: LF line ends, those of the current sources ---------------
check_line_ends "$folder/README.txt" lf
bash "$source_dir/scripts/release_texts.sh" "$work/fresh" "$QW_VERSION" linux ||
    fail "scripts/release_texts.sh fails on the current sources"
cmp -s "$work/fresh/README.txt" "$folder/README.txt" ||
    fail "README.txt in the tarball is not what the current sources give: make the release again (bash scripts/release.sh)"
cmp -s "$source_dir/LICENSE" "$folder/LICENSE" || fail "LICENSE in the tarball is not LICENSE"
check_player_text "$folder/README.txt" native
grep -q "tar xzf $tarball_name" "$folder/README.txt" || fail "README.txt does not say how to unpack the tarball"
if grep -n '\.deb\|apt install\|/usr/share/doc' "$folder/README.txt" >"$work/deb-lines"; then
    fail "the tarball's README.txt speaks of the Debian package: $(tr '\n' ' ' <"$work/deb-lines")"
fi

# ---- the binary: the end-to-end tests' own, and what it needs -------------
cmp -s "$folder/quillward" "$QW_NATIVE_BINARY" ||
    fail "quillward in the tarball differs from $QW_NATIVE_BINARY, the one the end-to-end tests run: make the release again (bash scripts/release.sh)"
check_linux_binary "$folder/quillward" "$folder/README.txt"
cmp -s "$folder/quillward-launch" "$source_dir/src/launch/quillward-launch" ||
    fail "quillward-launch in the tarball is not src/launch/quillward-launch"

check_changelog
finish "release tarball $tarball_name: checksum, contents, texts and binary as they should be"
