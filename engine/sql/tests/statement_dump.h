#pragma once
// Test support for the SQL parsers: a parsed statement printed in a compact,
// stable one-line form, and the message of a failing parse.
#include <functional>
#include <string>

#include "engine/sql/query_statement.h"

namespace vantrel::testing_support {

// Kind and flags, then each part that is set: from[...] cols[...] into=
// where= group[...] having= order[...] targets[...] values[...] fields[...]
// indexes[...] and the options. Sub-selects follow as " | sub: ...".
std::string DumpStatement(TQueryStatement& statement);
std::string DumpQuery(const TDataQuery& query, const std::string& databasePath);
// (op operands...) prefix form; a column as written, 'text', 12, ?, NULL;
// "@k" after an operator marked by an ON clause (k: the join kind recorded).
std::string DumpTree(const TExpToken* node);

// "<code>: <message after the code's own text>" or "no error".
std::string SqlErrorOf(const std::function<void()>& action);

}  // namespace vantrel::testing_support
