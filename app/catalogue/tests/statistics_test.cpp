// The statistics figures and charts: the panels' texts, each chart's
// statement and rows, and how the rows split into bars and pie slices.
#include <gtest/gtest.h>

#include "app/catalogue/statistics.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/rtl/format_settings.h"

namespace panelvault {
namespace {

// Unlike the search fixture, these tests use a query of their own, pointed at the test directory
// in SetUp.
class StatisticsTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        query_->SetDatabaseName(dir_.Dir());
    }

    // Each issue's pairs become one comic.dat record; any field a test leaves out is not written.
    void AddIssues(std::initializer_list<std::initializer_list<std::pair<const char*, std::string>>> issues) {
        auto comics = OpenTable("comic.dat", "");
        for (const auto& issue : issues) AddRecord(*comics, issue);
    }

    // The chart's rows as "label=value" texts, largest first.
    std::vector<std::string> Chart(TStatData data, int group, const std::string& value = {}) {
        // The chart value is cut to an int for the text, so 2.5 would show as 2; the helper also
        // checks that QueryChartRows closed the query.
        std::vector<std::string> texts;
        for (const TChartRow& row : QueryChartRows(*query_, ChartStatement(data, group, value)))
            texts.push_back(row.Label + "=" + std::to_string(static_cast<int>(row.Value)));
        EXPECT_FALSE(query_->Active());
        return texts;
    }

    dataset::TComponentPtr<vantrel::TVantrelQuery> query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
};

// Cover 1 + 2 + 3 = 6 and worth 2 + 4 + 6 = 12. Each issue's worth is twice its cover, so the
// accumulation is 200.00 %. The first two arguments become the record and series counts as given.
// The progress handler must only see percentages from 0 to 100, and it is removed when the
// statement ends.
TEST_F(StatisticsTest, PanelsOfThreeIssues) {
    AddIssues({{{"Books", "A"}, {"CoverPrice", "1"}, {"Worth", "2"}},
               {{"Books", "A"}, {"CoverPrice", "2"}, {"Worth", "4"}},
               {{"Books", "B"}, {"CoverPrice", "3"}, {"Worth", "6"}}});
    int calls = 0;
    const TStatSums sums = QueryStatSums(*query_, [&calls](int percent) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        ++calls;
    });
    EXPECT_FALSE(query_->Active());
    EXPECT_EQ(StatPanelTexts(3, 2, sums), (std::vector<std::pair<std::string, std::string>>{
                                              {"Total Records:", "3"},
                                              {"Number of Series:", "2"},
                                              {"Total Cover:", "$6.00"},
                                              {"Total Worth (Est):", "$12.00"},
                                              {"Max Cover:", "$3.00"},
                                              {"Max Worth:", "$6.00"},
                                              {"Average Cover:", "$2.00"},
                                              {"Average Worth:", "$4.00"},
                                              {"% Accumulation:", "200.00 %"}}));
    EXPECT_FALSE(query_->OnQueryProgress) << "the progress handler goes with the statement";
}

// Panel 2 is total cover and panel 3 total worth (5 + 1 = 6); a zero and a missing cover price
// give total cover $0.00 and the accumulation panel "n/a". The accumulation chart still returns
// A's row, with value 0.
TEST_F(StatisticsTest, ZeroCoverPricesAndAnEmptyCollection) {
    // An empty collection: the sums have no value.
    EXPECT_EQ(StatPanelTexts(0, 0, QueryStatSums(*query_)).back().second, "n/a");
    AddIssues({{{"Books", "A"}, {"CoverPrice", "0"}, {"Worth", "5"}}, {{"Books", "A"}, {"Worth", "1"}}});
    const auto panels = StatPanelTexts(2, 1, QueryStatSums(*query_));
    EXPECT_EQ(panels[2].second, "$0.00");
    EXPECT_EQ(panels[3].second, "$6.00");
    EXPECT_EQ(panels.back().second, "n/a");
    // Issues without a cover price give the accumulation no value, not an error.
    EXPECT_EQ(Chart(TStatData::Accumulation, 0), std::vector<std::string>{"A=0"});
}

