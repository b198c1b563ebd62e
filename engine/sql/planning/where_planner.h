#pragma once
// The WHERE conditions of a query: checked at prepare and handed to the plan
// to split (its join edges, residuals and filters, planning/join_planner.cpp),
// checked again at each execution with the parameters bound, and installed
// as the parts an index serves and the rest; the walk of an index's entries
// instead of the records, planned for a canned single-table SELECT.
#include <cstdint>
#include <vector>

#include "engine/sql/statement/query_parts.h"

namespace vantrel {

class TWherePlanner {
public:
    explicit TWherePlanner(TQueryParts& query);

    // A constant left of a comparison that reads columns is first turned
    // round as the split would turn it: the checker takes NULL only on the
    // right. A wrong column or sub-select fails here.
    void CheckAtPrepare();
    // Hands the WHERE tree to the plan to split.
    void Analyze();
    // The plan's filters, residuals and edge conditions checked again.
    void CheckConditions();
    // Mode 1 installs the parts an index serves; mode 0 the rest, or keeps
    // them as residual conditions evaluated per row.
    void InstallFilters(int mode);
    // Plans the walk of an index's entries (TQueryPlan::IndexOnlySlot).
    void FindIndexOnlyWalk();
    // This execution walks the plan's index: not under a row limit, which
    // keeps the rows that come first in physical order.
    bool WalksIndexOnly() const;
    // The WHERE parts `column = constant` on the index's leading fields, in
    // key order, up to the first field without one; `bound` receives a
    // record holding their values.
    std::vector<const TExpToken*> EqualityPrefix(std::int32_t slot, std::vector<std::uint8_t>& bound) const;
    // The walked index gives the rows in the order ORDER BY asks for.
    bool WalkGivesOrder() const;

private:
    // The ORDER BY leaves rows equal in its keys that may differ in a result
    // column: their order, the order the rows were read in, shows. They keep
    // the order of their records, so no index is walked.
    bool SortShowsReadOrder() const;
    // A WHERE part of an inner-joined table, kept for its run's screen.
    void AddResidualScreen(TSourceTable& table, const TExpToken& part);

    TQueryParts& query_;
    TParsedStatement& parsed_;
    TQueryPlan& plan_;
    TQueryRun& run_;
};

}  // namespace vantrel
