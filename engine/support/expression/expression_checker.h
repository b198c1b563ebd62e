#pragma once
// Checks a parsed expression tree once: binds its columns through the user's
// callback, decides whether operand types fit, and sets every node's result
// type, subtype, size and scale. On the way it turns quoted strings that name
// columns into columns, converts date, time and timestamp texts into stored
// values, and, for conditions, rewrites bare boolean operands into
// comparisons with True. Errors are raised with the user's error code; the
// tree keeps the changes made before the error and stays the caller's.
#include <cstdint>
#include <string>

#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token.h"

namespace vantrel {

// Finds the column named by the node's ColumnName (and, for SQL, its
// TableQualifier). On success it sets the node's type, subtype, size
// (SetDataSize) and scale and what evaluation needs to fetch the value, and
// returns true; otherwise it returns false and changes nothing. Never called
// for "*".
using TBindColumnProc = bool (*)(void* context, TExpToken* node);

struct TBindColumn {
    TBindColumnProc Proc = nullptr;
    void* Context = nullptr;
};

// Checks the subtree at `node`; `parent` is nullptr for the root.
// `convertBooleans` is set for conditions (filters, WHERE, JOIN, HAVING).
void CheckExpression(TEngineErrorCode errorCode, const std::string& tableName, const std::string& context,
                     TExpToken* node, TExpToken* parent, const TBindColumn& bindColumn, bool convertBooleans);

// Validates the arguments of a data type read by ParseDataType and sets the
// node's size and scale (and a BLOB's subtype).
void CheckDataTypeArguments(TEngineErrorCode errorCode, const std::string& tableName, const std::string& context,
                            TExpToken* node);

// Rewrites the node in place into (copy of node) = True.
void BooleanColumnToComparison(TExpToken* node);

}  // namespace vantrel
