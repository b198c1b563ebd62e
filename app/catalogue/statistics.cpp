/*
 * Computes the statistics window's figures and chart data. QueryStatSums runs the fixed sums
 * statement, and StatPanelTexts turns its result into captioned texts. ChartStatement builds one
 * grouped statement from a TStatData item and a group index into StatGroupFields. QueryChartRows
 * runs that statement and gives rows largest first. SliceChartRows splits those rows into bars and
 * pie slices, and ChartRowsCsv exports them. The three item lists are parallel: a group index
 * means the same entry in StatGroupItems and StatGroupFields, and ChartTitleLines indexes
 * StatDataItems by the enum's order.
 */
#include "app/catalogue/statistics.h"

#include <algorithm>

#include "app/catalogue/title_issues.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/dataset/fields/field.h"
#include "platform/dataset/fields/float_field.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"

namespace panelvault {
namespace {

// An aggregate over no rows comes back null and reads here as 0.
double ValueOf(const dataset::TField& field) { return field.IsNull() ? 0.0 : field.AsFloat(); }

// Numbers in the exported chart data: a full stop, whatever the format
// settings say, so that the commas only separate the values.
rtl::TFormatSettings CsvNumberFormat() {
    rtl::TFormatSettings settings;
    settings.DecimalSeparator = '.';
    return settings;
}

// Money as the other windows and the reports show it.
std::string Amount(double value) { return dataset::FormatMoney(value, rtl::FormatSettings()); }

std::string CsvField(const std::string& text) {
    // Quotes only a field holding a comma, quote, CR or LF, doubling inner quotes: Smith, "Kid"
    // becomes "Smith, ""Kid""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

// Built once on first call; the order matches TStatData's enumerators, which ChartTitleLines uses
// as indexes.
const std::vector<std::string>& StatDataItems() {
    static const std::vector<std::string> kItems = {"Total Collection", "Total Cover", "Total Worth",
                                                    "Accumulation",     "Series",      "Publisher"};
    return kItems;
}

const std::vector<std::string>& StatGroupItems() {
    static const std::vector<std::string> kItems = {"Series",    "Publishers", "Issue Type", "Writer",
                                                    "Pencil Art", "Inking",    "Cover Art",  "Coloring",
                                                    "Lettering",  "Assistant Editor", "Editor"};
    return kItems;
}

// Parallel to StatGroupItems: index 3 is "Writer" there and "WrittenBy" here.
const std::vector<std::string>& StatGroupFields() {
    static const std::vector<std::string> kFields = {"Books",        "Publisher", "Type",     "WrittenBy",
                                                     "PencilsBy",    "InksBy",    "CoverArtists", "ColorsBy",
                                                     "LettersBy",    "AsstEditor", "EditsBy"};
    return kFields;
}

TStatSums QueryStatSums(vantrel::TVantrelQuery& query, const std::function<void(int percent)>& progress) {
    TQueryProgressScope following(query, progress);
    TStatSums sums;
    // The statement has no GROUP BY, so it gives one row; if none arrived, sums would keep their
    // zero defaults.
    ForEachRow(query, kStatSumsSql, {}, [&sums](const dataset::TDataSet& row) {
        sums = {ValueOf(*row.Fields(0)), ValueOf(*row.Fields(1)), ValueOf(*row.Fields(2)),
                ValueOf(*row.Fields(3)), ValueOf(*row.Fields(4)), ValueOf(*row.Fields(5))};
    });
    return sums;
}

std::vector<std::pair<std::string, std::string>> StatPanelTexts(std::int64_t issues, std::int64_t titles,
                                                                 const TStatSums& sums) {
    // Worth over cover prices has no value when nothing was paid.
    const std::string accumulation =
        sums.SumCover == 0 ? "n/a"
                           : rtl::FormatFloat("#,##0.00 %", sums.SumWorth / sums.SumCover * 100, rtl::FormatSettings());
    return {{"Total Records:", std::to_string(issues)},
            {"Number of Series:", std::to_string(titles)},
            {"Total Cover:", Amount(sums.SumCover)},
            {"Total Worth (Est):", Amount(sums.SumWorth)},
            {"Max Cover:", Amount(sums.MaxCover)},
            {"Max Worth:", Amount(sums.MaxWorth)},
            {"Average Cover:", Amount(sums.AverageCover)},
            {"Average Worth:", Amount(sums.AverageWorth)},
            {"% Accumulation:", accumulation}};
}

TChartStatement ChartStatement(TStatData data, int group, const std::string& value) {
    // at() throws std::out_of_range for a group outside the 11 fields.
    const std::string& field = StatGroupFields().at(static_cast<std::size_t>(group));
    TChartStatement statement;
    std::string select;
    switch (data) {
        case TStatData::TotalCover: select = "sum(CoverPrice)"; break;
        case TStatData::TotalWorth: select = "sum(Worth)"; break;
        // Averages each issue's own ratio, unlike the panel's ratio of sums.
        case TStatData::Accumulation: select = "avg(Worth / CoverPrice * 100)"; break;
        // TotalCollection, Series and Publisher all count issues per group; the last two only
        // within the chosen title or publisher.
        default: select = "Count(" + field + ")"; break;
    }
    // Only a name from the fixed field list is pasted into the text; the Labels alias is what
    // GROUP BY uses.
    statement.Sql = "select " + field + " as Labels, " + select + " as ResVal\nfrom Comic\n";
    if (data == TStatData::Series) {
        statement.Sql += "where Books = :Books\n";
        statement.Values.Text("Books", IssueTitleOf(value));
    } else if (data == TStatData::Publisher) {
        statement.Sql += "where Publisher = :Publisher\n";
        statement.Values.Text("Publisher", StoredText(value, kPublisherLength));
    }
    // Ordering by ResVal DESC gives the largest-first order SliceChartRows depends on.
    statement.Sql += "group by Labels\norder by ResVal DESC";
    return statement;
}

std::vector<TChartRow> QueryChartRows(vantrel::TVantrelQuery& query, const TChartStatement& statement,
                                      const std::function<void(int percent)>& progress) {
    TQueryProgressScope following(query, progress);
    std::vector<TChartRow> rows;
    ForEachRow(query, statement.Sql, statement.Values, [&rows](const dataset::TDataSet& row) {
        // A null ResVal, e.g. from a group with no prices, becomes 0.
        rows.push_back({row.FieldByName("Labels").AsString(), ValueOf(row.FieldByName("ResVal"))});
    });
    return rows;
}

TChartSlices SliceChartRows(const std::vector<TChartRow>& rows, int count) {
    TChartSlices slices;
    // Empty rows give no bars, no pie and no other slice.
    if (rows.empty()) return slices;
    const int size = static_cast<int>(rows.size());
    // A negative count gives no bars; a count above the rows gives all of them.
    const int copied = std::clamp(count, 0, size);
    slices.Bars.assign(rows.begin(), rows.begin() + copied);
    // The copy stops on the row after the last one copied, or stays on the
    // last row when it ran out; the threshold is two rows back from there.
    const int stop = copied < size ? copied : size - 1;
    // With values 50, 40, 30, 20, 10 and count 3: copied is 3, stop is 3, and the threshold is
    // rows[1], 40. The pie is then 50 and 40 with other 60. With count 5, stop is 4, the threshold
    // is 30 and other is 30. Rows equal to the threshold all stay in the pie.
    const double threshold = rows[static_cast<std::size_t>(std::max(0, stop - 2))].Value;
    double other = 0;
    bool anyOther = false;
    for (const TChartRow& row : rows)
        if (row.Value >= threshold) {
            slices.Pie.push_back(row);
        } else {
            other += row.Value;
            anyOther = true;
        }
    // Other stays unset when every row reaches the threshold, which differs from an other slice
    // summing to 0.
    if (anyOther) slices.Other = other;
    return slices;
}

std::vector<std::string> ChartTitleLines(TStatData data, int group) {
    // The enum value is used as an index into StatDataItems; at() throws for an out-of-range
    // group.
    return {StatDataItems().at(static_cast<std::size_t>(data)),
            "by " + StatGroupItems().at(static_cast<std::size_t>(group))};
}

std::string ChartRowsCsv(const std::vector<TChartRow>& rows) {
    std::string csv = "Label,Value\r\n";
    for (const TChartRow& row : rows)
        csv += CsvField(row.Label) + ',' + rtl::FormatFloat("0.########", row.Value, CsvNumberFormat()) + "\r\n";
    return csv;
}

}  // namespace panelvault
