#pragma once
// What the planner decided for one query, and what every execution starts
// from: the source tables with their join edges, the result columns, the
// form of the result (live or canned, where its table lives, which sorts are
// left to do), the edges as prepared and the conditions no edge or filter
// can hold. Filled once by the prepare (planning/), read by the executors
// (execution/); owned by its query's parts (TQueryParts). The split of the
// WHERE tree (planning/join_planner.cpp), the join edges and the column
// lookups (query_plan.cpp) are its own; the clause checks and result placing
// are the planners' (planning/). Owns the source tables, the result columns, what the split
// leaves of the WHERE tree (its filters and residuals) and the conditions of
// the prepared edges.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/statement/result_field.h"
#include "engine/sql/statement/source_table.h"
#include "engine/sql/statement/table_join.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

// The marks an ON condition leaves on its nodes (TExpToken::JoinMark) for
// the planner: every NOT, AND, OR and comparison reached from its root
// through NOT, AND and OR carries kOnClauseMark; a comparison between columns
// also carries the join kind in the low bits.
inline constexpr std::uint8_t kOnClauseMark = 0x80;
inline constexpr std::uint8_t kJoinKindMask = 0x0F;

class TQueryPlan {
public:
    // An ON condition as the parse left it, with the table its JOIN named.
    struct TOnClause {
        TExpToken* Root;
        TSourceTable* Table;
        TJoinKind Kind;
    };

    // The source tables with their join edges, and the result columns: each
    // owned with its members.
    std::vector<std::unique_ptr<TSourceTable>> SourceTables;
    std::vector<std::unique_ptr<TResultField>> ResultFields;
    // The first source table after planning; for INSERT, UPDATE and DELETE
    // the target table.
    TSourceTable* DrivingTable = nullptr;

    // The result's form. A live result is the driving table's own cursor.
    bool LiveResult = false;
    bool LiveWritable = false;
    bool AllAggregates = false;
    bool SingleTableCount = false;
    bool HasBlobColumns = false;
    std::uint16_t HiddenColumnCount = 0;
    // Set on a sub-select that reads the table its INSERT, UPDATE or DELETE
    // changes: its result is canned, made before the first change.
    bool ReadsChangeTarget = false;

    // Ordering: an index that serves ORDER BY on a live result, an ORDER BY
    // naming an expression column, and one the grouping or DISTINCT sort
    // already gives.
    bool OrderByIndexed = false;
    std::uint8_t OrderByIndexNumber = 255;  // 255: none
    bool OrderByExpression = false;
    bool OrderBySatisfied = false;
    // A DISTINCT result leaves out rows equal to one already made while it
    // is filled (without a row limit, which counts rows before DISTINCT).
    bool DistinctWhileFilling = false;
    // A GROUP BY result folds its groups while it is filled, where equal
    // group keys are equal bytes (language 0) and no BLOB is copied.
    bool GroupWhileFilling = false;

    // A canned SELECT of one table that reads only fields of the key of an
    // index which does not fold case (fields whose key gives their value
    // back exactly) walks that index and makes each source row from the
    // index entry, never reading the record: the slot, -1 when it reads
    // records. An equality on the index's leading fields narrows the walk.
    std::int32_t IndexOnlySlot = -1;

    // The result table's place. A temporary result of the main SELECT is
    // kept in the in-memory store instead of the private directory when the
    // rows its first execution can get are few (no file is made and removed
    // for it); otherwise it moves to the private directory before that
    // execution fills it.
    bool ResultInMemory = false;
    bool ResultOnDisk = false;
    // The result's BLOB file name was reserved with its temporary name.
    bool ResultBlobReserved = false;

    // Column lookups of the planners and of a sub-select's binding. The
    // source table of that correlation name (any case), the first one for
    // none; nullptr when there is none.
    TSourceTable* FindSourceTable(const std::string& correlationName) const;
    // Binds a column node to a source column (its field, type and table);
    // false when not found.
    bool ResolveColumn(TExpToken* token) const;
    // Binds a column node to a result column (HAVING); false when not found.
    bool ResolveResultColumn(TExpToken* token) const;
    // The result column of that name (its column or result name without a
    // correlation name), aggregates only when `aggregates`.
    TResultField* FindResultField(const std::string& correlationName, const std::string& name,
                                  bool aggregates) const;

