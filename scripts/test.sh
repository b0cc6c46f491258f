#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the native, sanitizer
# and Windows presets (warnings are errors in all three), packs the release
# zip, and runs every CTest label except `soak`, `patterns` and `ends`.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in native native-asan windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The release zip from the Windows build just made; the `release` test checks it.
bash scripts/release.sh >/dev/null

ctest --preset native -j "$jobs" -LE 'soak|patterns|ends'
ctest --preset native-asan -j "$jobs" -LE 'soak|e2e|slow|release|patterns|ends'
