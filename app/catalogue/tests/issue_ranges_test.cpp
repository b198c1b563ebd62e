// Adding a range of issues, without a window: the fields of each issue
// (numbers, type letter, arc parts, the title's fields), cover files found
// by their mask ignoring case, the valuation of the condition, an empty
// range, an unknown type, ranges of one of two same-named titles, the
// question before a large range, a range up to the largest number, and the
// progress of the work.
#include "app/catalogue/issue_ranges.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "app/catalogue/title_issues.h"
#include "app/tests/collection_fixture.h"
#include "app/catalogue/valuation.h"
#include "engine/components/query/vantrel_query.h"
#include "platform/os/tests/temp_dir.h"

namespace panelvault {
namespace {

class IssueRangeTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        comics_ = OpenTable("comic.dat", "BookIndex");
    }
    void TearDown() override {
        comics_->Close();
        CollectionTest::TearDown();
    }

    static TIssueRange Range(int start, int end, const std::string& type = "Issue") {
        TIssueRange range;
        range.Start = start;
        range.End = end;
        range.Type = type;
        return range;
    }

    void Reset() {
        comics_->Close();
        comics_->EmptyTable();
        comics_->Open();
    }

    // The issues in title order, as field texts.
    std::vector<std::vector<std::string>> Issues(std::initializer_list<const char*> fields) {
        std::vector<std::vector<std::string>> out;
        comics_->First();
        while (!comics_->Eof()) {
            std::vector<std::string>& row = out.emplace_back();
            for (const char* field : fields)
                row.push_back(comics_->FieldByName(field).IsNull() ? "<null>" : comics_->FieldByName(field).AsString());
            comics_->Next();
        }
        return out;
    }

    const TRangeTitle alpha_{"Alpha", "DC", 2, "Vertigo"};
    dataset::TComponentPtr<vantrel::TVantrelTable> comics_;
};

TEST_F(IssueRangeTest, EachIssueGetsItsNumberTypePartAndTheTitlesFields) {
    TIssueRange range = Range(10, 12, "Annual");
    range.StartPart = 1;
    range.EndPart = 2;
    range.TotalParts = 3;
    range.Texts[0] = "Moore";
    range.Texts[3] = "Crisis";
    range.Printing = 2;
    range.Pages = 32;
    EXPECT_EQ(AddIssueRange(*comics_, alpha_, range), 3);
    const std::vector<std::vector<std::string>> expected = {
        {"10", "10", "Annual", "M", "1", "3", "Alpha", "DC", "2", "Vertigo", "1", "0", "Moore", "Crisis", "2", "32"},
        {"11", "11", "Annual", "M", "2", "3", "Alpha", "DC", "2", "Vertigo", "1", "0", "Moore", "Crisis", "2", "32"},
        {"12", "12", "Annual", "M", "<null>", "3", "Alpha", "DC", "2", "Vertigo", "1", "0", "Moore", "Crisis", "2",
         "32"}};
    EXPECT_EQ(Issues({"IssueNo", "IssueNoV", "Type", "TypeL", "CrossNo", "CrossTot", "Books", "Publisher", "Volume",
                      "Imprint", "Qty", "Index", "WrittenBy", "Crossover", "Printing", "Pages"}),
              expected);
}

TEST_F(IssueRangeTest, ArcPartsNeedBothEndsAndStopAtTheEndPart) {
    struct Case {
        std::optional<int> Start, End, Total;
        std::vector<std::string> CrossNo, CrossTot;
    };
    const Case cases[] = {
        {1, 2, 3, {"1", "2", "<null>"}, {"3", "3", "3"}},
        {2, 9, std::nullopt, {"2", "3", "4"}, {"<null>", "<null>", "<null>"}},
        {1, std::nullopt, 5, {"<null>", "<null>", "<null>"}, {"5", "5", "5"}},  // no end part: no parts
        {std::nullopt, 3, std::nullopt, {"<null>", "<null>", "<null>"}, {"<null>", "<null>", "<null>"}},
        {0, 2, std::nullopt, {"<null>", "<null>", "<null>"}, {"<null>", "<null>", "<null>"}},  // parts count from 1
    };
    for (const Case& c : cases) {
        Reset();
        TIssueRange range = Range(1, 3);
        range.StartPart = c.Start;
        range.EndPart = c.End;
        range.TotalParts = c.Total;
        AddIssueRange(*comics_, alpha_, range);
        std::vector<std::string> crossNo, crossTot;
        for (const std::vector<std::string>& row : Issues({"CrossNo", "CrossTot"})) {
            crossNo.push_back(row[0]);
            crossTot.push_back(row[1]);
        }
        EXPECT_EQ(crossNo, c.CrossNo);
        EXPECT_EQ(crossTot, c.CrossTot);
    }
}

TEST_F(IssueRangeTest, TypesTakeTheirSortLettersAndOthersAreRefused) {
    for (const auto& [type, letter] : {std::pair{"Issue", "A"}, {"Annual", "M"}, {"Special", "Z"}}) {
        Reset();
        AddIssueRange(*comics_, alpha_, Range(1, 1, type));
        EXPECT_EQ(Issues({"TypeL"}), std::vector<std::vector<std::string>>{{letter}});
    }
    Reset();
    EXPECT_THROW(AddIssueRange(*comics_, alpha_, Range(1, 2, "issue")), rtl::Exception);
    EXPECT_TRUE(Issues({"IssueNo"}).empty());
}

