// Valuation by condition: the figures and labels of every condition, and
// the "Values" page over a real issues table: values change only while an
// issue is edited, a typed percentage overrides the condition's default,
// and the chart shows the current issue's three prices.
#include <gtest/gtest.h>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>

#include <cmath>

#include "app/valuation.h"
#include "app/values_page.h"
#include "collection_fixture.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"

namespace panelvault {
namespace {

// Values the arithmetic cannot give exactly are compared within this share.
constexpr double kTolerance = 1e-12;

// Compares relative to the expected value when it exceeds 1 and absolutely below that: for 140/19
// ≈ 7.37 the allowed gap is about 7.37e-12, for 0 it is 1e-12.
void ExpectNear(double actual, double expected, const std::string& what) {
    EXPECT_LE(std::fabs(actual - expected), kTolerance * std::max(1.0, std::fabs(expected)))
        << what << ": " << actual << " instead of " << expected;
}

// One row per condition, in the order the conditions are numbered, since the test checks that the
// row at index i names condition i.
struct ConditionCase {
    const char* Name;
    double Percent, High, Low;  // for a guide value of 19
    // Expected label texts; the high and low labels are empty for Mint, Fair and Poor, which have
    // one percentage each.
    const char* Cond;
    const char* LblHigh;
    const char* LblLow;
    const char* PercMT;
    const char* ONERec;
};

// High and low for a guide value of 19 are the factors' numerators.
const ConditionCase kConditions[] = {
    {"Mint (MT)", 2000.0 / 19, 20, 20, "100% of MT\n\r(Default: 100%)", "", "", "% of MT: 100", "Range: 100-98"},
    {"Near Mint (NM)", 100, 20, 18, "90-100% of MT\n\r(Default: 95%)", "High %: 100", "Low %: 90", "% of MT: 95",
     "Range: 97-90"},
    {"Very Fine (VF)", 1400.0 / 19, 16, 12, "60-80% of MT\n\r(Default: 70%)", "High %: 80", "Low %: 60",
     "% of MT: 70", "Range: 89-75"},
    {"Fine (FN)", 1000.0 / 19, 11, 9, "45-55% of MT\n\r(Default: 50%)", "High %: 55", "Low %: 45", "% of MT: 50",
     "Range: 74-55"},
    {"Very Good (VG)", 700.0 / 19, 8, 6, "30-40% of MT\n\r(Default: 35%)", "High %: 40", "Low %: 30",
     "% of MT: 35", "Range: 54-35"},
    {"Good (GD)", 400.0 / 19, 5, 3, "15-25% of MT\n\r(Default: 20%)", "High %: 25", "Low %: 15", "% of MT: 20",
     "Range: 34-15"},
    {"Fair (FR)", 200.0 / 19, 2, 2, "10% of MT\n\r(Default: 10%)", "", "", "% of MT: 10", "Range: 14-5"},
    {"Poor (PR)", 100.0 / 19, 1, 1, "5% of MT\n\r(Default: 5%)", "", "", "% of MT: 5", "Range: 0-4"},
};

TEST(ValuationTest, EveryConditionsFiguresAndLabels) {
    for (int i = 0; i < kConditionCount; ++i) {
        const ConditionCase& c = kConditions[i];
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ConditionIndex(c.Name), i);
        EXPECT_EQ(ConditionRule(i).Name, std::string(c.Name));
        // The stored percentage is the nearest double to the fraction.
        EXPECT_EQ(ConditionPercent(i), c.Percent);
        // For Very Fine at a guide of 19: book value 19 × (1400/19) / 100 = 14, high 16, low 12.
        const TValuation value = ValueByCondition(i, 19);
        ExpectNear(value.HighValue, c.High, "high");
        ExpectNear(value.LowValue, c.Low, "low");
        ExpectNear(value.BookValue, 19 * c.Percent / 100, "book value");
        const TConditionLabels labels = ConditionLabels(i);
        EXPECT_EQ(labels.Cond, c.Cond);
        EXPECT_EQ(labels.High, c.LblHigh);
        EXPECT_EQ(labels.Low, c.LblLow);
        EXPECT_EQ(labels.PercMT, c.PercMT);
        EXPECT_EQ(labels.ONERec, c.ONERec);
    }
    // Names match only exactly: an empty text, a partial name, another case or a trailing space
    // all give -1.
    for (const char* other : {"", "Mint", "mint (mt)", "Near Mint (NM) "}) EXPECT_EQ(ConditionIndex(other), -1) << other;
    // Indexes past either end throw rather than returning a rule.
    EXPECT_THROW(ConditionRule(kConditionCount), std::out_of_range);
    EXPECT_THROW(ConditionRule(-1), std::out_of_range);
}

TEST(ValuationTest, MintIsWorthMoreThanTheGuideAndEmptyWorthGivesZero) {
    const TValuation mint = ValueByCondition(0, 10);
    // Mint's percentage is 2000/19 ≈ 105.3, so a guide of 10 gives a book value of 200/19 ≈ 10.53,
    // and high and low are both 10 × 20/19.
    EXPECT_GT(mint.BookValue, 10);
    ExpectNear(mint.HighValue, 200.0 / 19, "high");
    ExpectNear(mint.LowValue, 200.0 / 19, "low");
    const TValuation none = ValueByCondition(3, 0);
    EXPECT_EQ(none.BookValue, 0);
    EXPECT_EQ(none.HighValue, 0);
    EXPECT_EQ(none.LowValue, 0);
}

// Binds the page through source_ to an issues table of two issues: the first has no condition and
// a book value of 7, the second is Fine.
class ValuesPageTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        issues_ = OpenTable("comic.dat", "BookIndex");
        AddRecord(*issues_, {{"Books", "Alpha"}, {"IssueNoV", "1"}, {"CoverPrice", "2.5"}, {"Worth", "10"},
                             {"BookValue", "7"}});
        AddRecord(*issues_, {{"Books", "Alpha"}, {"IssueNoV", "2"}, {"CoverPrice", "3"}, {"Worth", "40"},
                             {"BookValue", "20"}, {"Condition", "Fine (FN)"}});
        // Each test starts on issue 1, whose guide value (Worth) of 10 the expected figures use.
        issues_->First();
        source_->SetDataSet(issues_.get());
        page_.SetDataSource(source_.get());
    }
    void TearDown() override {
        // Unbinds the page first, so it is no longer bound to the table when the table closes.
        page_.SetDataSource(nullptr);
        issues_->Close();
        CollectionTest::TearDown();
    }

    double Value(const char* field) const { return issues_->FieldByName(field).AsFloat(); }
    bool IsNull(const char* field) const { return issues_->FieldByName(field).IsNull(); }
    // BrowsingChangesNoValue calls ComboCondChange directly instead; Choose goes through
    // UserChanged, as typing would.
    void Choose(const QString& condition) {
        page_.ComboCond->setEditText(condition);
        // As the user's typing does: the text is the field's value to be.
        page_.ComboCond->UserChanged();
    }
    std::vector<std::pair<QString, double>> Bars() const {
        std::vector<std::pair<QString, double>> bars;
        // The chart's first series is taken as the bar series; each set holds one bar, read at
        // index 0, and the pairs keep the sets' order.
        auto* series = static_cast<QBarSeries*>(page_.ChartCosts->chart()->series().front());
        for (QBarSet* set : series->barSets()) bars.emplace_back(set->label(), set->at(0));
        return bars;
    }

    dataset::TComponentPtr<vantrel::TVantrelTable> issues_;
    dataset::TComponentPtr<dataset::TDataSource> source_ = dataset::MakeComponent<dataset::TDataSource>();
    // Declared last, so it is destroyed before the source and table it is bound to.
    TValuesPage page_;
};

