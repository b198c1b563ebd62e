// Join planning: chaining the listed tables into a cross join, placing the
// join comparisons of WHERE and ON as edges of a tree rooted at the driving
// table, and choosing the driving table by record count at each execution.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"

namespace vantrel {
namespace {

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

TExpTokenPtr AndOf(TExpTokenPtr left, TExpTokenPtr right) {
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

}  // namespace

std::set<TSourceTable*> TDataQuery::TablesOf(const TExpToken* root) {
    std::set<TSourceTable*> tables;
    std::vector<const TExpToken*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        const TExpToken* node = pending.back();
        pending.pop_back();
        if (node->Kind == ExpKind::Column) tables.insert(static_cast<TSourceTable*>(node->ColumnRef));
        for (const TExpToken* child : {node->Left, node->Right, node->Third})
            if (child) pending.push_back(child);
    }
    return tables;
}

void TDataQuery::ChainTables() {
    for (std::size_t i = 0; i + 1 < Plan.SourceTables.size(); ++i) {
        TSourceTable& from = *Plan.SourceTables[i];
        TSourceTable* next = Plan.SourceTables[i + 1].get();
        const bool chained = std::any_of(from.Joins.begin(), from.Joins.end(), [next](const auto& j) {
            return j->Target == next && j->Kind == TJoinKind::Plain;
        });
        if (!chained) from.Joins.push_back(std::make_unique<TTableJoin>(&from, TJoinKind::Plain, next));
    }
}

// Takes the node out of its place in the tree: the caller owns it then.
TExpTokenPtr TDataQuery::Detach(TExpToken* node) {
    TExpToken* parent = node->Parent;
    node->Parent = nullptr;
    if (!parent) {
        Where.release();
        return TExpTokenPtr(node);
    }
    if (parent->Left == node) parent->Left = nullptr;
    if (parent->Right == node) parent->Right = nullptr;
    return TExpTokenPtr(node);
}

// Puts `replacement` where `node` stood and frees `node`.
void TDataQuery::ReplaceNode(TExpToken* node, TExpToken* replacement) {
    TExpToken* parent = node->Parent;
    if (replacement == node->Left) node->Left = nullptr;
    if (replacement == node->Right) node->Right = nullptr;
    replacement->Parent = parent;
    if (!parent) {
        Where.release();
        Where.reset(replacement);
    } else if (parent->Left == node) {
        parent->Left = replacement;
    } else {
        parent->Right = replacement;
    }
    node->Parent = nullptr;
    TExpToken* dead = node;
    FreeExpression(dead);
}

void TDataQuery::PlaceJoinComparison(TExpTokenPtr comparison, std::uint16_t clause) {
    auto* r = static_cast<TSourceTable*>(*TablesOf(comparison->Left).begin());
    auto* s = static_cast<TSourceTable*>(*TablesOf(comparison->Right).begin());
    const bool known = std::any_of(Plan.SourceTables.begin(), Plan.SourceTables.end(),
                                   [&](const auto& t) { return t.get() == r; }) &&
                       std::any_of(Plan.SourceTables.begin(), Plan.SourceTables.end(), [&](const auto& t) { return t.get() == s; });
    if (!r || !s || !known) Fail("Internal join error attempting to validate table correlation names involved in join");
    auto kind = static_cast<TJoinKind>(comparison->JoinMark & kJoinKindMask);
    if (!(comparison->JoinMark & kOnClauseMark) || kind == TJoinKind::Plain) kind = TJoinKind::Inner;
    // The right-joined table stands first, so its edge is a left one.
    if (kind == TJoinKind::Right) kind = TJoinKind::Left;
    auto isExplicitTarget = [this](const TSourceTable* t) {
        return std::any_of(Plan.SourceTables.begin(), Plan.SourceTables.end(), [t](const auto& from) { return from->HasJoinTo(t); });
    };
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
        std::swap(comparison->Left, comparison->Right);
        comparison->Code = Mirrored(comparison->Code);
        std::swap(r, s);
    }
    r->AddJoin(kind, s, std::move(comparison));
    for (const auto& join : r->Joins)
        if (join->Target == s && join->Kind == kind) join->Clause = std::max(join->Clause, clause);
}

namespace {

bool ReadsColumns(const TExpToken* node) {
    if (!node) return false;
    return node->Kind == ExpKind::Column || ReadsColumns(node->Left) || ReadsColumns(node->Right) ||
           ReadsColumns(node->Third);
}

// A constant of the split's turning rule, known before the check: a quoted
// string may still turn out to name a column.
bool PlainConstant(const TExpToken& node) {
    return node.Kind == ExpKind::Constant && (node.DataType != eftString || node.IsParameter);
}

}  // namespace

