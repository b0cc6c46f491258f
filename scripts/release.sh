#!/usr/bin/env bash
# Makes the release into build/release/:
#   quillward-<version>-win64.zip          the windows preset's quillward.exe,
#                                           README.txt and LICENSE.txt (CPack)
#   quillward-<version>-linux-x86_64.tar.gz the native preset's quillward,
#                                           quillward-launch, README.txt and
#                                           LICENSE in one folder
#   quillward_<version>_amd64.deb          the same quillward as /usr/bin/quillward,
#                                           with its manual page and documents (CPack)
#   SHA256SUMS                             the checksums of the three
# The binaries are those of the presets' own build folders, the ones the
# end-to-end tests run. The version is the CMake project's; CHANGELOG.md's
# newest section must be that version's (scripts/check_changelog.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

die() {
    echo "release: $*" >&2
    exit 1
}

bash scripts/setup.sh
for preset in windows native; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
done

windows=build/windows
native=build/native
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$native/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $native/CMakeCache.txt"
bash scripts/check_changelog.sh "$version" || die "CHANGELOG.md does not describe $version (above)"

# cpack_in FOLDER: packs the build in FOLDER into FOLDER/package/.
cpack_in() {
    rm -rf "$1/package"
    (cd "$1" && cpack --config CPackConfig.cmake >cpack.log 2>&1) || {
        cat "$1/cpack.log" >&2
        die "cpack failed in $1"
    }
}

zip=quillward-$version-win64.zip
deb=quillward_${version}_amd64.deb
tarball=quillward-$version-linux-x86_64.tar.gz
cpack_in "$windows"
cpack_in "$native"

out=build/release
rm -rf "$out"
mkdir -p "$out"
cp "$windows/package/$zip" "$native/package/$deb" "$out/"

# The tarball: one folder, files owned by root, times of the last commit, so
# that the same sources give the same bytes.
top=quillward-$version-linux-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$top"
cp "$native/quillward" "$native/quillward-launch" "$native/release-texts/README.txt" LICENSE "$stage/$top/"
chmod 755 "$stage/$top" "$stage/$top/quillward" "$stage/$top/quillward-launch"
chmod 644 "$stage/$top/README.txt" "$stage/$top/LICENSE"
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -cf - "$top" |
    gzip -9n >"$out/$tarball"

(cd "$out" && sha256sum "$zip" "$tarball" "$deb" >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)

echo "release: $out/$zip"
unzip -l "$out/$zip"
echo "release: $out/$tarball"
tar tzvf "$out/$tarball"
echo "release: $out/$deb"
dpkg-deb -c "$out/$deb"
echo "release: $out/SHA256SUMS"
cat "$out/SHA256SUMS"