TEST_F(ValuesPageTest, WorkedExampleThenATypedPercentage) {
    issues_->Edit();
    // Very Fine on a guide of 10: percent 1400/19 ≈ 73.68, book value 140/19 ≈ 7.37, high 10 ×
    // 16/19, low 10 × 12/19.
    Choose("Very Fine (VF)");
    ExpectNear(Value("PercBookVal"), 1400.0 / 19, "percent");
    ExpectNear(Value("BookValue"), 140.0 / 19, "book value");
    ExpectNear(Value("HighValue"), 160.0 / 19, "high");
    ExpectNear(Value("LowValue"), 120.0 / 19, "low");
    EXPECT_EQ(page_.lblPercMT->text(), "% of MT: 70");

    // A typed 80 replaces the default: 10 × 80 / 100 = 8, while high and low stay those of Very
    // Fine.
    page_.SpinPercent->setText("80");
    page_.SpinPercentChange();
    ExpectNear(Value("BookValue"), 8, "book value at 80 percent");
    ExpectNear(Value("HighValue"), 160.0 / 19, "high unchanged");
    ExpectNear(Value("LowValue"), 120.0 / 19, "low unchanged");
    issues_->Post();
    ExpectNear(Value("BookValue"), 8, "posted");
    EXPECT_EQ(issues_->FieldByName("Condition").AsString(), "Very Fine (VF)");
}

