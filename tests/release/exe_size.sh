#!/usr/bin/env bash
# Checks the size of the quillward.exe the zip ships (the Windows build's):
# at most 200 KiB, its zlib included, and its initialized data small, so that
# a static buffer the toolchain stores in the file (64 KiB of zeros once) or
# a library part that comes back shows as a failure rather than as a bigger
# download. Skipped (77) where there is no Windows build.
#
# Environment, besides lib.sh's:
#   QW_WINDOWS_BUILD  the Windows build folder the end-to-end tests run
source "$(dirname "$0")/lib.sh"
: "${QW_WINDOWS_BUILD:?}"

readonly most_bytes=$((200 * 1024))
readonly most_data_bytes=$((4 * 1024))

exe="$QW_WINDOWS_BUILD/quillward.exe"
if [ ! -f "$exe" ]; then
    echo "SKIPPED: $exe is missing: build the Windows preset first" >&2
    exit 77
fi
command -v x86_64-w64-mingw32-size >/dev/null || stop "x86_64-w64-mingw32-size is missing (binutils-mingw-w64)"
bytes=$(stat -c %s "$exe")
section() { x86_64-w64-mingw32-size -A "$exe" | awk -v name="$1" '$1 == name { print $2 }'; }
data=$(section .data)
[ -n "$data" ] || stop "$exe has no .data section to measure"
[ "$bytes" -le "$most_bytes" ] ||
    fail "quillward.exe has $bytes bytes, more than $most_bytes (.text $(section .text), .rdata $(section .rdata), .data $data)"
[ "$data" -le "$most_data_bytes" ] ||
    fail "quillward.exe's .data holds $data bytes, more than $most_data_bytes: a static buffer stored in the file?"
finish "quillward.exe: $bytes bytes (at most $most_bytes), .text $(section .text), .data $data (at most $most_data_bytes)"
