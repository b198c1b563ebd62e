#pragma once
// One join edge from a source table to a table joined to it, with the
// comparisons that join them (ANDed) and, during execution, the filter the
// edge installs on the target's cursor for the from-table's current row.
// Owned by its from-table; owns its condition.
#include <cstdint>

#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TDataCursor;
class TFilter;
class TSourceTable;

// Plain: the tables are only listed one after the other (a cross join until
// a condition gives the edge a kind). The planner turns a right edge round
// into a left one.
// Installs `condition` on the cursor as a filter evaluated after the
// others, owning its expression, or replaces the expression of `filter`
// installed so before.
void SetLastFilter(TDataCursor& cursor, TExpTokenPtr condition, TFilter*& filter);

enum class TJoinKind : std::uint8_t { Plain = 0, Inner = 1, Left = 2, Right = 3 };

class TTableJoin : public TEngineObject {
public:
    TTableJoin(TSourceTable* from, TJoinKind kind, TSourceTable* target) : From(from), Kind(kind), Target(target) {}
    TTableJoin(const TTableJoin&) = delete;
    TTableJoin& operator=(const TTableJoin&) = delete;
    ~TTableJoin();  // drops the filter, then frees the condition

    // A plain edge takes the kind and the condition as they are; an edge
    // with a kind ANDs the condition onto the one it has. nullptr is ignored.
    void AddCondition(TJoinKind kind, TExpTokenPtr condition);
    // Exchanges the operands of every comparison reached through NOT, AND
    // and OR, mirroring the inequalities, for an edge the planner turns round.
    void ReverseConditions();
    // Turns round each comparison of a condition bound to the from-table's
    // row (reached through NOT, AND and OR) that names the target's column
    // on its right only: the target's cursor answers a comparison from an
    // index only with the column on the left, and every edge's condition
    // has its target's column on the right.
    void PutTargetColumnsLeft(TExpToken& bound) const;
    // Installs the condition, already bound to the from-table's current row,
    // on the target's cursor the first time and replaces the filter's
    // expression afterwards. The cursor takes the tree.
    void BuildFilter(TExpTokenPtr boundCondition);
    // Removes the edge's filter from the target's cursor, if any.
    void DropFilter();

    TSourceTable* const From;
    TJoinKind Kind;
    TSourceTable* const Target;
    TExpTokenPtr Condition;
    TFilter* Filter = nullptr;  // owned by the target's cursor
    bool Matched = false;
    // Set while no target row can match the from-row (a joining comparison
    // is NULL, or the target has no row at all): only a left edge's null row
    // comes.
    bool NoMatch = false;
    // The FROM number of the table of the last-written JOIN clause that gave
    // the edge a condition (kWhereClause for WHERE): joins apply in the order
    // written, so an inner edge below a left edge drops the left edge's null
    // rows only when it was written after it.
    std::uint16_t Clause = 0;
    // Set by the planner when the conditions of this edge or below it read a
    // table below an earlier edge of the same from-table: when no row matches
    // here, the earlier edges move on before the from-row is given up.
    bool ReadsSiblings = false;
};

inline constexpr std::uint16_t kWhereClause = 0xFFFF;

}  // namespace vantrel
