#include "app/catalogue/trades.h"

#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/ui/reports/report_rows.h"

namespace panelvault {

void RepairAndOpenTrades(vantrel::TVantrelTable& trades) {
    if (trades.Active()) trades.Close();
    trades.RepairTable();
    trades.Open();
}

ui::reports::TReportLayout TradesReportLayout() {
    ui::reports::TReportLayout layout;
    layout.Title = "Panelvault Report";
    layout.Heading = "Trade Paperbacks & Graphic Novels";
    layout.Columns = {{"Title", "[Title]", 3}, {"Publisher", "[Publisher]", 2}, {"Creative Team", "[Writer], [Artist], [Inker]", 3}};
    layout.Footer = {"Page @PageNo of @PageCount", "Printed by Panelvault", "at @Time on @Date"};
    return layout;
}

ui::reports::TLaidOutReport MakeTradesReport(vantrel::TVantrelQuery& query, const ui::reports::TReportContext& context,
                                             const std::function<void(int percent)>& progress) {
    struct Closing {
        vantrel::TVantrelQuery& Query;
        ~Closing() {
            Query.Close();
            Query.OnQueryProgress = nullptr;
        }
    } closing{query};
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(kTradesReportSql);
    if (progress)
        query.OnQueryProgress = [&progress](vantrel::TVantrelQuery&, std::int32_t, std::int16_t percent, bool&) {
            progress(percent);
        };
    query.Open();
    const ui::reports::TReportRows rows = ui::reports::ReadReportRows(query);
    return ui::reports::LayOutReport(TradesReportLayout(), rows, context);
}

}  // namespace panelvault
