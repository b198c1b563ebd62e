#pragma once
// The main window's creation: a restore or conversion that a kill cut
// short settled and the leftovers of dead runs removed, the data check, the restart program's
// leftover, the settings migration, the program directory in the settings,
// the quick-pick lists (seeded from the data where missing), the help hook,
// the main window shown with the splash at 100, and the default report
// layout written to the reports folder when it is not there.
//
// Errors of the structure upgrades and of the quick-pick queries leave
// FormCreate as exceptions: the program reports them and ends.
#include "app/startup/startup_host.h"

namespace panelvault {

enum class TStartResult { Shown, MustEnd };

// The gauge set after each quick-pick list, in the order of QuickLists();
// -1 leaves the gauge as it is.
inline constexpr int kQuickListGauges[] = {-1, -1, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85};

TStartResult FormCreate(TStartupContext& context);

// The first column of each row of `lines` run through the query, in row
// order; NULL gives the empty text.
QStringList FirstColumn(vantrel::TVantrelQuery& query, const QStringList& lines);

}  // namespace panelvault
