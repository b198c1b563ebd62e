#!/usr/bin/env bash
# The engine-reach check on a small tree: each case plants one file with one
# include line and says whether the check must pass.
#   check_engine_reach_test.sh <source root> <work folder in the build tree>
set -euo pipefail
sourceRoot=$1 work=$2
check="$sourceRoot/scripts/check-engine-reach.sh"

failures=0
while IFS='|' read -r expected file line; do
    rm -rf "$work"
    mkdir -p "$work/app" "$work/converter" "$work/restart" "$work/shared"
    mkdir -p "$(dirname "$work/$file")"
    printf '#pragma once\n%s\n' "$line" >"$work/$file"
    if "$check" "$work" >"$work/output" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "FAILED: expected the check to $expected on $file: $line" >&2
        cat "$work/output" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
pass|app/form.cpp|#include "engine/components/table/vantrel_table.h"
pass|shared/schema/schema.cpp|#include "engine/support/core/errors.h"
pass|app/tests/form_test.cpp|#include "engine/storage/cursor/data_cursor.h"
pass|app/form.cpp|// #include "engine/storage/cursor/data_cursor.h" is not used
fail|app/form.cpp|#include "engine/storage/cursor/data_cursor.h"
fail|app/catalogue/rules.h|#  include "engine/storage/index/index_descriptor.h"
fail|converter/conversion.cpp|#include <engine/storage/session/data_directory.h>
fail|shared/schema/schema.cpp|#include "engine/sql/data_query.h"
fail|restart/restart.cpp|#include "engine/storage/session/data_session.h"
fail|app/form.cpp|#include "../engine/storage/cursor/data_cursor.h"
fail|app/catalogue/rules.h|#include "../../engine/sql/data_query.h"
fail|app/form.cpp|#include "engine/components/../storage/cursor/data_cursor.h"
fail|converter/conversion.cpp|#include <engine/components/../sql/./data_query.h>
fail|shared/schema/schema.cpp|#include "./../../engine//storage/index/index_descriptor.h"
pass|app/form.cpp|#include "../engine/components/table/vantrel_table.h"
pass|app/form.cpp|#include "engine/storage/../components/table/vantrel_table.h"
pass|app/form.cpp|#include <../engine/storage/cursor/data_cursor.h>
pass|app/catalogue/rules.h|#include "../engine/storage/cursor/data_cursor.h"
CASES

# A planted include is named with its file and line.
rm -rf "$work"
mkdir -p "$work/app"
printf '#include <string>\n#include "engine/storage/cursor/data_cursor.h"\n' >"$work/app/form.cpp"
"$check" "$work" >"$work/output" 2>&1 || true
if ! grep -q '^app/form.cpp:2: ' "$work/output"; then
    cat "$work/output" >&2
    echo "FAILED: the planted include was not named with its file and line" >&2
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "the engine-reach check passes component includes and fails each storage or SQL one"
exit $((failures > 0))
