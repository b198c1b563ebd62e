#pragma once
// The statistics window's figures and charts over comic.dat: the sums
// behind its panels, the statement of each chart (the group field from a
// fixed list, a chosen title or publisher bound as a value, never pasted
// into the text), the chart's rows, and how the rows split into bars and
// pie slices.
//
// A function that runs a statement takes the query component it runs it
// through and leaves it closed and without text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue/statement.h"

namespace vantrel {
class TVantrelQuery;
}

namespace panelvault {

// "% of" items, in the list's order.
enum class TStatData { TotalCollection, TotalCover, TotalWorth, Accumulation, Series, Publisher };

// The lists' texts, in their order; the group fields at the same index as
// the "Group by" items.
const std::vector<std::string>& StatDataItems();
const std::vector<std::string>& StatGroupItems();
const std::vector<std::string>& StatGroupFields();

// The sums of the cover prices and the estimated worth of all issues. A
// column without a value (no issues) is 0.
struct TStatSums {
    double SumCover = 0;
    double SumWorth = 0;
    double MaxCover = 0;
    double MaxWorth = 0;
    double AverageCover = 0;
    double AverageWorth = 0;
};

inline constexpr const char* kStatSumsSql =
    "select sum(CoverPrice), sum(Worth), max(CoverPrice), max(Worth), avg(CoverPrice), avg(Worth) from Comic";

TStatSums QueryStatSums(vantrel::TVantrelQuery& query, const std::function<void(int percent)>& progress = {});

// The panels' captions and texts, in the window's order. Amounts show in
// the format settings' money layout ("$14,814.00"), as everywhere else;
// "% Accumulation:" is worth over cover prices, "n/a" when the cover
// prices sum to 0.
std::vector<std::pair<std::string, std::string>> StatPanelTexts(std::int64_t issues, std::int64_t titles,
                                                                 const TStatSums& sums);

// One group of a chart: its label and value.
struct TChartRow {
    std::string Label;
    double Value = 0;
    bool operator==(const TChartRow&) const = default;
};

// A chart's statement with its values. `value` is the chosen title
// ("Series") or publisher ("Publisher"), ignored by the other items.
struct TChartStatement {
    std::string Sql;
    TStatementValues Values;
};
TChartStatement ChartStatement(TStatData data, int group, const std::string& value = {});

// Runs a chart's statement and gives its rows, largest value first.
std::vector<TChartRow> QueryChartRows(vantrel::TVantrelQuery& query, const TChartStatement& statement,
                                      const std::function<void(int percent)>& progress = {});

// How the rows (largest first) split for the charts given the spinner's
// count: the bars are the first `count` rows (all when there are fewer);
// the pie shows each row whose value reaches the threshold and one "other"
// slice summing the rest. The threshold is the value two rows back from
// where the copy of the bars stopped (on the last row when it ran out of
// rows), so the pie keeps one slice fewer than the bars.
struct TChartSlices {
    std::vector<TChartRow> Bars;
    std::vector<TChartRow> Pie;
    std::optional<double> Other;  // the other slice's value; none when no row falls below
    bool operator==(const TChartSlices&) const = default;
};
TChartSlices SliceChartRows(const std::vector<TChartRow>& rows, int count);

// The chart's two title lines: the data item and "by " the group item.
std::vector<std::string> ChartTitleLines(TStatData data, int group);

// The rows as CSV: a header line "Label,Value" and one line per group.
std::string ChartRowsCsv(const std::vector<TChartRow>& rows);

}  // namespace panelvault
