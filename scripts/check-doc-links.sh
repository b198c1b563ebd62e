#!/usr/bin/env bash
# Checks every relative link of README.md and docs/*.md: the file it names
# exists, and so does the heading its #anchor names (anchors as the hosting
# site makes them: lower case, punctuation dropped, blanks as hyphens, -1, -2
# for repeated headings). Links to other sites are not fetched.
#   check-doc-links.sh [ROOT]      (ROOT: the source tree, default the current folder)
set -euo pipefail
root=${1:-.}
cd "$root"

# Prints "line<TAB>target" for each link outside code blocks and code spans.
links() {
    awk '
        /^[ \t]*```/ { fenced = !fenced; next }
        fenced { next }
        {
            text = $0
            gsub(/`[^`]*`/, "", text)
            while (match(text, /\]\([^)[:space:]]*\)/)) {
                print NR "\t" substr(text, RSTART + 2, RLENGTH - 3)
                text = substr(text, RSTART + RLENGTH)
            }
        }' "$1"
}

# Prints the anchor of every heading of a Markdown file, one a line.
anchors() {
    awk '
        /^[ \t]*```/ { fenced = !fenced; next }
        fenced || !/^#+ / { next }
        {
            text = tolower($0)
            sub(/^#+ +/, "", text)
            sub(/ +#+ *$/, "", text)
            gsub(/[^a-z0-9 _-]/, "", text)
            gsub(/ /, "-", text)
            anchor = text
            if (text in seen) anchor = text "-" seen[text]
            seen[text]++
            print anchor
        }' "$1"
}

status=0
files=(README.md)
[ -d docs ] && files+=(docs/*.md)
for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    dir=$(dirname "$file")
    while IFS=$'\t' read -r line target; do
        case "$target" in
            [a-zA-Z]*:*) continue ;;  # another site or a mail address
        esac
        path=${target%%#*}
        anchor=""
        [ "$path" != "$target" ] && anchor=${target#*#}
        if [ -z "$path" ]; then
            resolved=$file
        else
            resolved=$dir/$path
        fi
        if [ ! -e "$resolved" ]; then
            echo "$file:$line: $target: no such file" >&2
            status=1
            continue
        fi
        if [ -n "$anchor" ]; then
            if [ ! -f "$resolved" ] || ! anchors "$resolved" | grep -qxF -- "$anchor"; then
                echo "$file:$line: $target: no heading with that anchor" >&2
                status=1
            fi
        fi
    done < <(links "$file")
done
[ $status -eq 0 ] && echo "every relative link of ${files[*]} resolves"
exit $status
