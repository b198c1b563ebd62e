// The trades table's rules without a window: the report lists every book in
// title order with its heading, column titles, creative team and footer,
// whatever the process's current directory; a failing statement leaves the
// query closed; the table is repaired and opened.
#include "app/catalogue/trades.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/vantrel_database.h"
#include "platform/os/tests/temp_dir.h"

namespace panelvault {
namespace {

using ui::reports::TTextStyle;

const ui::reports::TReportContext kContext{"15/12/2026", "11:45"};

class TradesTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        database_ = ComicDatabase();
        query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
        query_->SetDatabaseName("ComicData");
    }
    void TearDown() override {
        query_.reset();
        database_.reset();
        CollectionTest::TearDown();
    }

    void AddBooks(std::initializer_list<const char*> titles) {
        auto trades = OpenTable("trades.dat", "main");
        for (const char* title : titles)
            AddRecord(*trades, {{"Title", title}, {"Publisher", "Pub"}, {"Writer", "W"}, {"Artist", "P"}, {"Inker", "I"}});
        trades->Close();
    }

    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> query_;
};

TEST_F(TradesTest, ReportListsTheBooksInTitleOrderWithHeadingColumnsTeamAndFooter) {
    AddBooks({"b", "A", "c"});
    // The table is found on the database, not beside the process.
    testing_support::TempDir elsewhere;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.Dir());
    std::vector<int> progress;
    const ui::reports::TLaidOutReport report =
        MakeTradesReport(*query_, kContext, [&progress](int percent) { progress.push_back(percent); });
    std::filesystem::current_path(before);
    ASSERT_EQ(report.Pages.size(), 1u);
    EXPECT_EQ(report.Title, "Panelvault Report");
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Title), std::vector<std::string>{"Panelvault Report"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Heading), std::vector<std::string>{"Trade Paperbacks & Graphic Novels"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::ColumnHead),
              (std::vector<std::string>{"Title", "Publisher", "Creative Team"}));
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Detail),
              (std::vector<std::string>{"A", "Pub", "W, P, I", "b", "Pub", "W, P, I", "c", "Pub", "W, P, I"}));
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Footer),
              (std::vector<std::string>{"Page 1 of 1", "Printed by Panelvault", "at 11:45 on 15/12/2026"}));
    EXPECT_FALSE(query_->Active());
}

TEST_F(TradesTest, FailingStatementLeavesTheQueryClosed) {
    std::filesystem::remove(dir_.Path("trades.dat"));
    std::filesystem::remove(dir_.Path("trades.DAT"));
    EXPECT_THROW(MakeTradesReport(*query_, kContext), rtl::Exception);
    EXPECT_FALSE(query_->Active());
    EXPECT_FALSE(query_->OnQueryProgress);
}

TEST_F(TradesTest, TableIsRepairedAndOpenedAgainWhenOpen) {
    AddBooks({"One", "Two"});
    auto trades = OpenTable("trades.dat", "main");
    RepairAndOpenTrades(*trades);
    EXPECT_TRUE(trades->Active());
    EXPECT_EQ(trades->RecordCount(), 2);
    trades->Close();
}

}  // namespace
}  // namespace panelvault
