/*
 * Builds a join edge's condition and manages the filter it puts on the target's cursor.
 * AddCondition joins conditions with AND, and ReverseConditions and PutTargetColumnsLeft swap
 * comparison operands. BuildFilter installs or updates the filter through SetLastFilter, while
 * DropFilter or the destructor removes it as long as the target's cursor exists.
 */
#include "engine/sql/statement/table_join.h"

#include <utility>
#include <vector>

#include "engine/sql/statement/source_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/core/release_quietly.h"

namespace vantrel {
namespace {

// Every comparison reached from the root through NOT, AND and OR.
template <class Visit>
void ForEachComparison(TExpToken& root, Visit visit) {
    // Uses an explicit stack instead of recursion. Operands of a comparison are not searched, so
    // comparisons nested inside them are never visited.
    std::vector<TExpToken*> pending{&root};
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (IsNotAndOr(*node)) {
            if (node->Left) pending.push_back(node->Left);
            if (node->Right) pending.push_back(node->Right);
        } else if (IsComparison(*node)) {
            visit(*node);
        }
    }
}

// The same comparison with its operands exchanged.
void Turn(TExpToken& comparison) {
    std::swap(comparison.Left, comparison.Right);
    comparison.Code = Mirrored(comparison.Code);
}

}  // namespace

// Destruction must not throw, so a failed drop is ignored.
TTableJoin::~TTableJoin() { ReleaseQuietly([this] { DropFilter(); }); }

void TTableJoin::AddCondition(TJoinKind kind, TExpTokenPtr condition) {
    if (!condition) return;
    // An edge that is plain, or that has no condition yet, takes the new kind. The first condition
    // is stored as given; later ones are ANDed after it. Example: a plain edge with X, given (k,
    // Y), becomes kind k with AND(X, Y).
    if (Kind == TJoinKind::Plain || !Condition) {
        Kind = kind;
        if (!Condition) {
            Condition = std::move(condition);
            return;
        }
    }
    // The AND node takes ownership of both operands.
    TExpTokenPtr both(NewExpToken());
    both->Kind = ExpKind::Binary;
    both->Code = ExpCode::And;
    both->Text = "AND";
    both->DataType = eftBoolean;
    both->Left = Condition.release();
    both->Right = condition.release();
    Condition = std::move(both);
}

void TTableJoin::ReverseConditions() {
    if (Condition) ForEachComparison(*Condition, Turn);
}

void TTableJoin::PutTargetColumnsLeft(TExpToken& bound) const {
    auto isTargetColumn = [this](const TExpToken* node) {
        return node && node->Kind == ExpKind::Column && node->ColumnRef == Target;
    };
    ForEachComparison(bound, [&](TExpToken& comparison) {
        // A comparison with target columns on both sides, or on neither, is left as it is.
        if (isTargetColumn(comparison.Right) && !isTargetColumn(comparison.Left)) Turn(comparison);
    });
}

void TTableJoin::BuildFilter(TExpTokenPtr boundCondition) {
    // Without a condition, target or target cursor nothing is built and the condition is
    // discarded.
    if (!boundCondition || !Target || !Target->Cursor) return;
    SetLastFilter(*Target->Cursor, std::move(boundCondition), Filter);
}

void SetLastFilter(TDataCursor& cursor, TExpTokenPtr condition, TFilter*& filter) {
    // An existing filter gets the new expression in place. Otherwise a new filter is added that
    // owns its expression and is marked EvaluateLast, and it is activated right away.
    if (filter) {
        cursor.UpdateFilter(condition.release(), filter);
        return;
    }
    TFilter* made = nullptr;
    TFilterParams params;
    params.Expression = condition.get();
    params.OwnsExpression = true;
    params.EvaluateLast = true;
    cursor.AddFilter(params, made);
    condition.release();  // the filter holds it now
    filter = made;
    cursor.ActivateFilter(made);
}

void TTableJoin::DropFilter() {
    if (!Filter) return;
    TFilter* filter = Filter;
    // Cleared before the drop, so a failing drop is not tried again later.
    Filter = nullptr;
    if (Target && Target->Cursor) Target->Cursor->DropFilter(filter);
}

}  // namespace vantrel
