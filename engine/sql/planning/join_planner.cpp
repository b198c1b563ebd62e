// Join planning: chaining the listed tables into a cross join, placing the
// join comparisons of WHERE and ON as edges of a tree rooted at the driving
// table, and choosing the driving table by record count at each execution.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "engine/sql/statement/query_plan.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"

namespace vantrel {

// Joins two conditions under a new AND node that owns both and is their parent; an empty side
// returns the other side unchanged, so folding into an empty pointer builds a conjunction without
// a placeholder root.
TExpTokenPtr TQueryPlan::AndOf(TExpTokenPtr left, TExpTokenPtr right) {
    if (!left) return right;
    if (!right) return left;
    TExpTokenPtr both(NewExpToken());
    both->Kind = ExpKind::Binary;
    both->Code = ExpCode::And;
    both->Text = "AND";
    both->DataType = eftBoolean;
    both->SetDataSize(2);
    both->Left = left.release();
    both->Right = right.release();
    both->Left->Parent = both->Right->Parent = both.get();
    return both;
}

// Takes the node out of its place in the tree: the caller owns it then.
TExpTokenPtr TQueryPlan::Detach(TExpToken* node) {
    // A node without a parent is the root held by filters_; releasing it leaves the returned
    // pointer as its only owner. Otherwise the parent keeps a null child in the node's place.
    TExpToken* parent = node->Parent;
    node->Parent = nullptr;
    if (!parent) {
        filters_.release();
        return TExpTokenPtr(node);
    }
    if (parent->Left == node) parent->Left = nullptr;
    if (parent->Right == node) parent->Right = nullptr;
    return TExpTokenPtr(node);
}

// Puts `replacement` where `node` stood and frees `node`.
void TQueryPlan::ReplaceNode(TExpToken* node, TExpToken* replacement) {
    // Cutting the link to the replacement when it is the node's own child keeps FreeExpression
    // below from freeing it with the node.
    TExpToken* parent = node->Parent;
    if (replacement == node->Left) node->Left = nullptr;
    if (replacement == node->Right) node->Right = nullptr;
    replacement->Parent = parent;
    // Release before reset, so reset does not free the old root; FreeExpression frees it below.
    if (!parent) {
        filters_.release();
        filters_.reset(replacement);
    } else if (parent->Left == node) {
        parent->Left = replacement;
    } else {
        parent->Right = replacement;
    }
    node->Parent = nullptr;
    TExpToken* dead = node;
    FreeExpression(dead);
}

void TQueryPlan::PlaceJoinComparison(TExpTokenPtr comparison, std::uint16_t clause) {
    // SplitWhere only sends comparisons whose sides each read exactly one table, so the first
    // table of each side is its only one.
    auto* r = static_cast<TSourceTable*>(*TQueryPlan::TablesOf(comparison->Left).begin());
    auto* s = static_cast<TSourceTable*>(*TQueryPlan::TablesOf(comparison->Right).begin());
    const bool known = std::any_of(SourceTables.begin(), SourceTables.end(), [&](const auto& t) { return t.get() == r; }) &&
                       std::any_of(SourceTables.begin(), SourceTables.end(), [&](const auto& t) { return t.get() == s; });
    if (!r || !s || !known)
        RaiseEngineError(err::SqlError, {}, {}, {},
                         "Internal join error attempting to validate table correlation names involved in join");
    // A comparison from WHERE, or from an ON of a plain join, becomes an inner edge.
    auto kind = static_cast<TJoinKind>(comparison->JoinMark & kJoinKindMask);
    if (!(comparison->JoinMark & kOnClauseMark) || kind == TJoinKind::Plain) kind = TJoinKind::Inner;
    // The right-joined table stands first, so its edge is a left one.
    if (kind == TJoinKind::Right) kind = TJoinKind::Left;
    auto isExplicitTarget = [this](const TSourceTable* t) {
        return std::any_of(SourceTables.begin(), SourceTables.end(), [t](const auto& from) { return from->HasJoinTo(t); });
    };
    // The edge runs from r to s. An existing edge in either direction decides the direction, and
    // the target's Position is raised past its source's. Example: r at 1 and s at 2 with neither
    // edge present gives r→s unturned.
    bool turn = false;
    if (r->HasJoinTo(s)) {
        if (s->Position < r->Position) s->Position = static_cast<std::uint16_t>(r->Position + 1);
    } else if (s->HasJoinTo(r)) {
        if (r->Position < s->Position) r->Position = static_cast<std::uint16_t>(s->Position + 1);
        turn = true;
    } else if (s->Position < r->Position) {
        if (kind == TJoinKind::Inner && isExplicitTarget(r))
            s->Position = static_cast<std::uint16_t>(r->Position + 1);
        else
            turn = true;
    } else if (isExplicitTarget(s) && kind == TJoinKind::Inner && !isExplicitTarget(r)) {
        r->Position = static_cast<std::uint16_t>(s->Position + 1);
        turn = true;
    }
    if (turn) {
        // Turning mirrors the operator, so a.x < b.y becomes b.y > a.x.
        std::swap(comparison->Left, comparison->Right);
        comparison->Code = Mirrored(comparison->Code);
        std::swap(r, s);
    }
    r->AddJoin(kind, s, std::move(comparison));
    // The edge records the highest clause number merged into it: kWhereClause or the FromNumber of
    // an ON's table.
    for (const auto& join : r->Joins)
        if (join->Target == s && join->Kind == kind) join->Clause = std::max(join->Clause, clause);
}

namespace {

// A constant of the split's turning rule, known before the check: a quoted
// string may still turn out to name a column.
bool PlainConstant(const TExpToken& node) {
    // Non-parameter string constants are left out because they may still resolve to column names.
    return node.Kind == ExpKind::Constant && (node.DataType != eftString || node.IsParameter);
}

}  // namespace

// Walks the tree with an explicit stack, Third operands included, so that 5 < a becomes a > 5 with
// the column on the left.
void TQueryPlan::TurnConstantComparisons(TExpToken* where) {
    std::vector<TExpToken*> pending;
    if (where) pending.push_back(where);
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        if (IsComparison(*node) && node->Left && node->Right && PlainConstant(*node->Left) &&
            ReadsColumns(node->Right)) {
            std::swap(node->Left, node->Right);
            node->Code = Mirrored(node->Code);
        }
        for (TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
}

// Returns true when the node was taken out of the WHERE tree.
bool TQueryPlan::SplitWhere(TExpToken* node, const TOnClause* on, const std::vector<TOnClause>& onClauses,
                            bool hasJoin) {
    // An ON clause rooted at this node sets the context for it and for everything below it.
    for (const TOnClause& clause : onClauses)
        if (clause.Root == node) on = &clause;
    const bool isAnd = node->Kind == ExpKind::Binary && node->Code == ExpCode::And;
    const bool isOr = node->Kind == ExpKind::Binary && node->Code == ExpCode::Or;
    const bool isNot = node->Kind == ExpKind::Unary && node->Code == ExpCode::Not;
    const std::set<TSourceTable*> tables = TQueryPlan::TablesOf(node);
    const bool oneTable = tables.size() <= 1;
    // A condition of an outer join's ON that names only the preserved side
    // belongs to the join: preserved rows failing it still come out once.
    if (on && on->Kind != TJoinKind::Inner && oneTable && !isAnd && !tables.empty()) {
        TSourceTable* only = *tables.begin();
        // For a LEFT join, the ON's table is the joined side, so a condition naming any other
        // table names the preserved side; for a RIGHT join, the ON's table is the preserved one.
        const bool preserved = on->Kind == TJoinKind::Left ? only != on->Table : only == on->Table;
        if (preserved) {
            preservedOnParts_.push_back({Detach(node), on->Table, on->Kind});
            return true;
        }
    }
    // If both sides leave the tree, the node is freed when gone ends. If only one side leaves, the
    // node is replaced by the side that remains.
    if (isAnd || (isOr && oneTable)) {
        TExpToken* left = node->Left;
        TExpToken* right = node->Right;
        const bool leftOut = left && SplitWhere(left, on, onClauses, hasJoin);
        const bool rightOut = right && SplitWhere(right, on, onClauses, hasJoin);
        if (leftOut && rightOut) {
            TExpTokenPtr gone = Detach(node);
            return true;
        }
        if (leftOut && node->Right) ReplaceNode(node, node->Right);
        else if (rightOut && node->Left) ReplaceNode(node, node->Left);
        return false;
    }
    if (isNot || isOr) {
        // Only one-table NOTs get here, because one-table ORs are handled above. The NOT leaves
        // the tree only when its operand did; the comma expression then detaches it and frees it
        // as a temporary.
        if (oneTable) return node->Left && SplitWhere(node->Left, on, onClauses, hasJoin) && (Detach(node), true);
        // A NOT or OR across tables is evaluated per joined row.
        crossTableResiduals_ = AndOf(std::move(crossTableResiduals_), Detach(node));
        return true;
    }
    if (IsComparison(*node) && node->Left && node->Right) {
        const std::set<TSourceTable*> left = TQueryPlan::TablesOf(node->Left);
        const std::set<TSourceTable*> right = TQueryPlan::TablesOf(node->Right);
        if (hasJoin && !left.empty() && !right.empty()) {
            if (left.size() > 1 || right.size() > 1)
                RaiseEngineError(err::SqlError, {}, {}, {},
                                 "The join condition cannot contain multiple table correlation names in either the "
                                 "left or right operand in WHERE or JOIN clause");
            // Both sides read the same table, so the comparison stays as a cursor filter.
            if (*left.begin() == *right.begin()) return false;
            // ON comparisons carry their table's FromNumber; WHERE comparisons carry kWhereClause.
            PlaceJoinComparison(Detach(node), on ? on->Table->FromNumber : kWhereClause);
            return true;
        }
        // Without a join edge, the side that reads no table is moved to the right.
        if (left.empty() && !right.empty()) {
            std::swap(node->Left, node->Right);
            node->Code = Mirrored(node->Code);
        }
    }
    if (!oneTable) {
        // No cursor filter can hold a part that reads several tables.
        crossTableResiduals_ = AndOf(std::move(crossTableResiduals_), Detach(node));
        return true;
    }
    return false;
}

// Takes ownership of the WHERE tree and sets every Parent link, which Detach and ReplaceNode
// depend on.
void TQueryPlan::AnalyzeWhere(TExpTokenPtr where, const std::vector<TOnClause>& onClauses, bool hasJoin) {
    filters_ = std::move(where);
    if (filters_) {
        std::vector<TExpToken*> pending{filters_.get()};
        while (!pending.empty()) {  // parent links for taking nodes out
            TExpToken* node = pending.back();
            pending.pop_back();
            for (TExpToken* child : {node->Left, node->Right, node->Third})
                if (child) {
                    child->Parent = node;
                    pending.push_back(child);
                }
        }
        filters_->Parent = nullptr;
        // A true result means the root was detached and freed; filters_ was already released, so
        // the reset clears nothing.
        if (SplitWhere(filters_.get(), nullptr, onClauses, hasJoin)) filters_.reset();
    }
    // Each preserved ON part goes to the first LEFT edge that fits: for a LEFT join, the edge into
    // the ON's table; for a RIGHT join, which was placed as a left edge, the edge leaving it. With
    // no such edge, the part joins the filters.
    for (TPreservedOnPart& part : preservedOnParts_) {
        TTableJoin* edge = nullptr;
        for (const auto& table : SourceTables)
            for (const auto& join : table->Joins) {
                const bool fits = part.Kind == TJoinKind::Left ? join->Target == part.Table : join->From == part.Table;
                if (fits && join->Kind == TJoinKind::Left && !edge) edge = join.get();
            }
        if (edge) {
            edge->Condition = AndOf(std::move(edge->Condition), std::move(part.Condition));
        } else {
            filters_ = AndOf(std::move(filters_), std::move(part.Condition));
            if (filters_) filters_->Parent = nullptr;
        }
    }
    // Emptied so the next analysis starts without earlier parts.
    preservedOnParts_.clear();
}

}  // namespace vantrel
