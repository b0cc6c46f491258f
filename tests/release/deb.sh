#!/usr/bin/env bash
# Checks the Debian package that scripts/release.sh made: the checksums, its
# control fields, dependencies that are those dpkg-shlibdeps reads from the
# binary, its file list with owners and modes, its texts (those of the current
# sources; a changelog dpkg reads, at the version; a manual page that names
# every line the tool prints and renders without warnings), the binary byte
# for byte the one the native end-to-end tests ran, and lintian without
# errors or warnings.
#
# Environment, besides lib.sh's:
#   QW_NATIVE_BINARY  the quillward the native end-to-end tests run
source "$(dirname "$0")/lib.sh"
: "${QW_NATIVE_BINARY:?}"

deb=$(release_file "$deb_name") || exit
check_sums
for tool in dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian man; do
    command -v "$tool" >/dev/null || stop "$tool is missing: install it (scripts/setup.sh)"
done

# ---- the control fields ---------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quillward ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$QW_VERSION" ] || fail "Version is '$(field Version)', the project's is $QW_VERSION"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"

# ---- the files: exactly these, root's, plain modes ------------------------
dpkg-deb -c "$deb" >"$work/listing" || stop "dpkg-deb cannot list the package"
awk '{ print $1, $2, $NF }' "$work/listing" | LC_ALL=C sort >"$work/listed"
LC_ALL=C sort >"$work/expected" <<LIST
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/quillward
-rwxr-xr-x root/root ./usr/bin/quillward-launch
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/quillward/
-rw-r--r-- root/root ./usr/share/doc/quillward/README
-rw-r--r-- root/root ./usr/share/doc/quillward/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quillward/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/quillward.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/quillward-launch.1.gz
LIST
diff "$work/expected" "$work/listed" >"$work/listing.diff" ||
    stop "the package's files differ from the expected ones: $(cat "$work/listing.diff")"
dpkg-deb -x "$deb" "$work/root" || stop "could not unpack the package"
doc="$work/root/usr/share/doc/quillward"

# ---- the binary and its dependencies --------------------------------------
cmp -s "$work/root/usr/bin/quillward" "$QW_NATIVE_BINARY" ||
    fail "/usr/bin/quillward differs from $QW_NATIVE_BINARY, the one the end-to-end tests run: make the release again (bash scripts/release.sh)"
check_linux_binary "$work/root/usr/bin/quillward" "$doc/README"
mkdir -p "$work/root/debian"
printf 'Source: quillward\n\nPackage: quillward\nArchitecture: amd64\n' >"$work/root/debian/control"
needs=$(cd "$work/root" && dpkg-shlibdeps -O -e usr/bin/quillward 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')
[ -n "$needs" ] || fail "dpkg-shlibdeps read nothing from the binary: $(cat "$work/shlibdeps.log")"
[ "$(field Depends)" = "$needs" ] || fail "Depends is '$(field Depends)', the binary needs '$needs'"

# ---- the texts --------------------------------------------------------------
bash "$source_dir/scripts/release_texts.sh" "$work/fresh" "$QW_VERSION" linux ||
    fail "scripts/release_texts.sh fails on the current sources"
for text in README copyright changelog.gz; do
    cmp -s "$work/fresh/$text" "$doc/$text" ||
        fail "$text in the package is not what the current sources give: make the release again (bash scripts/release.sh)"
done
cmp -s "$work/fresh/quillward.1.gz" "$work/root/usr/share/man/man1/quillward.1.gz" ||
    fail "the manual page in the package is not what the current sources give"
check_line_ends "$doc/README" lf
check_player_text "$doc/README" native
grep -q 'apt install' "$doc/README" || fail "README does not say how to install the package"
if grep -n 'tar xzf\|README\.txt' "$doc/README" >"$work/tar-lines"; then
    fail "the package's README speaks of the tarball: $(tr '\n' ' ' <"$work/tar-lines")"
fi
grep -q '^MIT License' "$doc/copyright" || fail "the copyright file does not hold the MIT licence"
grep -qF "$(sed -n 3p "$source_dir/LICENSE")" "$doc/copyright" || fail "the copyright file lacks LICENSE's copyright line"

# The changelog: dpkg reads it, and its newest entry is this version's.
zcat "$doc/changelog.gz" >"$work/changelog" || fail "changelog.gz does not decompress"
newest=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>"$work/parse.log") ||
    fail "dpkg-parsechangelog cannot read the changelog: $(cat "$work/parse.log")"
[ "$newest" = "$QW_VERSION" ] || fail "the changelog's newest entry is '$newest', not $QW_VERSION"

# The manual page: renders without warnings, and names each line the tool
# prints, the exit codes, the signals and the files it makes.
man_page="$work/root/usr/share/man/man1/quillward.1.gz"
MANWIDTH=200 man --warnings -l "$man_page" 2>"$work/man.log" >"$work/man.txt" || fail "man cannot render the page"
[ ! -s "$work/man.log" ] || fail "man warns on the page: $(tr '\n' ' ' <"$work/man.log")"
# As text, with words hyphenated at line ends put together again.
page=$(sed 's/\xe2\x80\x90$//' "$work/man.txt" | tr '\n' ' ' | tr -s ' ')
for term in "${native_tool_lines[@]}" "Quillward $QW_VERSION" "EXIT STATUS" " 255 " SIGINT SIGQUIT SIGHUP SIGTERM \
    yyyy_mm_dd_hh_mm_ss .quillward-staging- "SAVE FOLDERS" compatdata/257350; do
    case "$page" in
    *"$term"*) ;;
    *) fail "the manual page does not show '$term'" ;;
    esac
done

# ---- lintian ----------------------------------------------------------------
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$work/lintian.log" | tr '\n' ' ')"
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports the errors or warnings above"

check_changelog
finish "Debian package $deb_name: checksum, control, dependencies, files, texts, manual page and lintian as they should be"