void TDataQuery::TurnConstantComparisons() {
    std::vector<TExpToken*> pending;
    if (Where) pending.push_back(Where.get());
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

void TDataQuery::CheckWhereAtPrepare() {
    if (!HasWhereOrOnConditions || !Where) return;
    TurnConstantComparisons();
    CheckTree(Where.get(), "WHERE or JOIN clause", false);
}

// Returns true when the node was taken out of the WHERE tree.
bool TDataQuery::SplitWhere(TExpToken* node, const TOnClause* on) {
    for (const TOnClause& clause : Plan.OnClauses)
        if (clause.Root == node) on = &clause;
    const bool isAnd = node->Kind == ExpKind::Binary && node->Code == ExpCode::And;
    const bool isOr = node->Kind == ExpKind::Binary && node->Code == ExpCode::Or;
    const bool isNot = node->Kind == ExpKind::Unary && node->Code == ExpCode::Not;
    const std::set<TSourceTable*> tables = TablesOf(node);
    const bool oneTable = tables.size() <= 1;
    // A condition of an outer join's ON that names only the preserved side
    // belongs to the join: preserved rows failing it still come out once.
    if (on && on->Kind != TJoinKind::Inner && oneTable && !isAnd && !tables.empty()) {
        TSourceTable* only = *tables.begin();
        const bool preserved = on->Kind == TJoinKind::Left ? only != on->Table : only == on->Table;
        if (preserved) {
            Plan.PreservedOnParts.push_back({Detach(node), on->Table, on->Kind});
            return true;
        }
    }
    if (isAnd || (isOr && oneTable)) {
        TExpToken* left = node->Left;
        TExpToken* right = node->Right;
        const bool leftOut = left && SplitWhere(left, on);
        const bool rightOut = right && SplitWhere(right, on);
        if (leftOut && rightOut) {
            TExpTokenPtr gone = Detach(node);
            return true;
        }
        if (leftOut && node->Right) ReplaceNode(node, node->Right);
        else if (rightOut && node->Left) ReplaceNode(node, node->Left);
        return false;
    }
    if (isNot || isOr) {
        if (oneTable) return node->Left && SplitWhere(node->Left, on) && (Detach(node), true);
        // A NOT or OR across tables is evaluated per joined row.
        Plan.CrossTableResiduals = AndOf(std::move(Plan.CrossTableResiduals), Detach(node));
        Plan.HasCrossTableResiduals = true;
        return true;
    }
    if (IsComparison(*node) && node->Left && node->Right) {
        const std::set<TSourceTable*> left = TablesOf(node->Left);
        const std::set<TSourceTable*> right = TablesOf(node->Right);
        if (HasJoin && !left.empty() && !right.empty()) {
            if (left.size() > 1 || right.size() > 1)
                Fail("The join condition cannot contain multiple table correlation names in either the left or right "
                     "operand in WHERE or JOIN clause");
            if (*left.begin() == *right.begin()) return false;
            PlaceJoinComparison(Detach(node), on ? on->Table->FromNumber : kWhereClause);
            return true;
        }
        if (left.empty() && !right.empty()) {
            std::swap(node->Left, node->Right);
            node->Code = Mirrored(node->Code);
        }
    }
    if (!oneTable) {
        // No cursor filter can hold a part that reads several tables.
        Plan.CrossTableResiduals = AndOf(std::move(Plan.CrossTableResiduals), Detach(node));
        Plan.HasCrossTableResiduals = true;
        return true;
    }
    return false;
}

void TDataQuery::AnalyzeWhere() {
    if (Where) {
        std::vector<TExpToken*> pending{Where.get()};
        while (!pending.empty()) {  // parent links for taking nodes out
            TExpToken* node = pending.back();
            pending.pop_back();
            for (TExpToken* child : {node->Left, node->Right, node->Third})
                if (child) {
                    child->Parent = node;
                    pending.push_back(child);
                }
        }
        Where->Parent = nullptr;
        if (SplitWhere(Where.get(), nullptr)) Where.reset();
    }
    for (TQueryPlan::TPreservedOnPart& part : Plan.PreservedOnParts) {
        TTableJoin* edge = nullptr;
        for (const auto& table : Plan.SourceTables)
            for (const auto& join : table->Joins) {
                const bool fits = part.Kind == TJoinKind::Left ? join->Target == part.Table : join->From == part.Table;
                if (fits && join->Kind == TJoinKind::Left && !edge) edge = join.get();
            }
        if (edge) {
            edge->Condition = AndOf(std::move(edge->Condition), std::move(part.Condition));
        } else {
            Where = AndOf(std::move(Where), std::move(part.Condition));
            if (Where) Where->Parent = nullptr;
        }
    }
    Plan.PreservedOnParts.clear();
}

void TDataQuery::OrderByPosition() {
    std::stable_sort(Plan.SourceTables.begin(), Plan.SourceTables.end(),
                     [](const auto& a, const auto& b) { return a->Position < b->Position; });
    std::uint16_t position = 0;
    for (const auto& table : Plan.SourceTables) table->Position = ++position;
}

void TDataQuery::PruneJoinEdges() {
    auto otherExplicit = [this](const TTableJoin* edge) {
        for (const auto& table : Plan.SourceTables)
            for (const auto& join : table->Joins)
                if (join.get() != edge && join->Target == edge->Target && join->Kind != TJoinKind::Plain) return true;
        return false;
    };
    for (const auto& table : Plan.SourceTables) {
        for (std::size_t i = table->Joins.size(); i-- > 0;) {
            TTableJoin* edge = table->Joins[i].get();
            const bool toFirst = edge->Target == Plan.SourceTables.front().get();
            if (otherExplicit(edge)) {
                if (edge->Kind != TJoinKind::Plain)
                    Fail("Internal join error - table correlation name \"" + edge->Target->CorrelationName +
                         "\" is target of multiple join conditions in WHERE or JOIN clause");
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (toFirst && edge->Kind == TJoinKind::Plain) {
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    HoistCrossJoins();
    // The plan each execution starts from.
    Plan.PreparedOrder.clear();
    Plan.PreparedEdges.clear();
    for (const auto& table : Plan.SourceTables) {
        Plan.PreparedOrder.push_back(table.get());
        for (const auto& join : table->Joins)
            Plan.PreparedEdges.push_back({join->From, join->Kind, join->Target,
                                      TExpTokenPtr(join->Condition ? CopyExpression(join->Condition.get()) : nullptr),
                                      join->Clause});
    }
}

// A cross join does not depend on the row it hangs under; below the joined
// table of a left join it would vanish with that table's null row. It moves
// up to the from-table of the highest left edge above it.
void TDataQuery::HoistCrossJoins() {
    for (const auto& table : Plan.SourceTables) {
        TSourceTable* from = table.get();
        TSourceTable* preserved = nullptr;
        for (TTableJoin* edge = EdgeTo(from); edge; edge = EdgeTo(edge->From))
            if (edge->Kind == TJoinKind::Left) preserved = edge->From;
        if (!preserved) continue;
        for (std::size_t i = 0; i < from->Joins.size();) {
            if (from->Joins[i]->Kind != TJoinKind::Plain) {
                ++i;
                continue;
            }
            auto moved = std::make_unique<TTableJoin>(preserved, TJoinKind::Plain, from->Joins[i]->Target);
            from->Joins.erase(from->Joins.begin() + static_cast<std::ptrdiff_t>(i));
            preserved->Joins.push_back(std::move(moved));
        }
    }
}

void TDataQuery::RestorePreparedJoins() {
    for (const auto& table : Plan.SourceTables) table->Joins.clear();
    std::vector<std::unique_ptr<TSourceTable>> ordered;
    for (TSourceTable* wanted : Plan.PreparedOrder)
        for (auto& table : Plan.SourceTables)
            if (table.get() == wanted) ordered.push_back(std::move(table));
    Plan.SourceTables = std::move(ordered);
    std::uint16_t position = 0;
    for (const auto& table : Plan.SourceTables) table->Position = ++position;
    for (const TQueryPlan::TPreparedEdge& edge : Plan.PreparedEdges) {
        auto join = std::make_unique<TTableJoin>(edge.From, edge.Kind, edge.Target);
        if (edge.Condition) join->Condition.reset(CopyExpression(edge.Condition.get()));
        join->Clause = edge.Clause;
        edge.From->Joins.push_back(std::move(join));
    }
    Plan.DrivingTable = Plan.SourceTables.front().get();
}

TTableJoin* TDataQuery::EdgeTo(const TSourceTable* target) const {
    for (const auto& table : Plan.SourceTables)
        for (const auto& join : table->Joins)
            if (join->Target == target) return join.get();
    return nullptr;
}

void TDataQuery::Reroot(TSourceTable* chosen) {
    TTableJoin* edge = EdgeTo(chosen);
    if (!edge) Fail("Internal join optimization error");
    TSourceTable* parent = edge->From;
    if (EdgeTo(parent)) Reroot(parent);
    edge = EdgeTo(chosen);
    if (!edge || edge->From != parent) Fail("Internal join optimization error");
    const bool parentHasMore = parent->Joins.size() > 1;
    edge->DropFilter();
    auto turned = std::make_unique<TTableJoin>(chosen, edge->Kind, parent);
    turned->Condition = std::move(edge->Condition);
    turned->Clause = edge->Clause;
    turned->ReverseConditions();
    parent->Joins.erase(std::find_if(parent->Joins.begin(), parent->Joins.end(),
                                     [edge](const auto& j) { return j.get() == edge; }));
    chosen->Joins.push_back(std::move(turned));
    auto at = [this](const TSourceTable* t) {
        return std::find_if(Plan.SourceTables.begin(), Plan.SourceTables.end(), [t](const auto& s) { return s.get() == t; });
    };
    auto parentAt = at(parent);
    auto chosenAt = at(chosen);
    if (parentHasMore) {
        std::unique_ptr<TSourceTable> moved = std::move(*chosenAt);
        Plan.SourceTables.erase(chosenAt);
        Plan.SourceTables.insert(at(parent), std::move(moved));
    } else {
        std::iter_swap(parentAt, chosenAt);
    }
}

// Tables of a subtree, and those its join conditions read outside it.
void TDataQuery::CollectSubtree(const TSourceTable* root, std::set<const TSourceTable*>& tables,
                                std::set<const TSourceTable*>& read) const {
    tables.insert(root);
    for (const auto& join : root->Joins) {
        for (const TSourceTable* t : TablesOf(join->Condition.get())) read.insert(t);
        CollectSubtree(join->Target, tables, read);
    }
}

// A join condition may read a table below a sibling edge (an ON part naming
// an earlier table of the preserved side, or after re-rooting): that sibling
// goes first, so that its row is current when the condition is bound and
// the condition is bound again whenever that row moves.
void TDataQuery::OrderEdgesByDependency() {
    for (const auto& table : Plan.SourceTables) {
        auto& joins = table->Joins;
        const std::size_t limit = joins.size() * joins.size();
        for (std::size_t pass = 0; pass < limit; ++pass) {
            bool moved = false;
            for (std::size_t i = 0; i < joins.size() && !moved; ++i) {
                std::set<const TSourceTable*> own;
                std::set<const TSourceTable*> read;
                own.insert(table.get());
                for (const TSourceTable* t : TablesOf(joins[i]->Condition.get())) read.insert(t);
                CollectSubtree(joins[i]->Target, own, read);
                for (std::size_t j = joins.size(); j-- > i + 1 && !moved;) {
                    std::set<const TSourceTable*> later;
                    std::set<const TSourceTable*> unused;
                    CollectSubtree(joins[j]->Target, later, unused);
                    const bool needs = std::any_of(read.begin(), read.end(), [&](const TSourceTable* t) {
                        return own.count(t) == 0 && later.count(t) != 0;
                    });
                    if (needs) {
                        std::rotate(joins.begin() + static_cast<std::ptrdiff_t>(i),
                                    joins.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    joins.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                        moved = true;
                    }
                }
            }
            if (!moved) break;
        }
        std::set<const TSourceTable*> earlier;
        for (const auto& join : joins) {
            std::set<const TSourceTable*> own;
            std::set<const TSourceTable*> read;
            for (const TSourceTable* t : TablesOf(join->Condition.get())) read.insert(t);
            CollectSubtree(join->Target, own, read);
            join->ReadsSiblings = std::any_of(read.begin(), read.end(), [&](const TSourceTable* t) {
                return own.count(t) == 0 && earlier.count(t) != 0;
            });
            earlier.insert(own.begin(), own.end());
        }
    }
}

void TDataQuery::ChooseDrivingTable() {
    RestorePreparedJoins();
    ChooseRoot();
    OrderEdgesByDependency();
}

void TDataQuery::ChooseRoot() {
    if (NoJoinOptimize) return;
    // Only tables reached from the root through inner edges alone: re-rooting
    // across a left edge would change which side is preserved.
    auto innerPath = [this](const TSourceTable* t) {
        for (TTableJoin* edge = EdgeTo(t); edge; edge = EdgeTo(edge->From))
            if (edge->Kind != TJoinKind::Inner) return false;
        return EdgeTo(t) != nullptr;
    };
    TSourceTable* chosen = nullptr;
    std::int32_t fewest = 0;
    for (const auto& table : Plan.SourceTables) {
        if (!innerPath(table.get())) continue;
        const std::int32_t count = table->Cursor->GetRecordCount();
        if (!chosen || count < fewest) {
            chosen = table.get();
            fewest = count;
        }
    }
    if (!chosen || fewest >= Plan.DrivingTable->Cursor->GetRecordCount()) return;
    Reroot(chosen);
    std::uint16_t position = 0;
    for (const auto& table : Plan.SourceTables) table->Position = ++position;
    Plan.DrivingTable = Plan.SourceTables.front().get();
}

}  // namespace vantrel
