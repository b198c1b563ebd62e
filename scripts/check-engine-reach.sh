#!/usr/bin/env bash
# The program, its converter, the restart program and the shared schema reach
# the engine through its components (and the support library): a file of
# theirs outside a tests/ folder that includes a storage or SQL header of the
# engine is named, and the check fails. An include's path is resolved before
# it is matched, as the compiler looks for it: a quoted one beside the
# including file and from the source tree's top, one in <> from the top, each
# with its "." and ".." steps taken ("../engine/storage/..." from app/, or
# "engine/components/../storage/...", is a storage header too).
#   check-engine-reach.sh [ROOT]      (ROOT: the source tree, default the current folder)
set -euo pipefail
root=${1:-.}
cd "$root"

found=0
while IFS= read -r report; do
    echo "$report: reach the engine through engine/components/" >&2
    found=1
done < <(find app converter restart shared -type f \( -name '*.h' -o -name '*.cpp' \) -not -path '*/tests/*' -print0 2>/dev/null |
    sort -z | xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' |
    awk '
        # The path without "." steps, empty steps and the ".." steps that
        # climb back out of a folder it named; a ".." above its start stays.
        function normal(path,    n, parts, kept, k, i, out) {
            n = split(path, parts, "/"); k = 0
            for (i = 1; i <= n; i++) {
                if (parts[i] == "" || parts[i] == ".") continue
                if (parts[i] == ".." && k > 0 && kept[k] != "..") { k--; continue }
                kept[++k] = parts[i]
            }
            out = ""
            for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") kept[i]
            return out
        }
        function reached(path) { return path ~ /^engine\/(storage|sql)\// }
        {
            file = $0; sub(/:.*/, "", file)
            rest = substr($0, length(file) + 2)
            line = rest; sub(/:.*/, "", line)
            text = substr(rest, length(line) + 2)
            spec = text; sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*/, "", spec)
            quoted = substr(spec, 1, 1) == "\""
            spec = substr(spec, 2); sub(quoted ? "\".*" : ">.*", "", spec)
            folder = file; if (!sub(/\/[^\/]*$/, "", folder)) folder = "."
            # An absolute path names no file of the tree.
            relative = substr(spec, 1, 1) != "/"
            hit = relative && reached(normal(spec))
            if (relative && quoted) hit = hit || reached(normal(folder "/" spec))
            if (hit) print file ":" line ": " text
        }')

[ $found -eq 0 ] && echo "the program reaches the engine only through its components"
exit $found
