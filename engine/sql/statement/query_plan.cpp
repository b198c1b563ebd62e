// The join edges of a plan: the listed tables chained into a cross join,
// the edges pruned to a tree and kept as prepared, and at each execution the
// driving table chosen by record count, the tree turned to it and each
// table's edges ordered by what their conditions read.
#include "engine/sql/statement/query_plan.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/expression/exp_token_stack.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Raises the statement error with only the message; being [[noreturn]], the planners' checks below
// need no return after it.
[[noreturn]] void Fail(const std::string& message) { RaiseEngineError(err::SqlError, {}, {}, {}, message); }

}  // namespace

// Walks the tree with an explicit stack over Left, Right and Third, collecting the ColumnRef of
// every column node as its source table; a null root gives an empty set.
std::set<TSourceTable*> TQueryPlan::TablesOf(const TExpToken* root) {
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

// Adds a Plain edge from each listed table to the next unless a Plain one already exists. Tables
// A, B, C with no joins get A→B and B→C. An explicit Left edge A→B does not count, so A→B Plain is
// added too; PruneJoinEdges then drops it.
void TQueryPlan::ChainTables() {
    for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i) {
        TSourceTable& from = *SourceTables[i];
        TSourceTable* next = SourceTables[i + 1].get();
        const bool chained = std::any_of(from.Joins.begin(), from.Joins.end(), [next](const auto& j) {
            return j->Target == next && j->Kind == TJoinKind::Plain;
        });
        if (!chained) from.Joins.push_back(std::make_unique<TTableJoin>(&from, TJoinKind::Plain, next));
    }
}

// The stable sort keeps tables of equal position in list order, then the positions are renumbered
// densely from 1: positions 3, 1, 3 become 1, 2, 3, with the two former 3s in their list order.
void TQueryPlan::OrderByPosition() {
    std::stable_sort(SourceTables.begin(), SourceTables.end(),
                     [](const auto& a, const auto& b) { return a->Position < b->Position; });
    std::uint16_t position = 0;
    for (const auto& table : SourceTables) table->Position = ++position;
}

