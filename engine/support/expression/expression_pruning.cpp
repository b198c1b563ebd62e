/*
 * Rewrites and inspects expression trees in place. PruneExpression first drops = and <>
 * comparisons with a NULL constant, then works bottom-up through binary nodes, unary nodes and IF.
 * It removes a node whose operand went, or collapses a binary node onto its surviving operand, and
 * sends removed nodes back to the pool through FreeExpressionTree. The other functions only read:
 * IsTopLevelOr looks down through NOTs, IsUnderNot looks up through Parent links, and
 * ExpressionHas applies a caller's test to the operands the planner considers.
 */
#include "engine/support/expression/expression_pruning.h"

#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {
namespace {

bool IsNullConstant(const TExpToken* node) { return node && node->Kind == ExpKind::Constant && node->IsNull; }

// Partial compares are comparisons of two operands like binary nodes.
bool IsBinaryShape(const TExpToken* node) {
    return node->Kind == ExpKind::Binary || node->Kind == ExpKind::PartialCompare;
}

// Relies on the aggregate codes forming one range from Sum to Avg.
bool IsAggregate(std::uint8_t code) { return code >= ExpCode::Sum && code <= ExpCode::Avg; }

// Prunes the subtree on `slot`; a removed one leaves the slot empty.
bool PruneSlot(TExpToken*& slot) {
    if (!slot || !PruneExpression(slot)) return false;
    slot = nullptr;
    return true;
}

// FreeExpressionTree nulls only this local copy of the pointer, so callers clear their own
// reference, as PruneSlot does.
void Remove(TExpToken* node) { FreeExpressionTree(node); }

// Whether a node that `wanted` picks is found through the operands the
// planner looks at: both of a comparison or operator, the three of IF, and
// the Left of other functions, predicates and unary operators.
template <typename Wanted>
bool ExpressionHas(const TExpToken* node, Wanted wanted) {
    if (!node) return false;
    if (wanted(node)) return true;
    if (IsBinaryShape(node)) return ExpressionHas(node->Left, wanted) || ExpressionHas(node->Right, wanted);
    switch (node->Kind) {
        case ExpKind::Function:
            if (node->Code == ExpCode::If)
                return ExpressionHas(node->Left, wanted) || ExpressionHas(node->Right, wanted) ||
                       ExpressionHas(node->Third, wanted);
            return ExpressionHas(node->Left, wanted);
        // IN list items, chained on a predicate's Right, and function arguments past Left are
        // never tested, unlike ReadsColumns, which follows every link.
        case ExpKind::Predicate:
        case ExpKind::Unary:
            return ExpressionHas(node->Left, wanted);
        default:
            return false;
    }
}

}  // namespace

bool PruneExpression(TExpToken* node) {
    if (!node) return false;
    switch (node->Kind) {
        case ExpKind::Binary: {
            // `a = NULL` and `NULL <> a` go whole, operands included, without looking inside them.
            if ((node->Code == ExpCode::Equal || node->Code == ExpCode::NotEqual) &&
                (IsNullConstant(node->Left) || IsNullConstant(node->Right))) {
                Remove(node);
                return true;
            }
            // Both sides are pruned before deciding. For (a = NULL) AND (b > 1), the left slot
            // empties and the right stays.
            const bool leftGone = PruneSlot(node->Left);
            const bool rightGone = PruneSlot(node->Right);
            if (leftGone && rightGone) {
                Remove(node);
                return true;
            }
            if (leftGone || rightGone) {
                // The node takes the remaining operand's place, fields and children.
                TExpToken* other = leftGone ? node->Right : node->Left;
                TExpToken* parent = node->Parent;
                node->Assign(*other);
                node->Parent = parent;
                for (TExpToken* child : {node->Left, node->Right, node->Third})
                    if (child) child->Parent = node;
                FreeExpToken(other);
            }
            return false;
        }
        case ExpKind::Unary:
            // A unary over a removed operand, like NOT (a = NULL), goes with it.
            if (!PruneSlot(node->Left)) return false;
            Remove(node);
            return true;
        case ExpKind::Function: {
            // Other functions are not looked into.
            if (node->Code != ExpCode::If) return false;
            bool removed = PruneSlot(node->Left);
            // All three operands are pruned even after one goes, and any removal frees the whole
            // IF.
            removed = PruneSlot(node->Right) || removed;
            removed = PruneSlot(node->Third) || removed;
            if (!removed) return false;
            Remove(node);
            return true;
        }
        // Predicates, partial compares, columns and constants are neither removed nor looked into.
        default:
            return false;
    }
}

bool IsTopLevelOr(const TExpToken* node) {
    if (!node) return false;
    if (node->Kind == ExpKind::Binary) return node->Code == ExpCode::Or;
    // NOT (a OR b) gives false, NOT NOT (a OR b) gives true, and NOT (a = 1) gives true.
    if (node->Kind == ExpKind::Unary && node->Code == ExpCode::Not) return !IsTopLevelOr(node->Left);
    return false;
}

bool IsUnderNot(const TExpToken* node) {
    if (!node) return false;
    if (node->Kind == ExpKind::Unary) return node->Code == ExpCode::Not;
    // For a = 1 under AND under NOT this gives true. A function, predicate or non-NOT unary stops
    // the walk with false, and a node that is itself a NOT gives true.
    if (IsBinaryShape(node)) return IsUnderNot(node->Parent);
    return false;
}

bool ExpressionHasColumns(const TExpToken* node) {
    return ExpressionHas(node, [](const TExpToken* n) { return n->Kind == ExpKind::Column; });
}

bool ExpressionHasAggregates(const TExpToken* node) {
    return ExpressionHas(node, [](const TExpToken* n) { return n->Kind == ExpKind::Function && IsAggregate(n->Code); });
}

}  // namespace vantrel
