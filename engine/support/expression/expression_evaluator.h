#pragma once
// Evaluation of a checked (usually prepared) expression tree for one record.
// Column values come from the user's callback; every evaluated node yields a
// new pool node holding its value, and every intermediate one is released
// before returning. The caller releases the result with FreeExpToken (or
// FreeExpression). Evaluation raises no type errors (the checker has refused
// what the operators cannot do); errors of the callback propagate.
#include <cstdint>

#include "engine/support/expression/exp_token.h"

namespace vantrel {

// Stores the value of the column that `node` (made from a column node: it
// carries FieldNumber and, for SQL, ColumnRef) names, for the record in
// `recordBuffer`, into the node's buffer in the column's stored form and sets
// IsNull for a blank field. A BLOB is read whole: size length + 1 through
// SetDataSize, NUL-terminated.
using TColumnValueProc = void (*)(void* context, const void* recordBuffer, TExpToken* node);

struct TColumnValue {
    TColumnValueProc Proc = nullptr;  // nullptr: a column evaluates to a copy of its node
    void* Context = nullptr;
};

// The value of `node` for the record: a constant node (kind 5; kind 4 with
// its SubQuery for a sub-select) with the node's text, type, size and
// bindings, and no children.
TExpToken* EvaluateExpression(const TExpToken* node, const void* recordBuffer, const TColumnValue& columnValue,
                              std::uint16_t languageId, std::uint16_t sortId);

// Evaluates the constant subtree `node` without a record and converts a
// result of another type than `target`'s to it (not NULL and string results);
// a converted result takes the target's type, subtype, size and scale.
TExpToken* EvaluateConstantAs(const TExpToken* target, const TExpToken* node, const TColumnValue& columnValue,
                              std::uint16_t languageId, std::uint16_t sortId);

}  // namespace vantrel
