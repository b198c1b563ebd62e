#!/usr/bin/env bash
# The header check on a small tree of its own (header_check/): the build
# fails on shelves.h, which uses std::optional without including
# <optional>, naming it; passes once the include is there; then a
# build with nothing changed checks no header, and a touched titles.h is
# checked again with series.h, which includes it, and no other.
#   header_check_test.sh <source root> <work folder in the build tree> <C++ compiler>
set -euo pipefail
sourceRoot=$1 work=$2 cxx=$3

rm -rf "$work"
mkdir -p "$work/tree"
cp "$sourceRoot"/cmake/tests/header_check/*.h "$work/tree/"
cat >"$work/tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(header_check_fixture CXX)
set(CMAKE_CXX_STANDARD 20)
include($sourceRoot/cmake/HeaderCheck.cmake)
pv_header_check(GLOBS *.h)
CMAKE
cmake -S "$work/tree" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log"
    exit 1
}

build() {
    cmake --build "$work/build" -j 2 >"$work/output" 2>&1
}
# The headers the last build checked, by name, sorted.
checked() {
    sed -n 's/.*Checking that \(.*\) compiles on its own.*/\1/p' "$work/output" | sort | tr '\n' ' '
}
fail() {
    cat "$work/output"
    echo "FAILED: $*" >&2
    exit 1
}

if build; then fail "the build passed although shelves.h lacks <optional>"; fi
grep -q 'shelves\.h.*optional' "$work/output" || fail "the build failed without naming shelves.h and what it lacks"

sed -i 's/^#include <map>$/&\n#include <optional>/' "$work/tree/shelves.h"
build || fail "the build failed although every header includes what it uses"
build || fail "a second build failed"
[ -z "$(checked)" ] || fail "a build with nothing changed checked $(checked)"
# A second later, so that the new time shows whatever the file system's clock.
sleep 1
touch "$work/tree/titles.h"
build || fail "the build after touching titles.h failed"
[ "$(checked)" = "series.h titles.h " ] || fail "touching titles.h checked $(checked)not series.h and titles.h"
echo "the header check fails on a header missing an include and checks again only what a change reaches"
