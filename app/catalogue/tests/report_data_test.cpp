// Reports over the "Comic Data" model on a real collection: layout files
// read back equal, files that are not layouts run nothing, criterion values
// are only values, the current-title report lists exactly its title's
// issues in order and leaves the query's filter off, and restoring the
// default layout asks only when there is one to replace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "app/catalogue/report_data.h"
#include "app/catalogue/statement.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/os/file_system.h"
#include "platform/ui/reports/report_painter.h"

namespace panelvault {
namespace {

using ui::reports::TReportDefinition;
using ui::reports::TTextStyle;

constexpr const char* kQuoted = "O'Neil's Run";

class ReportDataTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        auto titles = OpenTable("books.dat", "");
        for (const char* books : {kQuoted, "Other", "O"})
            AddRecord(*titles, {{"Books", books}, {"Publisher", "DC"}});
        titles->Close();
        auto issues = OpenTable("comic.dat", "");
        AddRecord(*issues, {{"Books", kQuoted}, {"Type", "Annual"}, {"IssueNo", "1"}, {"IssueNoV", "A1"}});
        AddRecord(*issues, {{"Books", kQuoted}, {"Type", "Issue"}, {"IssueNo", "10"}, {"IssueNoV", "10"}});
        AddRecord(*issues, {{"Books", "Other"}, {"Type", "Issue"}, {"IssueNo", "1"}, {"IssueNoV", "X1"}});
        AddRecord(*issues, {{"Books", kQuoted}, {"Type", "Issue"}, {"IssueNo", "2"}, {"IssueNoV", "2"},
                            {"CoverPrice", "1234.5"}});
        AddRecord(*issues, {{"Books", "O"}, {"Type", "Issue"}, {"IssueNo", "1"}, {"IssueNoV", "O1"}});
        issues->Close();
        query_->SetDatabaseName(dir_.Dir());
    }

    // The issue numbers in the first column of every page's detail rows.
    static std::vector<std::string> IssueColumn(const ui::reports::TLaidOutReport& report) {
        std::vector<std::string> numbers;
        for (const auto& page : report.Pages)
            for (const auto& text : page.Texts)
                if (text.Style == TTextStyle::Detail && text.Box.Left < 40) numbers.push_back(text.Text);
        return numbers;
    }

    ui::reports::TReportContext context_{"15/12/2026", "10:00"};
    dataset::TComponentPtr<vantrel::TVantrelQuery> query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
};

TEST_F(ReportDataTest, CurrentTitleReportListsItsIssuesInOrderFromAnyDirectory) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path("/");  // the tables are not looked up here
    std::vector<int> progress;
    const ui::reports::TLaidOutReport report =
        MakeTitleReport(*query_, kQuoted, context_, [&progress](int percent) { progress.push_back(percent); });
    std::filesystem::current_path(previous);
    EXPECT_EQ(IssueColumn(report), (std::vector<std::string>{"2", "10", "A1"}));
    ASSERT_EQ(report.Pages.size(), 1u);
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Title), std::vector<std::string>{kReportTitle});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Group), std::vector<std::string>{kQuoted});
    const auto heads = report.TextsOf(0, TTextStyle::ColumnHead);
    EXPECT_EQ(heads.front(), "Issue");
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Footer), (std::vector<std::string>{"Page 1 of 1", "15/12/2026 10:00"}));
    bool formatted = false;
    for (const auto& text : report.TextsOf(0, TTextStyle::Detail)) formatted |= text == "$1,234.50";
    EXPECT_TRUE(formatted) << "money shows as the windows show it";
    EXPECT_FALSE(query_->Filtered());
    EXPECT_TRUE(query_->Filter().empty());
    EXPECT_FALSE(query_->Active());
}

// Money shows as the windows show it, with the sign and two decimals, also
// for nothing paid; a price never entered stays empty.
TEST_F(ReportDataTest, MoneyShowsAsTheWindowsShowIt) {
    struct Case {
        const char* Number;
        std::optional<std::string> Cover, Worth;
        std::vector<std::string> Shown;  // the row's last two texts: cover price and worth
    };
    const Case cases[] = {
        {"1", "2.5", "0", {"$2.50", "$0.00"}},
        {"2", "1234.5", "12", {"$1,234.50", "$12.00"}},
        {"3", "0.05", std::nullopt, {"$0.05", ""}},
    };
    auto titles = OpenTable("books.dat", "");
    AddRecord(*titles, {{"Books", "Money"}});
    titles->Close();
    auto issues = OpenTable("comic.dat", "");
    for (const Case& c : cases) {
        issues->Append();
        issues->FieldByName("Books").SetAsString("Money");
        issues->FieldByName("Type").SetAsString("Issue");
        issues->FieldByName("IssueNo").SetAsString(c.Number);
        issues->FieldByName("IssueNoV").SetAsString(c.Number);
        issues->FieldByName("Title").SetAsString(std::string("Title ") + c.Number);
        if (c.Cover) issues->FieldByName("CoverPrice").SetAsString(*c.Cover);
        if (c.Worth) issues->FieldByName("Worth").SetAsString(*c.Worth);
        issues->Post();
    }
    issues->Close();
    const ui::reports::TLaidOutReport report = MakeTitleReport(*query_, "Money", context_);
    ASSERT_EQ(report.Pages.size(), 1u);
    // The detail texts of each row, left to right, by the row's top.
    std::map<double, std::map<double, std::string>> rows;
    for (const auto& text : report.Pages[0].Texts)
        if (text.Style == TTextStyle::Detail) rows[text.Box.Top][text.Box.Left] = text.Text;
    ASSERT_EQ(rows.size(), std::size(cases));
    auto row = rows.begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Number);
        std::vector<std::string> texts;
        for (const auto& [left, text] : row->second) texts.push_back(text);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts.front(), c.Number);
        EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()), c.Shown);
        ++row;
    }
}

