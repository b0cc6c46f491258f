#!/usr/bin/env bash
# Makes the release into build/release/:
#   quillward-<version>-win64.zip          the windows preset's quillward.exe,
#                                           README.txt and LICENSE.txt
#   quillward-<version>-linux-x86_64.tar.gz the native preset's quillward,
#                                           quillward-launch, README.txt and
#                                           LICENSE in one folder
#   quillward_<version>_amd64.deb          the same quillward as /usr/bin/quillward,
#                                           with its manual page and documents (CPack)
#   SHA256SUMS                             the checksums of the three
# The binaries are those of the presets' own build folders, the ones the
# end-to-end tests run. The version is the CMake project's; CHANGELOG.md's
# newest section must be that version's (scripts/check_changelog.sh).
#
# The same commit gives the same bytes, in any folder and at any time: every
# date in the downloads is SOURCE_DATE_EPOCH (the last commit's time unless
# it is set), owners are root, entries are sorted, and the builds write no
# folder or link time into the binaries (CMakeLists.txt). The `reproducible`
# test builds a commit twice in two clones and compares the checksums.
#
# Usage: bash scripts/release.sh [--downloads-only]
#   --downloads-only  build only what the downloads hold (the two programs and
#                     their texts), not the presets' tests and benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."

die() {
    echo "release: $*" >&2
    exit 1
}

targets=()
case "${1:-}" in
"") ;;
--downloads-only) targets=(--target quillward release_texts) ;;
*) die "usage: release.sh [--downloads-only]" ;;
esac

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        die "not a git checkout: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)"
fi
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' is no number of seconds"
export SOURCE_DATE_EPOCH

bash scripts/setup.sh
for preset in windows native; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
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
# The package: CPack writes root as owner and SOURCE_DATE_EPOCH as every date.
cpack_in "$native"

out=build/release
rm -rf "$out"
mkdir -p "$out"
cp "$native/package/$deb" "$out/"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The zip: the three files at its top, in name order, each dated
# SOURCE_DATE_EPOCH, without the extra fields that would carry the builder's
# user id and the time of the copy (-X).
mkdir "$stage/zip"
cp "$windows/quillward.exe" "$windows/release-texts/README.txt" "$windows/release-texts/LICENSE.txt" "$stage/zip/"
chmod 755 "$stage/zip/quillward.exe"
chmod 644 "$stage/zip/README.txt" "$stage/zip/LICENSE.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/zip/"*
# A zip entry's date is a local time: UTC's, for every builder alike.
(cd "$stage/zip" && TZ=UTC zip -q -X -9 "$stage/$zip" LICENSE.txt README.txt quillward.exe) || die "zip failed"
cp "$stage/$zip" "$out/"

# The tarball: one folder, files owned by root, in name order, dated
# SOURCE_DATE_EPOCH.
top=quillward-$version-linux-x86_64
mkdir "$stage/$top"
cp "$native/quillward" "$native/quillward-launch" "$native/release-texts/README.txt" LICENSE "$stage/$top/"
chmod 755 "$stage/$top" "$stage/$top/quillward" "$stage/$top/quillward-launch"
chmod 644 "$stage/$top/README.txt" "$stage/$top/LICENSE"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" -cf - "$top" |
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
