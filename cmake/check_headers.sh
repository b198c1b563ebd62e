#!/usr/bin/env bash
# Compiles the source of every header (see HeaderCheck.cmake) for syntax
# only, a batch of sources per compiler run and `jobs` runs at a time; fails
# when one header does not compile on its own. The compiler's message names
# the header.
#   check_headers.sh <compiler> <header_check dir> <jobs> <source root> <build root>
set -euo pipefail
cxx=$1 dir=$2 jobs=$3 sourceRoot=$4 buildRoot=$5

args=(-fsyntax-only)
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
        "$sourceRoot"/* | "$buildRoot"/*) args+=("-I$include") ;;
        *) args+=(-isystem "$include") ;;
    esac
done <"$dir/includes.txt"

# Eight batches per run: few compiler starts, yet the runs end close together.
mapfile -t sources < <(grep -v '^$' "$dir/sources.txt")
batch=$(((${#sources[@]} + jobs * 8 - 1) / (jobs * 8)))
if printf '%s\0' "${sources[@]}" | xargs -0 -n "$batch" -P "$jobs" "$cxx" "${args[@]}"; then
    echo "${#sources[@]} headers compile on their own"
else
    echo "a header does not compile on its own (see above)" >&2
    exit 1
fi
