#pragma once
// The trade paperbacks table under its window: opening it checked and
// repaired, the printed list of books (its statement over trades.dat on the
// collection's database, found by name there, never by a path relative to
// the process's directory) and the report's layout.
#include <functional>

#include "platform/ui/reports/report_layout.h"
#include "platform/ui/reports/report_layout_engine.h"
#include "platform/ui/reports/report_pages.h"

namespace vantrel {
class TVantrelQuery;
class TVantrelTable;
}  // namespace vantrel

namespace panelvault {

inline constexpr const char* kTradesReportSql =
    "SELECT Title, Publisher, Date, Writer, Artist, Inker FROM trades ORDER BY Title";

// Closes `trades` when open, repairs its files and opens it.
void RepairAndOpenTrades(vantrel::TVantrelTable& trades);

// The trades report: page title "Panelvault Report", the heading, the
// columns Title, Publisher and "Creative Team", the page footer.
ui::reports::TReportLayout TradesReportLayout();

// Runs the report's statement through `query` (set to the collection's
// database), reads its rows and lays them out; the query is left closed,
// also on failure. `progress` (may be empty) follows the query's
// percentage.
ui::reports::TLaidOutReport MakeTradesReport(vantrel::TVantrelQuery& query, const ui::reports::TReportContext& context,
                                             const std::function<void(int percent)>& progress = {});

}  // namespace panelvault
