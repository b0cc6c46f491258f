#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the native, sanitizer
# and Windows presets (warnings are errors in all three, the benchmarks
# included), makes the downloads, and runs every CTest label except `soak`,
# `patterns` and `ends` (`reproducible` builds the last commit twice more, in
# two clones, and compares the downloads).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in native native-asan windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The downloads from the builds just made; the `release` tests check them.
bash scripts/release.sh >/dev/null

# The end-to-end tests spend their time waiting: for the tool's one-second
# cycle, a save to stand still, the stand-in game's answers, Wine's server.
# Each keeps only a fraction of a core busy (on 2 cores, at one test per
# core, their times added up to 1,382 s in a run of 721 s), so they run three
# to a core, each with its own Xvfb or Wine server; at most 24 at once, so
# that a large machine does not start fifty Wine servers together.
# Everything else is compute and runs at one test per core.
e2e_jobs=$((jobs * 3))
[ "$e2e_jobs" -le 24 ] || e2e_jobs=24
ctest --preset native -j "$jobs" -LE 'soak|patterns|ends|e2e'
ctest --preset native -j "$e2e_jobs" -L e2e -LE 'soak|patterns|ends'
ctest --preset native-asan -j "$jobs" -LE 'soak|e2e|slow|release|reproducible|patterns|ends'
