#!/usr/bin/env bash
# Compiles the source of every header (see HeaderCheck.cmake) for syntax
# only, `jobs` compiler runs at a time; fails when one header does not
# compile on its own. The compiler's message names the header.
#
# Most of the time went into parsing the same library headers (Qt, the
# standard library) again for every header, so headers that include the same
# library headers share them precompiled: header_check_plan.awk picks the
# sets and says why this cannot hide a missing include. A set is made in a
# folder of its own inside the build tree just before its headers are
# compiled and removed right after; the folder goes when the check ends.
#   check_headers.sh <compiler> <header_check dir> <jobs> <source root> <build root>
set -euo pipefail
cxx=$1 dir=$2 jobs=$3 sourceRoot=$4 buildRoot=$5

args=() projectDirs=()
while IFS= read -r option; do
    [ -n "$option" ] && args+=("$option")
done <"$dir/options.txt"
# The compiler's own folders are left out, as in the build (given again, they
# would change the order of its search). The project's folders warn as in the
# build; the libraries' are system folders, whose warnings are not the project's.
mapfile -t implicit <"$dir/implicit.txt"
while IFS= read -r include; do
    [ -n "$include" ] || continue
    for known in "${implicit[@]}"; do
        [ "$include" = "$known" ] && continue 2
    done
    case "$include/" in
        "$sourceRoot"/* | "$buildRoot"/*) args+=("-I$include") projectDirs+=("$include") ;;
        *) args+=(-isystem "$include") ;;
    esac
done <"$dir/includes.txt"

# Clang reads a precompiled header lazily, only the declarations a header
# uses, so even a large shared set costs a header little; gcc reads all of
# it (see the cost model in header_check_plan.awk). Either finds foo.h's
# precompiled form beside it by its own suffix.
pch=gch model=(-v buildCost=2 -v loadShare=0.25 -v minUsers=3)
case "$("$cxx" --version 2>/dev/null | head -n 1)" in
    *clang*) pch=pch model=(-v buildCost=1 -v loadShare=0.02 -v minUsers=2) ;;
esac

work=$(mktemp -d "$dir/pch.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' "${args[@]}" >"$work/args"
printf '%s\n' "${projectDirs[@]}" >"$work/projectDirs"

# Each generated source includes its header by its full path.
mapfile -t sources < <(grep -v '^$' "$dir/sources.txt")
for source in "${sources[@]}"; do
    header=$(<"$source")
    header=${header#'#include "'}
    printf '%s\t%s\n' "$source" "${header%'"'}"
done >"$work/headers"
awk "${model[@]}" -v projectDirs="$work/projectDirs" -v includes="$dir/includes.txt" \
    -f "$(dirname "$0")/header_check_plan.awk" "$work/headers" >"$work/plan"

# One compiler run, a line of the plan: its sources after set <set> unless it
# is 0; the set is made first and removed right after.
run() {
    local work=$1 cxx=$2 pch=$3 group status=0 job args
    IFS=$'\t' read -ra job <<<"$4"
    group=${job[0]}
    set -- "${job[@]:1}"
    mapfile -t args <"$work/args"
    if [ "$group" = 0 ]; then
        "$cxx" "${args[@]}" -fsyntax-only "$@"
        return
    fi
    "$cxx" "${args[@]}" -x c++-header "$work/set$group.h" -o "$work/set$group.h.$pch" &&
        "$cxx" "${args[@]}" -Winvalid-pch -fsyntax-only -include "$work/set$group.h" "$@" || status=$?
    rm -f "$work/set$group.h.$pch"
    return "$status"
}
export -f run

sets=0
while IFS=$'\t' read -r kind set rest; do
    [ "$kind" = P ] || continue
    tr '\t' '\n' <<<"$rest" | sed 's/^/#include /' >"$work/set$set.h"
    sets=$((sets + 1))
done <"$work/plan"
if grep '^J' "$work/plan" | cut -f2- | tr '\n' '\0' |
    xargs -0 -n 1 -P "$jobs" bash -c 'run "$@"' run "$work" "$cxx" "$pch"; then
    echo "${#sources[@]} headers compile on their own ($sets precompiled sets of library headers shared)"
else
    echo "a header does not compile on its own (see above)" >&2
    exit 1
fi
