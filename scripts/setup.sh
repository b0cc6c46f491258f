#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demonstration
# need, when any is missing. Needs root (or sudo) only when something is.
# Usage: bash scripts/setup.sh [PACKAGE...]   (extra packages that a script
# outside the test run needs, such as the screenshot's)
set -euo pipefail

packages=(
  cmake ninja-build g++ clang        # native build; clang for the fuzz targets
  clang-format                       # the source format check
  libgtest-dev libgmock-dev          # unit tests
  libbenchmark-dev                   # benchmarks
  mingw-w64 g++-mingw-w64-x86-64     # the Windows cross build
  zlib1g-dev libz-mingw-w64-dev      # zlib, natively and for Windows: checks the save archive
  wine64                             # runs quillward.exe for the end-to-end tests
  tmux                               # a real terminal/console for the end-to-end tests
  libx11-dev xvfb                    # the Linux game-window lookup and its tests
  libxres-dev                        # the X server's word on which process made the game's window
  libfaketime                        # moves the clock in end-to-end tests
  zip unzip                          # packs the release zip; reads it back in its check
  e2fsprogs                          # mkfs.ext4: a file system of whole-second times in end-to-end tests
  dpkg-dev lintian                   # the Debian package: its dependencies, and its check
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "setup: these Debian packages are missing and I am not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