// Money shows in the one layout of the format settings, as in Search,
// Trades and the reports: thousands grouped, the currency placed by the
// settings; so does the accumulation's number.
TEST_F(StatisticsTest, PanelsShowMoneyInTheFormatSettingsLayout) {
    // The sums are set directly, with no query; the accumulation panel comes out as 14814 / 1 ×
    // 100 = 1,481,400, and 12345.678 rounds to two decimals.
    TStatSums sums;
    sums.SumCover = 1;
    sums.SumWorth = 14814;
    sums.MaxWorth = 12345.678;
    sums.AverageWorth = -2.5;
    // Restore writes the saved settings back when the test leaves, so later tests see them
    // unchanged; saved is declared first so it outlives the reference Restore holds.
    const rtl::TFormatSettings saved = rtl::FormatSettings();
    struct Restore {
        const rtl::TFormatSettings& settings;
        ~Restore() { rtl::FormatSettings() = settings; }
    } restore{saved};
    // The euro settings start as a copy of the settings in effect, so only the fields changed here
    // differ.
    rtl::TFormatSettings euro = saved;
    euro.CurrencyString = "EUR";
    euro.CurrencyFormat = 3;
    euro.NegCurrFormat = 8;
    euro.ThousandSeparator = '.';
    euro.DecimalSeparator = ',';
    const struct {
        const char* name;
        rtl::TFormatSettings settings;
        std::vector<std::string> texts;  // total worth, max worth, average worth, accumulation
    } cases[] = {
        {"dollars", rtl::UsEnglishFormatSettings(), {"$14,814.00", "$12,345.68", "($2.50)", "1,481,400.00 %"}},
        {"euros", euro, {"14.814,00 EUR", "12.345,68 EUR", "-2,50 EUR", "1.481.400,00 %"}},
    };
    for (const auto& c : cases) {
        // The panels read the global settings when they format, so each case installs its own
        // first.
        rtl::FormatSettings() = c.settings;
        const auto panels = StatPanelTexts(1, 1, sums);
        EXPECT_EQ((std::vector<std::string>{panels[3].second, panels[5].second, panels[7].second, panels[8].second}),
                  c.texts)
            << c.name;
    }
}

// The data item picks the aggregate (Count of the group field, sum of CoverPrice or Worth, or the
// average percentage), and Series and Publisher add a bound filter. The group number picks the
// Labels field: 0 Books, 1 Publisher, 2 Type, 3 WrittenBy, 9 AsstEditor, 10 EditsBy. Every
// statement sorts by ResVal descending.
TEST_F(StatisticsTest, StatementOfEachDataItem) {
    const struct {
        TStatData Data;
        int Group;
        const char* Value;
        const char* Sql;
        const char* Marker;  // the bound value's marker, empty when none
    } cases[] = {
        {TStatData::TotalCollection, 0, "",
         "select Books as Labels, Count(Books) as ResVal\nfrom Comic\ngroup by Labels\norder by ResVal DESC", ""},
        {TStatData::TotalCover, 1, "",
         "select Publisher as Labels, sum(CoverPrice) as ResVal\nfrom Comic\ngroup by Labels\norder by ResVal DESC",
         ""},
        {TStatData::TotalWorth, 10, "",
         "select EditsBy as Labels, sum(Worth) as ResVal\nfrom Comic\ngroup by Labels\norder by ResVal DESC", ""},
        {TStatData::Accumulation, 2, "",
         "select Type as Labels, avg(Worth / CoverPrice * 100) as ResVal\nfrom Comic\ngroup by Labels\n"
         "order by ResVal DESC",
         ""},
        {TStatData::Series, 3, "O'Brien's \"Best\"",
         "select WrittenBy as Labels, Count(WrittenBy) as ResVal\nfrom Comic\nwhere Books = :Books\n"
         "group by Labels\norder by ResVal DESC",
         ":Books"},
        {TStatData::Publisher, 9, "Kid's",
         "select AsstEditor as Labels, Count(AsstEditor) as ResVal\nfrom Comic\nwhere Publisher = :Publisher\n"
         "group by Labels\norder by ResVal DESC",
         ":Publisher"},
    };
    for (const auto& c : cases) {
        const TChartStatement statement = ChartStatement(c.Data, c.Group, c.Value);
        EXPECT_EQ(statement.Sql, c.Sql);
        // Only cases with a value check binding: its quoted text must not be in the statement, but
        // its marker must.
        if (*c.Value) {
            EXPECT_EQ(statement.Sql.find(c.Value), std::string::npos) << "the value is bound, not pasted";
            EXPECT_NE(statement.Sql.find(c.Marker), std::string::npos);
        }
    }
    // The two group lists are indexed by the same group number, so they must stay the same length.
    EXPECT_EQ(StatGroupItems().size(), StatGroupFields().size());
    EXPECT_EQ(ChartTitleLines(TStatData::Accumulation, 6), (std::vector<std::string>{"Accumulation", "by Cover Art"}));
    EXPECT_EQ(ChartTitleLines(TStatData::TotalCollection, 0),
              (std::vector<std::string>{"Total Collection", "by Series"}));
}

