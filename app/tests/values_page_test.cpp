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
#include "platform/ui/data_controls/db_spin_edit.h"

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

    QTest::keyClick(page_.SpinPercent, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(page_.SpinPercent, "80");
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

// Keys typed into the box on the real widget: letters complete to the
// condition whose name or bracketed abbreviation they are or begin (any
// case), and the box shows the condition it took; a text that matches none
// ends as Near Mint. Ctrl+A then Backspace over a chosen condition empties
// the box, and the letters typed next find theirs.
TEST_F(ValuesPageTest, TypedLettersFindTheirCondition) {
    const struct {
        const char* Typed;
        bool ErasedFirst;  // Ctrl+A, Backspace over "Good (GD)" before the letters
        const char* Condition;
        double Percent;
    } cases[] = {
        {"VF", false, "Very Fine (VF)", 1400.0 / 19},
        {"vf", false, "Very Fine (VF)", 1400.0 / 19},
        {"Very F", false, "Very Fine (VF)", 1400.0 / 19},
        {"very g", false, "Very Good (VG)", 700.0 / 19},
        {"Very", false, "Very Fine (VF)", 1400.0 / 19},
        {"nm", false, "Near Mint (NM)", 100},
        {"MT", false, "Mint (MT)", 2000.0 / 19},
        {"Good", false, "Good (GD)", 400.0 / 19},
        {"gd", false, "Good (GD)", 400.0 / 19},
        {"fr", false, "Fair (FR)", 200.0 / 19},
        {"P", false, "Poor (PR)", 100.0 / 19},
        {"Like new", false, "Near Mint (NM)", 100},
        {"FN", true, "Fine (FN)", 1000.0 / 19},
        {"Very G", true, "Very Good (VG)", 700.0 / 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        issues_->Edit();
        if (c.ErasedFirst) {
            Choose("Good (GD)");
            QTest::keyClick(page_.ComboCond, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(page_.ComboCond, Qt::Key_Backspace);
            EXPECT_EQ(page_.ComboCond->Text(), "") << "Ctrl+A, Backspace empties the box";
        } else {
            page_.ComboCond->setEditText("");
        }
        QTest::keyClicks(page_.ComboCond, c.Typed);
        EXPECT_EQ(page_.ComboCond->Text().toStdString(), c.Condition);
        issues_->Post();
        EXPECT_EQ(issues_->FieldByName("Condition").AsString(), c.Condition);
        ExpectNear(Value("PercBookVal"), c.Percent, "percent");
        ExpectNear(Value("BookValue"), 10 * c.Percent / 100, "book value");
    }
}

// An emptied box left empty ends as Near Mint, as any text that names no
// condition does; passing through an untouched empty box changes nothing.
TEST_F(ValuesPageTest, EmptiedBoxLeftEmptyEndsAsNearMint) {
    page_.show();
    page_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page_));
    issues_->Edit();
    page_.ComboCond->setFocus();
    page_.EditCoverPrice->setFocus();
    EXPECT_EQ(page_.ComboCond->Text(), "");
    EXPECT_TRUE(IsNull("PercBookVal")) << "nothing chosen, nothing valued";

    page_.ComboCond->setFocus();
    QTest::keyClicks(page_.ComboCond, "VG");
    QTest::keyClick(page_.ComboCond, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page_.ComboCond, Qt::Key_Backspace);
    EXPECT_EQ(page_.ComboCond->Text(), "");
    page_.EditCoverPrice->setFocus();
    EXPECT_EQ(page_.ComboCond->Text(), "Near Mint (NM)");
    EXPECT_EQ(Value("PercBookVal"), 100);
    issues_->Post();
    EXPECT_EQ(issues_->FieldByName("Condition").AsString(), "Near Mint (NM)");
}

// The percentage box shows whole percentages from 0 to 1000; a typed one
// sets the worth and is stored when the box is left.
TEST_F(ValuesPageTest, PercentageBoxShowsWholePercentages) {
    issues_->Edit();
    Choose("Very Fine (VF)");
    EXPECT_EQ(page_.SpinPercent->text(), "74");
    ExpectNear(Value("PercBookVal"), 1400.0 / 19, "the stored value keeps its fraction");
    Choose("Mint (MT)");
    EXPECT_EQ(page_.SpinPercent->text(), "105");

    const struct {
        const char* Typed;
        const char* Shown;
        double Worth;
    } cases[] = {{"80", "80", 8}, {"1500", "150", 15}, {"0", "0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        QTest::keyClick(page_.SpinPercent, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(page_.SpinPercent, c.Typed);
        EXPECT_EQ(page_.SpinPercent->text(), c.Shown);
        ExpectNear(Value("BookValue"), c.Worth, "book value");
    }
    issues_->Post();
    EXPECT_EQ(Value("PercBookVal"), 0);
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
