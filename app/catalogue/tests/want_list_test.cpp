// The want list: the gap search as a table of owned numbers, start and
// final issue; reading a title's numbers by its bound name, and all titles'
// in one statement with the same result; the memo lines; the report's rows
// sorted ignoring case, texts whole; the report's paper and face.
#include <gtest/gtest.h>

#include <tuple>

#include "app/catalogue/title_lists.h"
#include "app/catalogue/want_list.h"
#include "app/options.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/settings/settings_store.h"

namespace panelvault {
namespace {

TEST(MissingIssuesTest, GapsAndTailFollowStartAndFinalIssue) {
    struct Case {
        const char* name;
        std::vector<int> numbers;
        int start;
        int final;
        const char* expected;
        bool tooLow;
    };
    const Case cases[] = {
        {"runs up to the final issue", {1, 2, 4, 5, 9}, 1, 12, "3, 6-8, 10-12", false},
        {"running title", {1, 2, 4, 5, 9}, 1, 0, "3, 6-8, 10->", false},
        {"no issues, final 10", {}, 1, 10, "1-10", false},
        {"no issues, no final issue", {}, 0, 0, "", false},
        {"no gaps, final = highest", {1, 2, 3}, 1, 3, "", false},
        {"gaps, final = highest", {1, 3, 7}, 1, 7, "2, 4-6", false},
        {"final one past the highest", {1, 2, 4}, 1, 5, "3, 5", false},
        {"1000000 opens no gap, tail from before it", {1, 2, 5, 1000000}, 1, 8, "3-4, 6-8", false},
        {"1000000 running", {1, 2, kBeyondRunIssue}, 1, 0, "3->", false},
        {"-1 lowest is left out", {-1, 3, 4}, 1, 0, "1-2, 5->", false},
        {"-1 only counts as none", {-1}, 1, 0, "", false},
        {"-1 only, final 10", {-1}, 1, 10, "1-10", false},
        {"a number twice", {1, 2, 2, 3, 5, 5}, 1, 0, "4, 6->", false},
        {"start 2, lowest 2", {2, 3, 5}, 2, 0, "4, 6->", false},
        {"start 2, lowest 3", {3, 4}, 2, 0, "1-2, 5->", false},
        {"start 1, lowest 3", {3, 4}, 1, 0, "1-2, 5->", false},
        {"start 3, lowest 3", {3, 4}, 3, 0, "5->", false},
        {"final below the highest", {1, 2, 4, 9}, 1, 5, "3, 5-8, 10->", true},
    };
    for (const Case& c : cases) {
        const TMissingIssues missing = MissingIssues(c.numbers, c.start, c.final);
        EXPECT_EQ(missing.Text, c.expected) << c.name;
        EXPECT_EQ(missing.FinalIssueTooLow, c.tooLow) << c.name;
    }
}

TEST(MissingIssuesTest, AnnualsIgnoreStartAndAlwaysRunOn) {
    const std::pair<std::vector<int>, const char*> cases[] = {
        {{}, "1->"},
        {{1}, "2->"},
        {{2}, "1, 3->"},
        {{1, 2, 4, 8, 8}, "3, 5-7, 9->"},
        {{3, 1000000}, "1-2, 1000001->"},
    };
    for (const auto& [numbers, expected] : cases) EXPECT_EQ(MissingAnnuals(numbers), expected) << expected;
}

TEST(MissingIssuesTest, ExtremeNumbersDoNotOverflow) {
    EXPECT_EQ(MissingIssues({2147483647}, 1, 0).Text, "1-2147483646, 2147483648->");
    EXPECT_EQ(MissingAnnuals({2147483647}), "1-2147483646, 2147483648->");
}

TEST(WantMemoLinesTest, CurrentAndGlobalLines) {
    const TWantEntry entry{"Alpha", "DC", false, "3, 6->", "1->", false};
    const std::vector<std::string> lines = {" ", "Alpha", " ", "3, 6->", " ", "Annuals:", "------------", "1->"};
    EXPECT_EQ(WantMemoLines(entry, TWantMode::Current), lines);
    EXPECT_EQ(WantMemoLines(entry, TWantMode::Global), lines);
    const TWantEntry specials{"Specials", "DC", true, "", "", false};
    EXPECT_EQ(WantMemoLines(specials, TWantMode::Current),
              (std::vector<std::string>{" ", "Specials", " ", kSpecialsOnlyMessage}));
    EXPECT_TRUE(WantMemoLines(specials, TWantMode::Global).empty());
}

TEST(WantReportTest, RowsSortIgnoringCaseKeepLongTextsAndLeaveSpecialsOut) {
    const std::string longList(600, '7');
    const std::vector<TWantEntry> entries = {
        {"beta", "P2", false, "1->", "1->", false},
        {"Alpha", "P1", false, longList, "2->", false},
        {"Only Specials", "P3", true, "", "", false},
        {"\xC3\xA9tude", "P4", false, "", "1->", false},  // é sorts after the plain letters
        {"ALPHA", "P5", false, "4->", "1->", false},
    };
    const ui::reports::TReportRows rows = WantReportRows(entries);
    ASSERT_EQ(rows.Values.size(), 4u);
    const int book = rows.FieldIndex("ReportBookField");
    const int issues = rows.FieldIndex("ReportIssueField");
    const int publisher = rows.FieldIndex("ReportPublisherField");
    ASSERT_GE(book, 0);
    std::vector<std::string> order;
    for (const auto& row : rows.Values) order.push_back(row[book] + "/" + row[publisher]);
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha/P1", "ALPHA/P5", "beta/P2", "\xC3\xA9tude/P4"}));
    EXPECT_EQ(rows.Values[0][issues], longList) << "no 250-character cut";
    EXPECT_GE(rows.FieldIndex("ReportAnnualField"), 0);
}

TEST(WantReportTest, PaperAndFaceComeFromTheOptions) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    ui::reports::TReportLayout layout = WantReportLayout(ini);
    EXPECT_EQ(layout.Paper, ui::reports::TPaper::A4);
    EXPECT_EQ(layout.FontFace, "Tahoma");
    EXPECT_EQ(layout.Title, "Missing Issues");
    ini.WriteInteger(options::kSection, options::kPaperSize, 1);
    ini.WriteString(options::kSection, options::kFontNameR, "Courier");
    layout = WantReportLayout(ini);
    EXPECT_EQ(layout.Paper, ui::reports::TPaper::Letter);
    EXPECT_EQ(layout.FontFace, "Courier");
    ini.WriteInteger(options::kSection, options::kPaperSize, 7);
    EXPECT_EQ(WantReportLayout(ini).Paper, ui::reports::TPaper::A4) << "the report's own paper";
}

TEST(WantModeTest, GlobalUnlessTheMainWindowSaidOtherwise) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    EXPECT_EQ(ReadWantMode(ini), TWantMode::Global);
    WriteWantMode(ini, TWantMode::Current);
    EXPECT_EQ(ini.ReadString("WantList", "Type", ""), "Current");
    EXPECT_EQ(ReadWantMode(ini), TWantMode::Current);
    WriteWantMode(ini, TWantMode::Global);
    EXPECT_EQ(ReadWantMode(ini), TWantMode::Global);
    ini.WriteString("WantList", "Type", "global");
    EXPECT_EQ(ReadWantMode(ini), TWantMode::Current) << "only \"Global\" is the global list";
}

class WantNumbersTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        query_->SetDatabaseName(dir_.Dir());
    }
    // (title, type, number)
    void AddIssues(const std::vector<std::tuple<std::string, std::string, int>>& rows) {
        auto issues = OpenTable("comic.dat", "BookIndex");
        static const std::map<std::string, std::string> kLetters = {{"Issue", "A"}, {"Annual", "M"}, {"Special", "Z"}};
        for (const auto& [books, type, number] : rows)
            AddRecord(*issues, {{"Books", books}, {"Type", type}, {"TypeL", kLetters.at(type)},
                                {"IssueNo", std::to_string(number)}, {"IssueNoV", std::to_string(number)}});
        issues->Close();
    }

    dataset::TComponentPtr<vantrel::TVantrelQuery> query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
};

TEST_F(WantNumbersTest, OneTitleByItsBoundNameAndAllTitlesAtOnceAgree) {
    const std::string quoted = "O'Neil's \"\"Best\"\"";
    const std::string longName(60, 'L');  // stored under its first 50 characters
    AddIssues({{"Alpha", "Issue", 9},      {"Alpha", "Issue", 1},     {"Alpha", "Annual", 2},
               {"Alpha", "Special", 1},    {"Alpha", "Issue", 2},     {"alpha", "Issue", 5},
               {quoted, "Issue", 3},       {quoted, "Issue", 3},      {"Specials", "Special", 1},
               {"Specials", "Special", 2}, {longName, "Issue", 2},    {"Annuals", "Annual", 1},
               {"Annuals", "Special", 4}});
    const std::map<std::string, TOwnedNumbers> all = ReadAllOwnedNumbers(*query_);
    const std::pair<std::string, TOwnedNumbers> expected[] = {
        {"Alpha", {{1, 2, 9}, {2}, false}},
        {"alpha", {{5}, {}, false}},
        {quoted, {{3, 3}, {}, false}},
        {"Specials", {{}, {}, true}},
        {longName, {{2}, {}, false}},
        {"Annuals", {{}, {1}, false}},
        {"Nobody", {{}, {}, false}},
    };
    for (const auto& [books, owned] : expected) {
        EXPECT_EQ(ReadOwnedNumbers(*query_, books), owned) << books;
        EXPECT_EQ(OwnedNumbersOf(all, books), owned) << books;
    }
    EXPECT_EQ(query_->SQL().Count(), 0) << "the query is left without text";
}

TEST_F(WantNumbersTest, ListedTitlesFollowThePublisherFilterAndEndOnTheFirst) {
    {
        auto titles = OpenTable("books.dat", "Stats");
        AddRecord(*titles, {{"Books", "Alpha"}, {"Publisher", "DC"}, {"StartIssue", "1"}, {"FinalIssue", "12"}});
        AddRecord(*titles, {{"Books", "Beta"}, {"Publisher", "Marvel"}});
        AddRecord(*titles, {{"Books", "Gamma"}, {"Publisher", "DC"}, {"StartIssue", "2"}});
        titles->Close();
    }
    auto titles = OpenTable("books.dat", "Stats");
    FilterByPublisher(*titles, "DC");
    titles->Last();
    const std::vector<TWantTitle> listed = ListedTitles(*titles);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].Books, "Alpha");
    EXPECT_EQ(listed[0].FinalIssue, 12);
    EXPECT_EQ(listed[1].Books, "Gamma");
    EXPECT_EQ(listed[1].StartIssue, 2);
    EXPECT_EQ(listed[1].FinalIssue, 0);
    EXPECT_EQ(titles->FieldByName("Books").AsString(), "Alpha");
    EXPECT_FALSE(titles->ControlsDisabled());
}

}  // namespace
}  // namespace panelvault