TEST_F(ValuesPageTest, BrowsingChangesNoValue) {
    // The table stays in browse state, so the handlers write nothing: BookValue keeps 7 and the
    // value fields stay null; only the labels change.
    page_.ComboCond->setEditText("Mint (MT)");
    page_.ComboCondChange();
    page_.SpinPercentChange();
    page_.EditBookValueExit();
    EXPECT_EQ(issues_->State(), dataset::dsBrowse);
    EXPECT_EQ(Value("BookValue"), 7);
    EXPECT_TRUE(IsNull("PercBookVal"));
    EXPECT_TRUE(IsNull("HighValue"));
    EXPECT_EQ(page_.lblPercMT->text(), "% of MT: 100") << "the labels follow the choice";
}

TEST_F(ValuesPageTest, TypedTextSelectsNearMintAndEmptyWorthGivesZero) {
    issues_->Edit();
    // With Worth empty every figure is 0, and "Like new", no condition's name, selects Near Mint
    // at 100 percent.
    issues_->FieldByName("Worth").Clear();
    Choose("Like new");
    EXPECT_EQ(page_.SelectedCondition(), kNearMint);
    EXPECT_EQ(Value("PercBookVal"), 100);
    EXPECT_EQ(Value("BookValue"), 0);
    EXPECT_EQ(Value("HighValue"), 0);
    EXPECT_EQ(Value("LowValue"), 0);
    issues_->Post();
    EXPECT_EQ(issues_->FieldByName("Condition").AsString(), "Near Mint (NM)");
}

TEST_F(ValuesPageTest, GuideValueLeftRecomputesFromTheNewWorth) {
    issues_->Edit();
    Choose("Good (GD)");
    issues_->FieldByName("Worth").SetAsFloat(19);
    // Worth was set on the field directly, so leaving the book value box is what recomputes: Good
    // at 19 gives 19 × (400/19) / 100 = 4, high 5, low 3.
    page_.EditBookValueExit();
    ExpectNear(Value("BookValue"), 4, "book value");
    ExpectNear(Value("HighValue"), 5, "high");
    ExpectNear(Value("LowValue"), 3, "low");
}

TEST_F(ValuesPageTest, ChartBarsFollowTheIssueAfterAScroll) {
    page_.RefreshChart();
    using BarList = std::vector<std::pair<QString, double>>;
    EXPECT_EQ(Bars(), (BarList{{"Cover", 2.5}, {"Guide", 10}, {"Actual", 7}}));
    issues_->Next();
    page_.RefreshChart();
    EXPECT_EQ(Bars(), (BarList{{"Cover", 3}, {"Guide", 40}, {"Actual", 20}}));
    // An appended record has all three fields null, shown as 0 bars; Cancel drops it so no empty
    // issue is left for TearDown.
    issues_->Append();
    page_.RefreshChart();
    EXPECT_EQ(Bars(), (BarList{{"Cover", 0}, {"Guide", 0}, {"Actual", 0}})) << "null fields count as 0";
    issues_->Cancel();
}

}  // namespace
}  // namespace panelvault
