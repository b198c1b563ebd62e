#include "engine/support/expression/expression_tree.h"

#include <utility>
#include <vector>

#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {

// The whole-tree helpers walk without recursion: an IN list is a chain of
// Right links as long as the list, and a deep tree must not run the caller's
// stack out.

void FreeExpression(TExpToken*& root) {
    if (root) FreeExpressionTree(root);
}

void FreeExpressionTree(TExpToken*& root) {
    // Post-order without a stack of our own: each child is cut from its slot
    // on the way down and remembers the way back in its Parent link, which a
    // node on its way to the pool no longer needs.
    TExpToken* node = root;
    root = nullptr;
    node->Parent = nullptr;
    while (node) {
        TExpToken** slot = node->Left ? &node->Left : node->Right ? &node->Right : node->Third ? &node->Third : nullptr;
        if (slot) {
            TExpToken* child = *slot;
            *slot = nullptr;
            child->Parent = node;
            node = child;
            continue;
        }
        TExpToken* parent = node->Parent;
        FreeExpToken(node);
        node = parent;
    }
}

TExpToken* CopyExpression(const TExpToken* root) { return root ? CopyExpressionTree(root) : nullptr; }

namespace {

// A node of the copy, its links cut, so that a failure on the way frees only
// the copy and never reaches into the source.
TExpToken* CopyNode(const TExpToken& source) {
    TExpTokenPtr copy(NewExpToken());
    copy->Assign(source);
    copy->Left = copy->Right = copy->Third = nullptr;
    return copy.release();
}

}  // namespace

TExpToken* CopyExpressionTree(const TExpToken* root) {
    TExpTokenPtr copy(CopyNode(*root));
    // Pre-order, Left before Right before Third: the slots still to fill, the
    // next one last.
    std::vector<std::pair<const TExpToken*, TExpToken**>> pending;
    auto push = [&pending](const TExpToken* source, TExpToken* target) {
        if (source->Third) pending.emplace_back(source->Third, &target->Third);
        if (source->Right) pending.emplace_back(source->Right, &target->Right);
        if (source->Left) pending.emplace_back(source->Left, &target->Left);
    };
    push(root, copy.get());
    while (!pending.empty()) {
        const auto [source, slot] = pending.back();
        pending.pop_back();
        *slot = CopyNode(*source);
        push(source, *slot);
    }
    return copy.release();
}

bool SameExpression(const TExpToken* a, const TExpToken* b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return SameExpressionTree(a, b);
}

bool SameExpressionTree(const TExpToken* a, const TExpToken* b) {
    std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        const TExpToken* const childrenX[] = {x->Left, x->Right, x->Third};
        const TExpToken* const childrenY[] = {y->Left, y->Right, y->Third};
        for (int i = 0; i < 3; ++i) {
            if (!childrenX[i] && !childrenY[i]) continue;
            if (!childrenX[i] || !childrenY[i]) return false;
            pending.emplace_back(childrenX[i], childrenY[i]);
        }
        if (!x->SameAs(*y)) return false;
    }
    return true;
}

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

bool IsComparison(const TExpToken& node) {
    return node.Kind == ExpKind::Binary && node.Code >= ExpCode::Equal && node.Code <= ExpCode::LessEqual;
}

std::uint8_t Mirrored(std::uint8_t code) {
    switch (code) {
        case ExpCode::Greater: return ExpCode::Less;
        case ExpCode::Less: return ExpCode::Greater;
        case ExpCode::GreaterEqual: return ExpCode::LessEqual;
        case ExpCode::LessEqual: return ExpCode::GreaterEqual;
        default: return code;
    }
}

bool IsNotAndOr(const TExpToken& node) {
    return (node.Kind == ExpKind::Unary && node.Code == ExpCode::Not) ||
           (node.Kind == ExpKind::Binary && (node.Code == ExpCode::And || node.Code == ExpCode::Or));
}

bool ReadsColumns(const TExpToken* root) {
    std::vector<const TExpToken*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::Column) return true;
        for (const TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    return false;
}

}  // namespace vantrel