// Leaves at most one edge per target table and none into the first table, which is the root of the
// join tree.
void TQueryPlan::PruneJoinEdges() {
    auto otherExplicit = [this](const TTableJoin* edge) {
        for (const auto& table : SourceTables)
            for (const auto& join : table->Joins)
                if (join.get() != edge && join->Target == edge->Target && join->Kind != TJoinKind::Plain) return true;
        return false;
    };
    for (const auto& table : SourceTables) {
        // Walks each table's edges from the back, so that an erase at i shifts only edges already
        // visited.
        for (std::size_t i = table->Joins.size(); i-- > 0;) {
            TTableJoin* edge = table->Joins[i].get();
            const bool toFirst = edge->Target == SourceTables.front().get();
            // When another explicit edge reaches the same target, this edge is an error if
            // explicit too (two explicit joins to one table); a Plain one is dropped, so the
            // explicit join wins.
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
    // Runs after the pruning because HoistCrossJoins climbs with EdgeTo, which needs a single edge
    // into each table.
    HoistCrossJoins();
    // The plan each execution starts from.
    preparedOrder_.clear();
    // Conditions are deep-copied into the prepared edges, because rerooting at an execution moves
    // conditions off their edges; RestorePreparedJoins copies them back each time.
    preparedEdges_.clear();
    for (const auto& table : SourceTables) {
        preparedOrder_.push_back(table.get());
        for (const auto& join : table->Joins)
            preparedEdges_.push_back({join->From, join->Kind, join->Target,
                                      TExpTokenPtr(join->Condition ? CopyExpression(join->Condition.get()) : nullptr),
                                      join->Clause});
    }
}

// A cross join does not depend on the row it hangs under; below the joined
// table of a left join it would vanish with that table's null row. It moves
// up to the from-table of the highest left edge above it.
void TQueryPlan::HoistCrossJoins() {
    // Climbs from each table toward the root, keeping the From of each Left edge met; the last one
    // kept is the highest. For A -Left→ B -Plain→ C, B's Plain edge to C becomes A→C.
    for (const auto& table : SourceTables) {
        TSourceTable* from = table.get();
        TSourceTable* preserved = nullptr;
        for (TTableJoin* edge = EdgeTo(from); edge; edge = EdgeTo(edge->From))
            if (edge->Kind == TJoinKind::Left) preserved = edge->From;
        if (!preserved) continue;
        // The index does not advance after a move, because the erase brings the next edge to i.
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

void TQueryPlan::RestorePreparedJoins() {
    // Clearing every edge destroys the conditions the last execution's rerooting moved; the tables
    // are then put back in prepared order by moving their owners, renumbered from 1, and given
    // fresh copies of the prepared edges.
    for (const auto& table : SourceTables) table->Joins.clear();
    std::vector<std::unique_ptr<TSourceTable>> ordered;
    for (TSourceTable* wanted : preparedOrder_)
        for (auto& table : SourceTables)
            if (table.get() == wanted) ordered.push_back(std::move(table));
    SourceTables = std::move(ordered);
    std::uint16_t position = 0;
    for (const auto& table : SourceTables) table->Position = ++position;
    for (const TQueryPlan::TPreparedEdge& edge : preparedEdges_) {
        auto join = std::make_unique<TTableJoin>(edge.From, edge.Kind, edge.Target);
        if (edge.Condition) join->Condition.reset(CopyExpression(edge.Condition.get()));
        join->Clause = edge.Clause;
        edge.From->Joins.push_back(std::move(join));
    }
    DrivingTable = SourceTables.front().get();
}

// Returns the first edge into the target in table order; nullptr for the root. It relies on the
// pruning leaving one edge per target.
TTableJoin* TQueryPlan::EdgeTo(const TSourceTable* target) const {
    for (const auto& table : SourceTables)
        for (const auto& join : table->Joins)
            if (join->Target == target) return join.get();
    return nullptr;
}

// Turns the tree so that chosen becomes its root. The parent is rerooted first, so that only one
// edge remains to reverse. Chain A→B→C, choosing C: B is turned (B→A; order B, A, C); B now has
// two edges, so C moves before B (order C, B, A); the tree becomes C→B→A.
void TQueryPlan::Reroot(TSourceTable* chosen) {
    TTableJoin* edge = EdgeTo(chosen);
    if (!edge) Fail("Internal join optimization error");
    TSourceTable* parent = edge->From;
    // Rerooting the parent leaves its edge to chosen where it was; the check below holds that.
    if (EdgeTo(parent)) Reroot(parent);
    edge = EdgeTo(chosen);
    if (!edge || edge->From != parent) Fail("Internal join optimization error");
    // Taken before the erase: the edge being turned still counts among the parent's edges.
    const bool parentHasMore = parent->Joins.size() > 1;
    edge->DropFilter();
    auto turned = std::make_unique<TTableJoin>(chosen, edge->Kind, parent);
    turned->Condition = std::move(edge->Condition);
    turned->Clause = edge->Clause;
    // The turned edge keeps kind, condition and clause; ReverseConditions swaps its sides for the
    // new direction.
    turned->ReverseConditions();
    parent->Joins.erase(std::find_if(parent->Joins.begin(), parent->Joins.end(),
                                     [edge](const auto& j) { return j.get() == edge; }));
    chosen->Joins.push_back(std::move(turned));
    auto at = [this](const TSourceTable* t) {
        return std::find_if(SourceTables.begin(), SourceTables.end(), [t](const auto& s) { return s.get() == t; });
    };
    auto parentAt = at(parent);
    auto chosenAt = at(chosen);
    if (parentHasMore) {
        std::unique_ptr<TSourceTable> moved = std::move(*chosenAt);
        SourceTables.erase(chosenAt);
        // The erase invalidated parentAt, so the parent is looked up again before chosen is
        // inserted just in front of it.
        SourceTables.insert(at(parent), std::move(moved));
    } else {
        std::iter_swap(parentAt, chosenAt);
    }
}

// Tables of a subtree, and those its join conditions read outside it.
void TQueryPlan::CollectSubtree(const TSourceTable* root, std::set<const TSourceTable*>& tables,
                                 std::set<const TSourceTable*>& read) const {
    tables.insert(root);
    for (const auto& join : root->Joins) {
        // Gathers the reads of every condition in the subtree, those of its own tables included;
        // callers leave those out through the tables set.
        for (const TSourceTable* t : TablesOf(join->Condition.get())) read.insert(t);
        CollectSubtree(join->Target, tables, read);
    }
}

// A join condition may read a table below a sibling edge (an ON part naming
// an earlier table of the preserved side, or after re-rooting): that sibling
// goes first, so that its row is current when the condition is bound and
// the condition is bound again whenever that row moves.
void TQueryPlan::OrderEdgesByDependency() {
    for (const auto& table : SourceTables) {
        auto& joins = table->Joins;
        // One move per pass, restarting from the first edge. The n² passes bound the loop when two
        // siblings read each other's subtrees and would swap forever.
        const std::size_t limit = joins.size() * joins.size();
        for (std::size_t pass = 0; pass < limit; ++pass) {
            bool moved = false;
            for (std::size_t i = 0; i < joins.size() && !moved; ++i) {
                std::set<const TSourceTable*> own;
                std::set<const TSourceTable*> read;
                own.insert(table.get());
                for (const TSourceTable* t : TablesOf(joins[i]->Condition.get())) read.insert(t);
                CollectSubtree(joins[i]->Target, own, read);
                // Scans siblings from the last, so edge i moves just past the farthest sibling it
                // needs.
                for (std::size_t j = joins.size(); j-- > i + 1 && !moved;) {
                    std::set<const TSourceTable*> later;
                    std::set<const TSourceTable*> unused;
                    CollectSubtree(joins[j]->Target, later, unused);
                    const bool needs = std::any_of(read.begin(), read.end(), [&](const TSourceTable* t) {
                        return own.count(t) == 0 && later.count(t) != 0;
                    });
                    if (needs) {
                        // Rotating [i, j] puts edge i right after j: joins [X, Y, Z] with X
                        // reading a table under Z become [Y, Z, X].
                        std::rotate(joins.begin() + static_cast<std::ptrdiff_t>(i),
                                    joins.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    joins.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                        moved = true;
                    }
                }
            }
            if (!moved) break;
        }
        // Marks each edge whose subtree's conditions read a table of an earlier sibling's subtree;
        // such an edge is bound again whenever that row moves.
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

void TQueryPlan::ChooseDrivingTable(bool noJoinOptimize) {
    // Restores first so that each execution reroots from the prepared tree, and orders the edges
    // last because turned edges change which conditions read siblings.
    RestorePreparedJoins();
    ChooseRoot(noJoinOptimize);
    OrderEdgesByDependency();
}

void TQueryPlan::ChooseRoot(bool noJoinOptimize) {
    if (noJoinOptimize) return;
    // Only tables reached from the root through inner edges alone: re-rooting
    // across a left edge would change which side is preserved.
    auto innerPath = [this](const TSourceTable* t) {
        for (TTableJoin* edge = EdgeTo(t); edge; edge = EdgeTo(edge->From))
            if (edge->Kind != TJoinKind::Inner) return false;
        return EdgeTo(t) != nullptr;
    };
    TSourceTable* chosen = nullptr;
    std::int32_t fewest = 0;
    for (const auto& table : SourceTables) {
        if (!innerPath(table.get())) continue;
        const std::int32_t count = table->Cursor->GetRecordCount();
        // Ties keep the earlier table. A root of 1000 records with inner tables B and C of 50 each
        // picks B; it is rerooted only if strictly fewer than the current driving table's count.
        if (!chosen || count < fewest) {
            chosen = table.get();
            fewest = count;
        }
    }
    if (!chosen || fewest >= DrivingTable->Cursor->GetRecordCount()) return;
    Reroot(chosen);
    std::uint16_t position = 0;
    for (const auto& table : SourceTables) table->Position = ++position;
    DrivingTable = SourceTables.front().get();
}

bool TQueryPlan::IsEdgeTarget(const TSourceTable* table, TJoinKind kind) const {
    for (const auto& from : SourceTables)
        for (const auto& join : from->Joins)
            if (join->Target == table && join->Kind == kind) return true;
    return false;
}

TSourceTable* TQueryPlan::FindSourceTable(const std::string& correlationName) const {
    if (SourceTables.empty()) return nullptr;
    // An empty correlation name means the first source table.
    if (correlationName.empty()) return SourceTables.front().get();
    for (const auto& table : SourceTables)
        if (SameTextIgnoreCase(table->CorrelationName, correlationName)) return table.get();
    return nullptr;
}

bool TQueryPlan::ResolveColumn(TExpToken* token) const {
    TSourceTable* table = nullptr;
    std::int32_t field = 0;
    if (!token->TableQualifier.empty()) {
        table = FindSourceTable(token->TableQualifier);
        if (table) field = table->FindField(token->ColumnName);
    } else {
        // An unqualified name binds to the first source table, in plan order, whose FindField is
        // positive; positive numbers mean a field was found.
        for (const auto& candidate : SourceTables) {
            field = candidate->FindField(token->ColumnName);
            if (field > 0) {
                table = candidate.get();
                break;
            }
        }
    }
    if (!table || field <= 0 || !table->Cursor) return false;
    TFieldDescriptor desc{};
    table->Cursor->GetTableFieldDesc(field, desc);
    token->FieldNumber = static_cast<std::uint16_t>(field);
    // The qualifier is rewritten to the bound table's correlation name, so later lookups by it
    // find the same table.
    token->TableQualifier = table->CorrelationName;
    token->DataType = static_cast<TEngineFieldType>(desc.FieldType);
    token->SubType = desc.SubType;
    token->SetDataSize(desc.PhysicalSize);
    token->Scale = desc.Decimals;
    token->ColumnRef = table;
    return true;
}

bool TQueryPlan::ResolveResultColumn(TExpToken* token) const {
    // An aggregate of HAVING already names its result column.
    const auto* field = static_cast<const TResultField*>(token->ColumnRef);
    // Aggregates are included, as HAVING names them.
    if (!field) field = FindResultField(token->TableQualifier, token->ColumnName, true);
    if (!field) return false;
    token->FieldNumber = field->ResultColumnNumber;
    token->TableQualifier = field->CorrelationName;
    token->DataType = field->ResultType;
    // What the result column stores (see TResultPlacer::CreateTable).
    if (field->Aggregate == TAggregateKind::Avg) token->DataType = eftFloat;
    // Matches what the result column stores: a SUM over a SmallInt or Word column is bound as
    // Integer.
    if (field->Aggregate == TAggregateKind::Sum && (field->ResultType == eftSmallInt || field->ResultType == eftWord))
        token->DataType = eftInteger;
    token->SubType = field->ResultSubType;
    token->SetDataSize(field->ResultSize);
    token->Scale = field->ResultScale;
    // The node now names a result column, so it holds no source table.
    token->ColumnRef = nullptr;
    return true;
}

TResultField* TQueryPlan::FindResultField(const std::string& correlationName, const std::string& name,
                                          bool aggregates) const {
    // The first match in list order wins. With a correlation name both it and the column name must
    // match; without one, the column name or the result name.
    for (const auto& field : ResultFields) {
        if (!aggregates && field->Aggregate != TAggregateKind::None) continue;
        if (!correlationName.empty()) {
            if (SameTextIgnoreCase(field->CorrelationName, correlationName) &&
                SameTextIgnoreCase(field->ColumnName, name))
                return field.get();
        } else if (SameTextIgnoreCase(field->ColumnName, name) || SameTextIgnoreCase(field->ResultName, name)) {
            return field.get();
        }
    }
    return nullptr;
}

}  // namespace vantrel
