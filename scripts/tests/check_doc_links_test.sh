#!/usr/bin/env bash
# The link check of the documentation on a small tree: each case is one line
# of a README that links into docs/guide.md, and whether the check must pass.
#   check_doc_links_test.sh <source root> <work folder in the build tree>
set -euo pipefail
sourceRoot=$1 work=$2
check="$sourceRoot/scripts/check-doc-links.sh"

rm -rf "$work"
mkdir -p "$work/docs"
cat >"$work/docs/guide.md" <<'GUIDE'
# Guide

## Backup and restore

## Ranges of issues, trade paperbacks and reports

## Notes

## Notes

```sh
## Not a heading
```
GUIDE

failures=0
while IFS='|' read -r expected line; do
    printf '# Title\n\n## Where the rest is\n\n%s\n' "$line" >"$work/README.md"
    if "$check" "$work" >"$work/output" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "FAILED: expected the check to $expected on: $line" >&2
        cat "$work/output" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
pass|[guide](docs/guide.md)
pass|[restore](docs/guide.md#backup-and-restore)
pass|[ranges](docs/guide.md#ranges-of-issues-trade-paperbacks-and-reports)
pass|[second notes](docs/guide.md#notes-1)
pass|[here](#where-the-rest-is)
pass|[site](https://example.org/missing) and [mail](mailto:someone@example.org)
pass|`[not a link](docs/missing.md)` in a code span
fail|[missing file](docs/missing.md)
fail|[missing heading](docs/guide.md#backup)
fail|[third notes](docs/guide.md#notes-2)
fail|[heading in a code block](docs/guide.md#not-a-heading)
fail|[missing here](#nowhere)
fail|[case](docs/Guide.md)
CASES

# A broken link is reported with its file and line.
printf '# Title\n\nText\n[gone](docs/gone.md#x)\n' >"$work/README.md"
"$check" "$work" >"$work/output" 2>&1 || true
if ! grep -q '^README.md:4: docs/gone.md#x: no such file' "$work/output"; then
    cat "$work/output" >&2
    echo "FAILED: the broken link was not named with its file and line" >&2
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "the link check passes good links and fails each broken one"
exit $((failures > 0))
