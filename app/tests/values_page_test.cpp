// The "Values" page over a real issues table: values change only while an
// issue is edited, typed letters find their condition, a typed percentage
// overrides the condition's default, and the chart shows the current
// issue's three prices.
#include <gtest/gtest.h>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QTest>

#include "app/catalogue/valuation.h"
#include "app/tests/expect_near.h"
#include "app/values_page.h"
#include "collection_fixture.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"

namespace panelvault {
namespace {

class ValuesPageTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        issues_ = OpenTable("comic.dat", "BookIndex");
        AddRecord(*issues_, {{"Books", "Alpha"}, {"IssueNoV", "1"}, {"CoverPrice", "2.5"}, {"Worth", "10"},
                             {"BookValue", "7"}});
        AddRecord(*issues_, {{"Books", "Alpha"}, {"IssueNoV", "2"}, {"CoverPrice", "3"}, {"Worth", "40"},
                             {"BookValue", "20"}, {"Condition", "Fine (FN)"}});
        issues_->First();
        source_->SetDataSet(issues_.get());
        page_.SetDataSource(source_.get());
    }
    void TearDown() override {
        page_.SetDataSource(nullptr);
        issues_->Close();
        CollectionTest::TearDown();
    }

    double Value(const char* field) const { return issues_->FieldByName(field).AsFloat(); }
    bool IsNull(const char* field) const { return issues_->FieldByName(field).IsNull(); }
    void Choose(const QString& condition) {
        page_.ComboCond->setEditText(condition);
        // As the user's typing does: the text is the field's value to be.
        page_.ComboCond->UserChanged();
    }
    std::vector<std::pair<QString, double>> Bars() const {
        std::vector<std::pair<QString, double>> bars;
        auto* series = static_cast<QBarSeries*>(page_.ChartCosts->chart()->series().front());
        for (QBarSet* set : series->barSets()) bars.emplace_back(set->label(), set->at(0));
        return bars;
    }

    dataset::TComponentPtr<vantrel::TVantrelTable> issues_;
    dataset::TComponentPtr<dataset::TDataSource> source_ = dataset::MakeComponent<dataset::TDataSource>();
    TValuesPage page_;
};

TEST_F(ValuesPageTest, WorkedExampleThenATypedPercentage) {
    issues_->Edit();
    Choose("Very Fine (VF)");
    ExpectNear(Value("PercBookVal"), 1400.0 / 19, "percent");
    ExpectNear(Value("BookValue"), 140.0 / 19, "book value");
    ExpectNear(Value("HighValue"), 160.0 / 19, "high");
    ExpectNear(Value("LowValue"), 120.0 / 19, "low");
    EXPECT_EQ(page_.lblPercMT->text(), "% of MT: 70");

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

// Letters typed into the box complete to the condition they start, and the
// values follow it; a text that starts none ends as Near Mint.
TEST_F(ValuesPageTest, TypedLettersFindTheirCondition) {
    const struct {
        const char* Typed;
        const char* Condition;
        double Percent;
    } cases[] = {
        {"Very F", "Very Fine (VF)", 1400.0 / 19},
        {"very g", "Very Good (VG)", 700.0 / 19},
        {"Very", "Very Fine (VF)", 1400.0 / 19},
        {"P", "Poor (PR)", 100.0 / 19},
        {"Like new", "Near Mint (NM)", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        issues_->Edit();
        page_.ComboCond->setEditText("");
        QTest::keyClicks(page_.ComboCond, c.Typed);
        EXPECT_EQ(page_.ComboCond->Text().toStdString(), c.Condition);
        issues_->Post();
        EXPECT_EQ(issues_->FieldByName("Condition").AsString(), c.Condition);
        ExpectNear(Value("PercBookVal"), c.Percent, "percent");
        ExpectNear(Value("BookValue"), 10 * c.Percent / 100, "book value");
    }
}

TEST_F(ValuesPageTest, GuideValueLeftRecomputesFromTheNewWorth) {
    issues_->Edit();
    Choose("Good (GD)");
    issues_->FieldByName("Worth").SetAsFloat(19);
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
    issues_->Append();
    page_.RefreshChart();
    EXPECT_EQ(Bars(), (BarList{{"Cover", 0}, {"Guide", 0}, {"Actual", 0}})) << "null fields count as 0";
    issues_->Cancel();
}

}  // namespace
}  // namespace panelvault