// The title in the statement picks the rows that a filter on the result's
// Series column picks, also among titles that differ only by case or a
// trailing blank.
TEST_F(ReportDataTest, CurrentTitleReportPicksWhatTheTitleFilterPicks) {
    auto titles = OpenTable("books.dat", "");
    auto issues = OpenTable("comic.dat", "");
    for (const char* books : {"O'NEIL'S RUN", "O'Neil's Run "}) {
        AddRecord(*titles, {{"Books", books}});
        AddRecord(*issues, {{"Books", books}, {"Type", "Issue"}, {"IssueNo", "5"}, {"IssueNoV", "N5"}});
    }
    titles->Close();
    issues->Close();
    for (const std::string title : {kQuoted, "O'NEIL'S RUN", "O'Neil's Run ", "Other", "Nobody"}) {
        query_->SetFilter("Series = " + ui::reports::QuoteDoubled(title, '\''));
        query_->SetFiltered(true);
        OpenReportQuery(*query_, DefaultReportDefinition());
        const std::vector<std::string> filtered =
            IssueColumn(LayOutReportQuery(*query_, DefaultReportDefinition(), context_));
        query_->SetFiltered(false);
        query_->SetFilter("");
        EXPECT_EQ(IssueColumn(MakeTitleReport(*query_, title, context_)), filtered) << title;
    }
}

TEST_F(ReportDataTest, FailedReportStillLeavesTheFilterOffAndEmpty) {
    query_->SetDatabaseName(dir_.Path("nowhere") + "/");
    EXPECT_ANY_THROW(MakeTitleReport(*query_, kQuoted, context_));
    EXPECT_FALSE(query_->Filtered());
    EXPECT_TRUE(query_->Filter().empty());
}

TEST_F(ReportDataTest, CriterionValuesAreOnlyValues) {
    TReportDefinition definition = DefaultReportDefinition();
    struct Case {
        std::string Value;
        std::vector<std::string> Found;
    };
    for (const Case& c : {Case{kQuoted, {"2", "10", "A1"}},
                          Case{"x' OR '1'='1", {}},
                          Case{"'; DELETE FROM comic; --", {}},
                          Case{"O", {"O1"}}}) {
        definition.Criteria = {{"Series", "=", c.Value}};
        OpenReportQuery(*query_, definition);
        EXPECT_EQ(IssueColumn(LayOutReportQuery(*query_, definition, context_)), c.Found) << c.Value;
    }
    EXPECT_EQ(QueryInteger(*query_, "SELECT COUNT(*) FROM comic"), 5) << "no table changed";

    definition.Criteria = {{"Issue No (Int)", ">=", "2"}, {"Series", "<>", "Other"}};
    OpenReportQuery(*query_, definition);
    EXPECT_EQ(IssueColumn(LayOutReportQuery(*query_, definition, context_)), (std::vector<std::string>{"2", "10"}));
}

TEST_F(ReportDataTest, LayoutFilesReadBackEqualAndBadFilesRunNothing) {
    TReportDefinition definition = DefaultReportDefinition();
    definition.Title = "Mine \"quoted\"";
    definition.Paper = ui::reports::TPaper::Letter;
    definition.Columns[1].Caption = "Kind";
    definition.Columns[1].Width = 2.25;
    definition.Criteria = {{"Cover Price", ">", "1.5"}};
    definition.Group.clear();
    const std::string path = dir_.Path("mine.pvr");
    ui::reports::SaveReportFile(definition, path);
    EXPECT_EQ(ui::reports::LoadReportFile(path, ComicDataModel()), definition);

    const std::string good = ui::reports::ReportDefinitionText(definition);
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    for (const std::string& bad : {std::string("not json"), std::string("[1, 2]"),
                                   replaced("\"Kind\"", "12"),
                                   replaced("\"column\": \"Type\"", "\"column\": \"Password\""),
                                   replaced("\"value\": \"1.5\"", "\"value\": \"cheap\""),
                                   replaced("\"operator\": \">\"", "\"operator\": \"; DROP\""),
                                   replaced("\"Comic Data\"", "\"Other Data\"")}) {
        try {
            ui::reports::ParseReportDefinition(bad, ComicDataModel(), "bad.pvr");
            ADD_FAILURE() << "read: " << bad;
        } catch (const rtl::Exception& e) {
            EXPECT_EQ(e.Message(), "'bad.pvr' is not a Panelvault report layout.");
        }
    }
}

