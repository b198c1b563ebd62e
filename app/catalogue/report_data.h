#pragma once
// The report model "Comic Data" (the titles as "Series" joined with their
// issues as "Comics") and running a report layout over it. The tables are
// named as the collection's database finds them, never by a path relative
// to the process's directory. A layout's query is declarative: the SELECT is
// made here from the model, with every criterion value bound.
#include <functional>
#include <string>

#include "platform/ui/reports/report_definition.h"
#include "platform/ui/reports/report_layout_engine.h"
#include "platform/ui/reports/report_pages.h"

namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

inline constexpr const char* kDefaultReportFile = "default.pvr";
inline constexpr const char* kReportTitle = "Panelvault Report";
inline constexpr int kReportWizardHelpContext = 150;

const ui::reports::TReportModel& ComicDataModel();

// The layout the program carries ("default.pvr" of the file store): every
// issue of a title in the order Series, Type descending, issue number.
const ui::reports::TReportDefinition& DefaultReportDefinition();

// ReportQuery's statement: the default layout's select.
std::string ReportQuerySql();

// Opens `query` (on the collection's database) on the layout's select with
// its values bound; `progress` (may be empty) follows the query's
// percentage. The query's filter, when set, applies to the result.
void OpenReportQuery(vantrel::TVantrelQuery& query, const ui::reports::TReportDefinition& definition,
                     const std::function<void(int percent)>& progress = {});

// Reads every row of the open report query and lays the layout out; the
// query is closed afterwards.
ui::reports::TLaidOutReport LayOutReportQuery(vantrel::TVantrelQuery& query,
                                              const ui::reports::TReportDefinition& definition,
                                              const ui::reports::TReportContext& context);

// The report of one title over `query`: the default layout with the title
// as a bound criterion on Series. The query is left closed, without text,
// and with its filter off and empty, also when the report fails.
ui::reports::TLaidOutReport MakeTitleReport(vantrel::TVantrelQuery& query, const std::string& title,
                                            const ui::reports::TReportContext& context,
                                            const std::function<void(int percent)>& progress = {});

// What restoring the default layout did.
enum class TRestoreDefault { Written, Kept };
// Writes the stored default layout to `reportsDir`/default.pvr: without a
// question when it is missing (the folder made when needed), else only when
// `confirmOverwrite` says yes. Raises rtl::Exception when it cannot write.
TRestoreDefault RestoreDefaultReport(const std::string& reportsDir, const std::function<bool()>& confirmOverwrite);
// What the user is told once it is written.
std::string DefaultReportRestored(const std::string& reportsDir);

}  // namespace panelvault
