#!/usr/bin/env bash
# Makes the release: builds the Windows preset, packs quillward.exe, README.txt
# and LICENSE.txt into quillward-<version>-win64.zip with CPack, and writes the
# zip and its SHA256SUMS into build/release/. The version is the CMake
# project's; CHANGELOG.md must have a section for it.
set -euo pipefail
cd "$(dirname "$0")/.."

die() {
    echo "release: $*" >&2
    exit 1
}

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

build=build/windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
grep -q "^## \[$version\]" CHANGELOG.md ||
    die "CHANGELOG.md has no section '## [$version]': write down what $version changes first"

zip=quillward-$version-win64.zip
rm -f "$build/package/$zip"
(cd "$build" && cpack --config CPackConfig.cmake >cpack.log) || {
    cat "$build/cpack.log" >&2
    die "cpack failed"
}

out=build/release
rm -rf "$out"
mkdir -p "$out"
cp "$build/package/$zip" "$out/"
(cd "$out" && sha256sum "$zip" >SHA256SUMS && sha256sum -c --quiet SHA256SUMS)

echo "release: $out/$zip"
unzip -l "$out/$zip"
echo "release: $out/SHA256SUMS"
cat "$out/SHA256SUMS"