    // The source tables a tree's columns belong to.
    static std::set<TSourceTable*> TablesOf(const TExpToken* root);
    // Both conditions under one AND node; either alone when the other is
    // missing.
    static TExpTokenPtr AndOf(TExpTokenPtr left, TExpTokenPtr right);

    // Turns a constant left of a comparison that reads columns round, as the
    // split would turn it: the checker takes NULL only on the right. Run
    // before the WHERE tree is checked at prepare.
    static void TurnConstantComparisons(TExpToken* where);
    // Takes over the WHERE tree (every WHERE and ON condition, with the ON
    // clauses the parse found in it) and splits it at its ANDs: a comparison
    // between columns of two tables becomes a join edge, a part reading
    // several tables a cross-table residual, an outer join's ON part over its
    // preserved side the condition of its edge. What is left, parts of one
    // table each, stays as the filters (Filters) the executions install or
    // check per row. Raises 11949 for a join comparison reading several
    // tables on one side.
    void AnalyzeWhere(TExpTokenPtr where, const std::vector<TOnClause>& onClauses, bool hasJoin);
    // The WHERE parts of one table each, as the split left them, and the
    // parts across tables, evaluated per joined row.
    TExpToken* Filters() const { return filters_.get(); }
    TExpToken* CrossTableResiduals() const { return crossTableResiduals_.get(); }
    bool HasCrossTableResiduals() const { return crossTableResiduals_ != nullptr; }

    // At prepare: chains the listed tables into a cross join (ChainTables),
    // numbers them in join order (OrderByPosition), and keeps one edge per
    // target, the cross joins hoisted above left edges, as the prepared
    // edges (PruneJoinEdges). An explicit join to a table that is already
    // the target of another is an error.
    void ChainTables();
    void OrderByPosition();
    void PruneJoinEdges();
    // At each execution: starts again from the prepared edges and, unless
    // NOJOINOPTIMIZE, drives from the inner-joined table with the fewest
    // records.
    void ChooseDrivingTable(bool noJoinOptimize);
    // Whether an edge of that kind leads to the table.
    bool IsEdgeTarget(const TSourceTable* table, TJoinKind kind) const;

private:
    // An ON condition of an outer join over the preserved side only: it
    // belongs to the join's edge once the edges are placed.
    struct TPreservedOnPart {
        TExpTokenPtr Condition;
        TSourceTable* Table;
        TJoinKind Kind;
    };
    // An edge as the prepare left it: each execution starts again from these.
    struct TPreparedEdge {
        TSourceTable* From;
        TJoinKind Kind;
        TSourceTable* Target;
        TExpTokenPtr Condition;
        std::uint16_t Clause;
    };

    TExpTokenPtr Detach(TExpToken* node);
    void ReplaceNode(TExpToken* node, TExpToken* replacement);
    void PlaceJoinComparison(TExpTokenPtr comparison, std::uint16_t clause);
    bool SplitWhere(TExpToken* node, const TOnClause* on, const std::vector<TOnClause>& onClauses, bool hasJoin);
    void HoistCrossJoins();
    void RestorePreparedJoins();
    TTableJoin* EdgeTo(const TSourceTable* target) const;
    void Reroot(TSourceTable* chosen);
    void ChooseRoot(bool noJoinOptimize);
    void CollectSubtree(const TSourceTable* root, std::set<const TSourceTable*>& tables,
                        std::set<const TSourceTable*>& read) const;
    void OrderEdgesByDependency();

    TExpTokenPtr filters_;
    TExpTokenPtr crossTableResiduals_;
    // Set aside during the split, placed on their edges after it.
    std::vector<TPreservedOnPart> preservedOnParts_;
    // The edges and source order as prepared.
    std::vector<TSourceTable*> preparedOrder_;
    std::vector<TPreparedEdge> preparedEdges_;
};

}  // namespace vantrel