// The filter is exact equality: "O'Brien's" is not counted under the longer quoted title. The
// Publisher chart keeps only Kid's rows (quoted title 3, Other 1), and an unknown title gives no
// rows at all.
TEST_F(StatisticsTest, ChartsCountTheirOwnTitleOrPublisher) {
    const std::string quoted = "O'Brien's \"Best\"";
    AddIssues({{{"Books", quoted}, {"Publisher", "Kid's"}, {"WrittenBy", "Ann"}},
               {{"Books", quoted}, {"Publisher", "Kid's"}, {"WrittenBy", "Ann"}},
               {{"Books", quoted}, {"Publisher", "Kid's"}, {"WrittenBy", "Bo"}},
               {{"Books", "O'Brien's"}, {"Publisher", "DC"}, {"WrittenBy", "Cy"}},
               {{"Books", "Other"}, {"Publisher", "Kid's"}, {"WrittenBy", "Bo"}}});
    EXPECT_EQ(Chart(TStatData::Series, 3, quoted), (std::vector<std::string>{"Ann=2", "Bo=1"}));
    EXPECT_EQ(Chart(TStatData::Publisher, 0, "Kid's"), (std::vector<std::string>{quoted + "=3", "Other=1"}));
    EXPECT_EQ(Chart(TStatData::Series, 3, "Nobody"), std::vector<std::string>{});
    EXPECT_EQ(Chart(TStatData::TotalCollection, 1), (std::vector<std::string>{"Kid's=4", "DC=1"}));
    // A title longer than comic.dat keeps is looked up as stored there.
    const std::string longTitle(60, 'L');
    AddIssues({{{"Books", longTitle}, {"WrittenBy", "Dee"}}});
    EXPECT_EQ(Chart(TStatData::Series, 3, longTitle), std::vector<std::string>{"Dee=1"});
}

// A: (2/1 and 8/2, i.e. 200 and 400) averages 300, B: 9/3 gives 300, C: 2/4 gives 50. A and B tie
// at 300 in accumulation and at 3 in total cover, and A comes first both times.
TEST_F(StatisticsTest, AccumulationIsTheAveragePercentageLargestFirst) {
    AddIssues({{{"Books", "A"}, {"CoverPrice", "1"}, {"Worth", "2"}},
               {{"Books", "A"}, {"CoverPrice", "2"}, {"Worth", "8"}},
               {{"Books", "B"}, {"CoverPrice", "3"}, {"Worth", "9"}},
               {{"Books", "C"}, {"CoverPrice", "4"}, {"Worth", "2"}}});
    EXPECT_EQ(Chart(TStatData::Accumulation, 0), (std::vector<std::string>{"A=300", "B=300", "C=50"}));
    EXPECT_EQ(Chart(TStatData::TotalWorth, 0), (std::vector<std::string>{"A=10", "B=9", "C=2"}));
    EXPECT_EQ(Chart(TStatData::TotalCover, 0), (std::vector<std::string>{"C=4", "A=3", "B=3"}));
}

