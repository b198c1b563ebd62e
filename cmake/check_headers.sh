#!/usr/bin/env bash
# Compiles the source of every header (see HeaderCheck.cmake) for syntax
# only, a batch of sources per compiler run and `jobs` runs at a time; fails
# when one header does not compile on its own. The compiler's message names
# the header.
#   check_headers.sh <compiler> <header_check dir> <jobs> <source root> <build root>
#
# Most of the time goes into the library headers a header starts with (Qt's,
# the test framework's). Where several headers start with the same one, it is
# compiled once beforehand and read ready-made: what the compiler sees is the
# same as when it reads the header itself first, so nothing is missed.
set -euo pipefail

if [ "${1:-}" = --batch ]; then
    # One compiler run: --batch <prefix or -> <source>...
    shift
    prefix=$1
    shift
    mapfile -t args <"$PV_HEADER_ARGS"
    if [ "$prefix" = - ]; then
        exec "$PV_HEADER_CXX" -fsyntax-only "${args[@]}" "$@"
    fi
    exec "$PV_HEADER_CXX" -fsyntax-only "${args[@]}" -Winvalid-pch -include "$prefix" "$@"
fi

cxx=$1 dir=$2 jobs=$3 sourceRoot=$4 buildRoot=$5

args=()
while IFS= read -r option; do
    [ -n "$option" ] && args+=("$option")
done <"$dir/options.txt"
mapfile -t implicit <"$dir/implicit.txt"
# The project's own folders warn as in the build; the libraries' are system
# folders, whose warnings are not the project's.
while IFS= read -r include; do
    [ -n "$include" ] || continue
    for known in "${implicit[@]}"; do
        [ "$include" = "$known" ] && continue 2
    done
    case "$include/" in
        "$sourceRoot"/* | "$buildRoot"/*) args+=("-I$include") ;;
        *) args+=(-isystem "$include") ;;
    esac
done <"$dir/includes.txt"
export PV_HEADER_CXX=$cxx PV_HEADER_ARGS=$dir/arguments.txt
printf '%s\n' "${args[@]}" >"$PV_HEADER_ARGS"

# Each source with the library header its header starts with: the first
# thing in it after comments and `#pragma once`, when that is an
# `#include <...>`; "-" when it starts otherwise.
mapfile -t sources < <(grep -v '^$' "$dir/sources.txt")
mapfile -t firsts < <(for source in "${sources[@]}"; do
    header=$(sed -n 's/^#include "\(.*\)"$/\1/p' "$source")
    awk '
        inComment { if (index($0, "*/")) inComment = 0; next }
        /^[ \t]*$/ || /^[ \t]*\/\// || /^#pragma once[ \t]*$/ { next }
        /^[ \t]*\/\*/ { if (!index($0, "*/")) inComment = 1; next }
        match($0, /^#include <[^>]+>[ \t]*(\/\/.*)?$/) { sub(/^#include </, ""); sub(/>.*$/, ""); print; exit }
        { print "-"; exit }
        END { if (NR == 0) print "-" }' "$header" | head -n 1
done)

# The library headers at least two headers start with, compiled once each.
pch=$dir/pch
rm -rf "$pch"
mkdir -p "$pch"
declare -A prefixOf=()
while read -r count first; do
    [ "$first" != - ] && [ "$count" -ge 2 ] || continue
    name=$pch/$(printf '%s' "$first" | tr -c 'A-Za-z0-9_' '_').h
    printf '#include <%s>\n' "$first" >"$name"
    prefixOf[$first]=$name
done < <(printf '%s\n' "${firsts[@]}" | sort | uniq -c)
if [ ${#prefixOf[@]} -gt 0 ]; then
    printf '%s\0' "${prefixOf[@]}" |
        xargs -0 -P "$jobs" -I{} "$cxx" "${args[@]}" -x c++-header {} -o {}.gch
fi

# Batches of sources of one start: eight per run, yet the runs end close together.
batch=$(((${#sources[@]} + jobs * 8 - 1) / (jobs * 8)))
declare -A members=()
for i in "${!sources[@]}"; do
    key=${prefixOf[${firsts[$i]}]:--}
    members[$key]+="${sources[$i]}"$'\n'
done
jobList=$dir/batches.txt
: >"$jobList"
for key in "${!members[@]}"; do
    mapfile -t group < <(printf '%s' "${members[$key]}")
    for ((i = 0; i < ${#group[@]}; i += batch)); do
        printf '%s %s\n' "$key" "${group[*]:i:batch}" >>"$jobList"
    done
done
if xargs -P "$jobs" -L 1 "$0" --batch <"$jobList"; then
    echo "${#sources[@]} headers compile on their own"
else
    echo "a header does not compile on its own (see above)" >&2
    exit 1
fi
