#!/usr/bin/env bash
# The program, its converter, the restart program and the shared schema reach
# the engine through its components (and the support library): a file of
# theirs outside a tests/ folder that includes a storage or SQL header of the
# engine is named, and the check fails.
#   check-engine-reach.sh [ROOT]      (ROOT: the source tree, default the current folder)
set -euo pipefail
root=${1:-.}
cd "$root"

found=0
while IFS= read -r -d '' file; do
    while IFS=: read -r line text; do
        echo "$file:$line: $text: reach the engine through engine/components/" >&2
        found=1
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]engine/(storage|sql)/' "$file" || true)
done < <(find app converter restart shared -type f \( -name '*.h' -o -name '*.cpp' \) -not -path '*/tests/*' -print0 2>/dev/null | sort -z)

[ $found -eq 0 ] && echo "the program reaches the engine only through its components"
exit $found
