#pragma once
// Whole-tree helpers over expression nodes: release, deep copy, structural
// equality and the aggregate name lookup. Every node goes to and comes from
// the pool of exp_token_stack.h.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/support/expression/exp_token.h"

namespace vantrel {

// None of these recurse: an IN list of any length, chained through Right, is
// released, copied and compared without running the stack out.

// Releases the tree (nullptr is ignored) and sets the reference to nullptr.
void FreeExpression(TExpToken*& root);
// Left, then Right (and so the chains hanging there), then Third, then the
// node. Overwrites the Parent links of the released nodes on the way.
void FreeExpressionTree(TExpToken*& root);

// A deep copy; Parent links keep pointing into the source until checked again,
// SubQuery and ColumnRef are shared.
TExpToken* CopyExpression(const TExpToken* root);
TExpToken* CopyExpressionTree(const TExpToken* root);

bool SameExpression(const TExpToken* a, const TExpToken* b);
bool SameExpressionTree(const TExpToken* a, const TExpToken* b);

// Node shapes the SQL planners and the join loop ask about.
// A comparison of two operands: =, <>, >, <, >= or <=.
bool IsComparison(const TExpToken& node);
// The comparison code that holds with the operands exchanged (< for >);
// other codes come back unchanged.
std::uint8_t Mirrored(std::uint8_t code);
// NOT, AND or OR: the nodes an ON condition is walked through.
bool IsNotAndOr(const TExpToken& node);
// Whether any node of the tree is a column (nullptr reads none).
bool ReadsColumns(const TExpToken* root);

// 23 SUM, 24 COUNT, 25 MIN, 26 MAX, 27 AVG (any case); 0 for other names.
std::uint8_t AggregateFunctionCode(const std::string& name);

// Holds a tree under construction and releases it unless released first.
struct TExpressionDeleter {
    void operator()(TExpToken* root) const { FreeExpression(root); }
};
using TExpTokenPtr = std::unique_ptr<TExpToken, TExpressionDeleter>;

}  // namespace vantrel