// Layouts the wizard could save but no page can hold: margins that leave a
// column less than a quarter inch, display formats longer than any number
// needs.
TEST_F(ReportDataTest, LayoutsWithoutRoomForAColumnOrWithOverlongFormatsAreRefused) {
    struct Case {
        const char* What;
        std::function<void(TReportDefinition&)> Change;
        bool Read;
    };
    const auto margins = [](double points) {
        return [points](TReportDefinition& d) { d.Margins = {points, points, points, points}; };
    };
    const auto format = [](std::string text) {
        return [text](TReportDefinition& d) { d.Columns.back().Format = text; };
    };
    const Case cases[] = {
        {"the default", [](TReportDefinition&) {}, true},
        {"no margins", margins(0), true},
        {"two inches", margins(144), true},
        {"four inches on every side", margins(288), false},
        {"four inches, one column on Letter",
         [](TReportDefinition& d) {
             d.Paper = ui::reports::TPaper::Letter;
             d.Margins = {288, 288, 288, 288};
             d.Columns.resize(1);
         },
         true},
        {"a sliver of a column", [](TReportDefinition& d) { d.Columns[0].Width = 0.01; }, false},
        {"a format of 64 characters", format("$#,##0.00 " + std::string(54, 'x')), true},
        {"a format of 65 characters", format("$#,##0.00 " + std::string(55, 'x')), false},
        {"a format of 10,000 zeros", format(std::string(10000, '0')), false},
    };
    for (const Case& c : cases) {
        TReportDefinition definition = DefaultReportDefinition();
        c.Change(definition);
        const std::string text = ui::reports::ReportDefinitionText(definition);
        try {
            EXPECT_EQ(ui::reports::ParseReportDefinition(text, ComicDataModel(), "wide.pvr"), definition) << c.What;
            EXPECT_TRUE(c.Read) << c.What;
        } catch (const rtl::Exception& e) {
            EXPECT_FALSE(c.Read) << c.What;
            EXPECT_EQ(e.Message(), "'wide.pvr' is not a Panelvault report layout.");
        }
    }
}

TEST_F(ReportDataTest, PdfHasOnePagePerLaidOutPage) {
    auto issues = OpenTable("comic.dat", "");
    for (int i = 0; i < 150; ++i)
        AddRecord(*issues, {{"Books", kQuoted}, {"Type", "Special"}, {"IssueNo", std::to_string(100 + i)}});
    issues->Close();
    const ui::reports::TLaidOutReport report = MakeTitleReport(*query_, kQuoted, context_);
    ASSERT_GT(report.Pages.size(), 1u);
    EXPECT_EQ(report.TextsOf(1, TTextStyle::Footer).front(),
              "Page 2 of " + std::to_string(report.Pages.size()));
    EXPECT_EQ(report.TextsOf(1, TTextStyle::ColumnHead).front(), "Issue") << "column heads on every page";
    const std::string pdf = dir_.Path("report.pdf");
    ui::reports::SaveReportPdf(report, pdf);
    const std::string bytes = dir_.ReadFile("report.pdf");
    std::size_t pages = 0;
    for (std::size_t at = bytes.find("/Type /Page\n"); at != std::string::npos; at = bytes.find("/Type /Page\n", at + 1))
        ++pages;
    EXPECT_EQ(pages, report.Pages.size());
}

TEST_F(ReportDataTest, RestoreDefaultAsksOnlyToReplace) {
    const std::string reports = dir_.Path("reports");
    const std::string file = reports + "/default.pvr";
    int asked = 0;
    const auto answer = [&asked](bool yes) {
        return [&asked, yes] {
            ++asked;
            return yes;
        };
    };
    EXPECT_EQ(RestoreDefaultReport(reports, answer(false)), TRestoreDefault::Written) << "missing: no question";
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ui::reports::LoadReportFile(file, ComicDataModel()), DefaultReportDefinition());

    struct Case {
        bool Yes;
        TRestoreDefault Result;
        bool Replaced;
    };
    for (const Case& c : {Case{false, TRestoreDefault::Kept, false}, Case{true, TRestoreDefault::Written, true}}) {
        asked = 0;
        dir_.WriteFile("reports/default.pvr", "edited");
        EXPECT_EQ(RestoreDefaultReport(reports, answer(c.Yes)), c.Result);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(dir_.ReadFile("reports/default.pvr") == "edited", !c.Replaced);
    }
}

}  // namespace
}  // namespace panelvault
