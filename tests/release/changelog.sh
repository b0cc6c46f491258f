#!/usr/bin/env bash
# The rule that the release script and the download checks hold CHANGELOG.md
# to (scripts/check_changelog.sh): a table of small changelogs, each checked
# for one version, then the project's own for its version.
#
# Environment: QW_VERSION, the CMake project's version.
set -uo pipefail
: "${QW_VERSION:?}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

head_text='# Changelog

Text before the first section.
'
released='## [1.0.0] - 2026-12-22

### Added

- The first version.
'
next='## [1.1.0] - 2026-12-25

### Added

- A line.
  Its second line.

### Fixed

- A fault.
'

# check_case NAME VERSION pass|fail SECTIONS...: the changelog of the sections under
# the heading text, checked for VERSION.
check_case() {
    local name=$1 version=$2 expected=$3 got
    shift 3
    { printf '%s\n' "$head_text"; printf '%s\n' "$@"; } >"$work/CHANGELOG.md"
    if bash "$source_dir/scripts/check_changelog.sh" "$version" "$work/CHANGELOG.md" 2>"$work/why"; then
        got=pass
    else
        got=fail
    fi
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $name: $got, expected $expected ($(cat "$work/why"))" >&2
        failures=$((failures + 1))
    elif [ "$got" = fail ] && [ ! -s "$work/why" ]; then
        echo "FAIL: $name: refused without saying why" >&2
        failures=$((failures + 1))
    fi
}

check_case "the newest section is the version's" 1.1.0 pass "$next" "$released"
check_case "an empty [Unreleased] above it" 1.1.0 pass $'## [Unreleased]\n' "$next" "$released"
check_case "the only section" 1.0.0 pass "$released"
check_case "entries under [Unreleased] above it" 1.1.0 fail $'## [Unreleased]\n\n- Not in 1.1.0.\n' "$next" "$released"
check_case "entries under [Unreleased], the version's section below" 1.0.0 fail \
    $'## [Unreleased]\n\n### Changed\n\n- Packed as 1.0.0.\n' "$released"
check_case "a newer section than the version" 1.0.0 fail "$next" "$released"
check_case "no section for the version" 1.2.0 fail "$next" "$released"
check_case "no section at all" 1.0.0 fail ""
check_case "a section without a date" 1.1.0 fail $'## [1.1.0]\n\n- A line.\n' "$released"
check_case "a date that is none" 1.1.0 fail $'## [1.1.0] - 2026-13-40\n\n- A line.\n' "$released"
check_case "a date in another form" 1.1.0 fail $'## [1.1.0] - 25.12.2026\n\n- A line.\n' "$released"
check_case "a section that lists nothing" 1.1.0 fail $'## [1.1.0] - 2026-12-25\n\n### Added\n' "$released"
check_case "a version that only begins like the section's" 1.1 fail "$next" "$released"

bash "$source_dir/scripts/check_changelog.sh" "$QW_VERSION" "$source_dir/CHANGELOG.md" 2>"$work/why" || {
    echo "FAIL: the project's CHANGELOG.md for $QW_VERSION: $(cat "$work/why")" >&2
    failures=$((failures + 1))
}

[ "$failures" = 0 ] || exit 1
echo "the changelog rule holds for every case, and CHANGELOG.md describes $QW_VERSION"
