#!/usr/bin/env bash
# The downloads are reproducible: the last commit, cloned twice into two
# folders of different names and depths, gives byte for byte the same
# quillward.exe, native quillward (and its quillward.debug), zip, tarball and
# Debian package (`bash scripts/release.sh --downloads-only` in each clone),
# none of the binaries naming the folder it was built in.
# Where the source tree is that commit with nothing changed, the release in
# QW_RELEASE_DIR (made by the full builds of the presets, in the source
# tree's own folder) must give the same checksums as well.
#
# Environment:
#   QW_RELEASE_DIR  the source tree's release folder (optional comparison)
set -uo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v git >/dev/null || {
    echo "SKIPPED: git is not installed"
    exit 77
}
commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null) || {
    echo "SKIPPED: $source_dir is no git checkout"
    exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Two folders whose paths differ in name and length.
clones=("$work/a/quillward" "$work/second clone/of the same/commit")
for clone in "${clones[@]}"; do
    mkdir -p "$(dirname "$clone")"
    git clone -q --no-hardlinks "$source_dir" "$clone" && git -C "$clone" checkout -q "$commit" ||
        fail "could not clone $source_dir at $commit into $clone"
done

# The files compared, relative to a clone: the binaries, then the downloads.
version=$(sed -n 's/^project(quillward VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
files=(build/windows/quillward.exe build/native/quillward build/native/quillward.debug
    "build/release/quillward-$version-win64.zip" "build/release/quillward-$version-linux-x86_64.tar.gz"
    "build/release/quillward_${version}_amd64.deb")

n=0
for clone in "${clones[@]}"; do
    n=$((n + 1))
    start=$(date +%s)
    # Each clone's release as a packager makes it, with nothing of the
    # caller's environment that would change the bytes.
    (cd "$clone" && env -u SOURCE_DATE_EPOCH bash scripts/release.sh --downloads-only) >"$work/release-$n.log" 2>&1 || {
        tail -n 30 "$work/release-$n.log" >&2
        fail "scripts/release.sh --downloads-only failed in $clone"
    }
    echo "clone $n ($clone): built and packed in $(($(date +%s) - start)) s"
    (cd "$clone" && sha256sum "${files[@]}") >"$work/sums-$n" || fail "a file is missing in $clone"
    # No folder of the build in a binary, its debugging sections included.
    for file in build/windows/quillward.exe build/native/quillward build/native/quillward.debug; do
        ! grep -q -a -F "$clone" "$clone/$file" || fail "$file names the folder it was built in, $clone"
    done
done

echo "commit $commit, the same bytes from both clones:"
cat "$work/sums-1"
diff "$work/sums-1" "$work/sums-2" >"$work/sums.diff" || {
    cat "$work/sums.diff" >&2
    # Name the first byte that differs, which usually tells what it is (a
    # time stamp in the PE header, a build id, an archive entry's date).
    while read -r _ file; do
        cmp "${clones[0]}/$file" "${clones[1]}/$file" >&2
    done <"$work/sums-1"
    fail "the two clones of $commit gave different files (above)"
}

# The source tree's own release, from the full builds of its presets.
release=${QW_RELEASE_DIR:-}
if [ -z "$release" ] || [ ! -f "$release/SHA256SUMS" ]; then
    echo "no release in '${release:-}' to compare with: bash scripts/release.sh makes it"
elif [ -n "$(git -C "$source_dir" status --porcelain)" ]; then
    echo "the source tree differs from $commit: its release in $release is not compared"
else
    (cd "${clones[0]}/build/release" && sha256sum -c --quiet "$release/SHA256SUMS") >"$work/own.log" 2>&1 || {
        cat "$work/own.log" >&2
        fail "the release in $release differs from a clean clone's of $commit: make the release again (bash scripts/release.sh)"
    }
    echo "and the release in $release has the same checksums"
fi
echo "the downloads of $commit are reproducible"
