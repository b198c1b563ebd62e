#!/usr/bin/env bash
# The header check shares precompiled library headers between headers; this
# shows it still fails on a header that compiles only after what a sibling
# includes (header_check/shelves.h lacks <optional>), naming it, and passes
# once the include is there, with a precompiled set in use.
#   check_headers_test.sh <compiler> <source root> <work folder in the build tree>
set -euo pipefail
cxx=$1 sourceRoot=$2 work=$3

rm -rf "$work"
mkdir -p "$work/headers" "$work/check"
cp "$sourceRoot"/cmake/tests/header_check/*.h "$work/headers/"
for header in "$work"/headers/*.h; do
    source="$work/check/$(basename "$header" .h)_h.cpp"
    echo "#include \"$header\"" >"$source"
    echo "$source"
done >"$work/check/sources.txt"
printf '%s\n' -Wall -Wextra -std=c++20 >"$work/check/options.txt"
: >"$work/check/includes.txt"
: >"$work/check/implicit.txt"

check() {
    "$sourceRoot/cmake/check_headers.sh" "$cxx" "$work/check" 2 "$work/headers" "$work" >"$work/output" 2>&1
}

if check; then
    cat "$work/output"
    echo "FAILED: the check passed although shelves.h lacks <optional>" >&2
    exit 1
fi
if ! grep -q 'shelves\.h.*optional' "$work/output"; then
    cat "$work/output"
    echo "FAILED: the check failed without naming shelves.h and what it lacks" >&2
    exit 1
fi

sed -i 's/^#include <memory>$/&\n#include <optional>/' "$work/headers/shelves.h"
if ! check; then
    cat "$work/output"
    echo "FAILED: the check failed although every header includes what it uses" >&2
    exit 1
fi
if ! grep -q '^6 headers compile on their own ([1-9][0-9]* precompiled' "$work/output"; then
    cat "$work/output"
    echo "FAILED: the check shared no precompiled headers" >&2
    exit 1
fi
echo "the check fails on a header missing an include that a sibling brings"