TEST_F(IssueRangeTest, EndBelowStartAddsNothing) {
    EXPECT_EQ(AddIssueRange(*comics_, alpha_, Range(12, 10)), 0);
    EXPECT_TRUE(Issues({"IssueNo"}).empty());
}

TEST(IssueRangeQuestion, ARangeOfMoreThanAThousandIssuesIsAskedAbout) {
    struct Case {
        int Start, End;
        std::int64_t Count;
        std::optional<std::string> Question;
    };
    const Case cases[] = {
        {1, 1000, 1000, std::nullopt},
        {5, 3, 0, std::nullopt},
        {1, 1001, 1001, "Add 1,001 issues to 'Huge Run'?"},
        {1, 100000, 100000, "Add 100,000 issues to 'Huge Run'?"},
        {INT_MIN, INT_MAX, std::int64_t{1} << 32, "Add 4,294,967,296 issues to 'Huge Run'?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Start) + "-" + std::to_string(c.End));
        TIssueRange range;
        range.Start = c.Start;
        range.End = c.End;
        EXPECT_EQ(RangeIssueCount(range), c.Count);
        EXPECT_EQ(LargeRangeQuestion(range, "Huge Run"), c.Question);
    }
}

// The loop ends at the largest number rather than stepping past it, and the
// progress reaches 100 with the last issue.
TEST_F(IssueRangeTest, ARangeUpToTheLargestNumberEndsThereAndReportsItsProgress) {
    std::vector<int> percents;
    EXPECT_EQ(AddIssueRange(*comics_, alpha_, Range(INT_MAX - 2, INT_MAX),
                            [&percents](int percent) { percents.push_back(percent); }),
              3);
    EXPECT_EQ(percents, (std::vector<int>{33, 66, 100}));
    EXPECT_EQ(Issues({"IssueNoV"}), (std::vector<std::vector<std::string>>{
                                        {"2147483645"}, {"2147483646"}, {"2147483647"}}));
}

TEST_F(IssueRangeTest, CoverFilesAreFoundByMaskIgnoringCaseAndStoredUnderTheirRealNames) {
    testing_support::TempDir covers;
    covers.WriteFile("abc7.jpg", "x");
    covers.WriteFile("ABC8.JPG", "x");
    covers.WriteFile("abc10.png", "x");
    TIssueRange range = Range(7, 10);
    range.CoverDirectory = covers.Dir();
    range.CoverMask = "abc";
    AddIssueRange(*comics_, alpha_, range);
    const std::vector<std::vector<std::string>> expected = {
        {"7", covers.Path("abc7.jpg")}, {"8", covers.Path("ABC8.JPG")}, {"9", "<null>"}, {"10", "<null>"}};
    EXPECT_EQ(Issues({"IssueNo", "CoverImage"}), expected);
    // A directory given without its closing separator finds the same file.
    EXPECT_EQ(RangeCoverFile(covers.Dir().substr(0, covers.Dir().size() - 1), "ABC", 7), covers.Path("abc7.jpg"));
}

TEST_F(IssueRangeTest, ConditionIsValuedAsTheIssueEditorValuesIt) {
    struct Case {
        std::string Condition, Guide;
        std::string StoredCondition, StoredGuide;
        int Index;
    };
    const Case cases[] = {{"Very Fine (VF)", "Wizard", "Very Fine (VF)", "Wizard", 2},
                          {"", "", kRangeDefaultCondition, "<null>", kNearMint}};
    for (const Case& c : cases) {
        Reset();
        TIssueRange range = Range(1, 1);
        range.Worth = 10.00;
        range.CoverPrice = 2.5;
        range.PurchasePrice = 1.25;
        range.Condition = c.Condition;
        range.PriceGuide = c.Guide;
        AddIssueRange(*comics_, alpha_, range);
        comics_->First();
        const TValuation expected = ValueByCondition(c.Index, 10.00);
        const auto value = [this](const char* name) { return comics_->FieldByName(name).AsFloat(); };
        EXPECT_EQ(value("PercBookVal"), expected.PercBookVal);
        EXPECT_EQ(value("BookValue"), expected.BookValue);
        EXPECT_EQ(value("HighValue"), expected.HighValue);
        EXPECT_EQ(value("LowValue"), expected.LowValue);
        EXPECT_EQ(value("Worth"), 10.00);
        EXPECT_EQ(value("CoverPrice"), 2.5);
        EXPECT_EQ(value("PurchPrice"), 1.25);
        EXPECT_EQ(Issues({"Condition", "PriceGuide"}),
                  (std::vector<std::vector<std::string>>{{c.StoredCondition, c.StoredGuide}}));
    }
}

TEST_F(IssueRangeTest, RangeOfOneOfTwoSameNamedTitlesGoesWithThatTitlesDeleteOnly) {
    {
        auto titles = OpenTable("books.dat", "Stats");
        AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}});
        AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "2"}, {"Publisher", "DC"}});
        titles->Close();
    }
    AddIssueRange(*comics_, {"Alpha", "DC", 1, std::nullopt}, Range(1, 2));
    AddIssueRange(*comics_, alpha_, Range(5, 7));
    comics_->Close();
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName(dir_.Dir());
    EXPECT_EQ(DeleteTitleIssues(*query, "Alpha", 1), 2);
    comics_->Open();
    EXPECT_EQ(Issues({"IssueNo", "Volume"}),
              (std::vector<std::vector<std::string>>{{"5", "2"}, {"6", "2"}, {"7", "2"}}));
}

}  // namespace
}  // namespace panelvault