TEST(ChartSlicesTest, BarsAndPieFromTheSpinner) {
    const auto rows = [](std::initializer_list<double> values) {
        std::vector<TChartRow> result;
        // Labels are the value as integer text, so a row's label shows which value it holds.
        for (double value : values) result.push_back({std::to_string(static_cast<int>(value)), value});
        return result;
    };
    // Only the values are compared, so the labels play no part in the expectations.
    const auto values = [](const std::vector<TChartRow>& chart) {
        std::vector<double> result;
        for (const TChartRow& row : chart) result.push_back(row.Value);
        return result;
    };
    const struct {
        std::vector<TChartRow> Rows;
        int Count;
        std::vector<double> Bars;
        std::vector<double> Pie;
        std::optional<double> Other;
    } cases[] = {
        {rows({9, 7, 5, 3, 1}), 3, {9, 7, 5}, {9, 7}, 9},
        {rows({9, 7, 5, 3, 1}), 10, {9, 7, 5, 3, 1}, {9, 7, 5}, 4},
        {rows({9, 7, 5, 3, 1}), 5, {9, 7, 5, 3, 1}, {9, 7, 5}, 4},
        {rows({9, 7, 5, 3, 1}), 4, {9, 7, 5, 3}, {9, 7, 5}, 4},
        {rows({9, 7, 5, 3, 1}), 1, {9}, {9}, 16},
        {rows({9, 7, 5, 3, 1}), 0, {}, {9}, 16},
        {rows({9, 7, 7, 3}), 3, {9, 7, 7}, {9, 7, 7}, 3},  // equal values stay out of the other slice
        {rows({4}), 10, {4}, {4}, std::nullopt},
        {rows({4, 2}), 10, {4, 2}, {4}, 2},  // two back from the last row stops on the first
        {{}, 10, {}, {}, std::nullopt},
    };
    // As the cases show: the bars are the first Count rows. The pie keeps at most Count − 1 rows
    // and at most all but two rows, but never fewer than one. It then takes the next rows equal to
    // its last one. The rest sum into Other, which is empty when nothing is left. For 9,7,5,3,1
    // with count 3, the pie is 9,7 and Other is 5 + 3 + 1 = 9.
    for (const auto& c : cases) {
        const TChartSlices slices = SliceChartRows(c.Rows, c.Count);
        EXPECT_EQ(values(slices.Bars), c.Bars) << c.Rows.size() << " rows, count " << c.Count;
        EXPECT_EQ(values(slices.Pie), c.Pie) << c.Rows.size() << " rows, count " << c.Count;
        EXPECT_EQ(slices.Other, c.Other) << c.Rows.size() << " rows, count " << c.Count;
    }
}

// The header and each line end in CRLF. A label holding a comma or quotes is wrapped in quotes
// with its inner quotes doubled, and an empty label leaves the first field empty. Values print
// without trailing zeros (3, 2.5, 0).
TEST(ChartCsvTest, OneLinePerGroupWithQuotedLabels) {
    EXPECT_EQ(ChartRowsCsv({{"Alpha", 3}, {"Cats, \"Dogs\"", 2.5}, {"", 0}}),
              "Label,Value\r\nAlpha,3\r\n\"Cats, \"\"Dogs\"\"\",2.5\r\n,0\r\n");
}

}  // namespace
}  // namespace panelvault
