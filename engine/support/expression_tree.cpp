/*
 * Frees, deep-copies and compares expression trees of TExpToken nodes, each with up to three
 * children (Left, Right, Third), and maps aggregate function names to their codes. The public
 * wrappers accept null roots; the Tree variants recurse and need a non-null root.
 */
#include "engine/support/expression_tree.h"

#include "engine/support/exp_token_stack.h"
#include "engine/support/string_utils.h"

namespace vantrel {

void FreeExpression(TExpToken*& root) {
    if (root) FreeExpressionTree(root);
}

// Children are freed before the node itself, so each child link is read while its owner still
// exists.
void FreeExpressionTree(TExpToken*& root) {
    if (root->Left) FreeExpressionTree(root->Left);
    if (root->Right) FreeExpressionTree(root->Right);
    if (root->Third) FreeExpressionTree(root->Third);
    FreeExpToken(root);
}

TExpToken* CopyExpression(const TExpToken* root) { return root ? CopyExpressionTree(root) : nullptr; }

TExpToken* CopyExpressionTree(const TExpToken* root) {
    TExpTokenPtr copy(NewExpToken());
    copy->Assign(*root);
    // Children are copied one by one so that a failure leaves no shared links.
    copy->Left = copy->Right = copy->Third = nullptr;
    if (root->Left) copy->Left = CopyExpressionTree(root->Left);
    if (root->Right) copy->Right = CopyExpressionTree(root->Right);
    if (root->Third) copy->Third = CopyExpressionTree(root->Third);
    return copy.release();
}

bool SameExpression(const TExpToken* a, const TExpToken* b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return SameExpressionTree(a, b);
}

// Two trees are the same only if each child slot is null in both or holds equal subtrees; the
// children are compared before the node's own SameAs.
bool SameExpressionTree(const TExpToken* a, const TExpToken* b) {
    const TExpToken* const childrenA[] = {a->Left, a->Right, a->Third};
    const TExpToken* const childrenB[] = {b->Left, b->Right, b->Third};
    for (int i = 0; i < 3; ++i) {
        if (!childrenA[i] && !childrenB[i]) continue;
        if (!childrenA[i] || !childrenB[i]) return false;
        if (!SameExpressionTree(childrenA[i], childrenB[i])) return false;
    }
    return a->SameAs(*b);
}

// Matching ignores case, so "sum" and "Sum" both give ExpCode::Sum; any other name gives 0.
std::uint8_t AggregateFunctionCode(const std::string& name) {
    static const struct {
        const char* Name;
        std::uint8_t Code;
    } kAggregates[] = {{"SUM", ExpCode::Sum},
                       {"AVG", ExpCode::Avg},
                       {"MIN", ExpCode::Min},
                       {"MAX", ExpCode::Max},
                       {"COUNT", ExpCode::Count}};
    for (const auto& entry : kAggregates)
        if (SameTextIgnoreCase(name, entry.Name)) return entry.Code;
    return 0;
}

}  // namespace vantrel
