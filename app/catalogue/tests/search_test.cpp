// The search without a window: the statement, its values and description
// for the criteria (as a table), then searches over a real collection:
// terms match as typed and case-sensitively whatever quotes they hold,
// "%" and "_" keep their LIKE meaning, the two orderings, an OR search's
// report lists the rows the grid shows, a statement the engine refuses
// leaves the query closed; ReplaceString as a table.
#include "app/catalogue/search.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/storage/cursor/data_cursor.h"

namespace panelvault {
namespace {

using ui::reports::TTextStyle;
using Terms = std::vector<std::pair<std::string, std::string>>;

// Report context passed to MakeSearchReport; its two texts come back, time first, in the footer
// line checked at the end of the OR report test.
const ui::reports::TReportContext kContext{"15/12/2026", "11:45"};

// Fixed head of every search statement: an expected Sql is this text, then the WHERE clause, then
// one of the two orderings below. The INNER JOIN drops any comic whose Books value has no row in
// Books, which is why the fixture fills books.dat first.
constexpr const char* kSelect =
    "SELECT Comic.*, Books.DefaultThumb\n"
    "FROM Comic\n"
    "INNER JOIN Books ON Comic.Books = Books.Books\n";
// Title order: Type descending puts "Issue" rows ahead of "Annual" rows of the same title, e.g.
// Alpha Issue 3, Alpha Issue 7, Alpha Annual 1.
constexpr const char* kTitleOrder = "\nORDER BY Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC";
// Arc order: story arc name and part number come first, then the title order; the cases use it
// only when row 1's category is the story arc.
constexpr const char* kArcOrder =
    "\nORDER BY Comic.Crossover ASC, Comic.CrossNo ASC, Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC";

// Category numbers as the criteria rows carry them; the expected statements tie 0 to Comic.Books,
// 2 to WrittenBy, 3 to PencilsBy, 4 to InksBy, 5 to Crossover, 7 to ColorsBy and 10 to EditsBy,
// while -1 stands for a row with no category chosen.
constexpr int kSeries = 0;
constexpr int kWriters = 2;
constexpr int kPencils = 3;
constexpr int kInks = 4;
constexpr int kArc = 5;
constexpr int kColors = 7;
constexpr int kEditor = 10;

// Fills positions from 0 and leaves the rest at TSearchCriteria's defaults, so both vectors must
// fit in Rows and Joins. Joins[i] is the box in front of row i + 2, as the "row 2 empty, row 3
// joined by its own box" case shows: Joins[1] = Or joins row 3 even though row 2 drops out.
TSearchCriteria Criteria(std::vector<TSearchRow> rows, std::vector<TSearchJoin> joins = {}) {
    TSearchCriteria criteria;
    for (std::size_t i = 0; i < rows.size(); ++i) criteria.Rows[i] = rows[i];
    for (std::size_t i = 0; i < joins.size(); ++i) criteria.Joins[i] = joins[i];
    return criteria;
}

// Each row with a term becomes "(field LIKE :TermN)" with N its row number, so skipped rows leave
// gaps (Term1, Term3). The bound value is the term as typed with "%" on both sides, e.g. "%_"
// becomes "%%_%". The description quotes each term unchanged.
TEST(SearchStatementTest, CriteriaGiveTheStatementItsValuesAndTheDescription) {
    using J = TSearchJoin;
    // Where is only the clause between kSelect and the order, so a case needs no copy of the
    // select list.
    struct Case {
        const char* Name;
        TSearchCriteria Criteria;
        std::string Where;
        const char* Order;
        Terms Values;
        std::string Description;
    };
    const Case cases[] = {
        {"a quote stays in the bound term", Criteria({{kWriters, "O'Hara"}}), "WHERE (Comic.WrittenBy LIKE :Term1)",
         kTitleOrder, {{"Term1", "%O'Hara%"}}, "You searched for... 'O'Hara' in Writers"},
        {"row 1 a story arc orders by arc and part", Criteria({{kArc, "Crisis"}, {kInks, "Kl"}}, {J::And}),
         "WHERE (Comic.Crossover LIKE :Term1) AND (Comic.InksBy LIKE :Term2)", kArcOrder,
         {{"Term1", "%Crisis%"}, {"Term2", "%Kl%"}}, "You searched for... 'Crisis' in Story Arcs and 'Kl' in Inks"},
        {"a story arc after row 1 orders by title", Criteria({{kInks, "Kl"}, {kArc, "Crisis"}}, {J::Or}),
         "WHERE (Comic.InksBy LIKE :Term1) OR (Comic.Crossover LIKE :Term2)", kTitleOrder,
         {{"Term1", "%Kl%"}, {"Term2", "%Crisis%"}}, "You searched for... 'Kl' in Inks or 'Crisis' in Story Arcs"},
        {"row 2 empty, row 3 joined by its own box",
         Criteria({{kSeries, "Bat"}, {kPencils, ""}, {kColors, "Ann"}}, {J::And, J::Or}),
         "WHERE (Comic.Books LIKE :Term1) OR (Comic.ColorsBy LIKE :Term3)", kTitleOrder,
         {{"Term1", "%Bat%"}, {"Term3", "%Ann%"}}, "You searched for... 'Bat' in Books or 'Ann' in Colors"},
        {"an empty box joins with AND",
         Criteria({{kSeries, "a"}, {kWriters, "b"}, {kColors, "c"}, {kEditor, "%_"}}, {J::None, J::Or, J::None}),
         "WHERE (Comic.Books LIKE :Term1) AND (Comic.WrittenBy LIKE :Term2) OR (Comic.ColorsBy LIKE :Term3) AND "
         "(Comic.EditsBy LIKE :Term4)",
         kTitleOrder, {{"Term1", "%a%"}, {"Term2", "%b%"}, {"Term3", "%c%"}, {"Term4", "%%_%"}},
         "You searched for... 'a' in Books and 'b' in Writers or 'c' in Colors and '%_' in Editors"},
        {"a later row without term needs no category",
         Criteria({{kSeries, "Bat"}, {-1, ""}, {kColors, "Ann"}}, {J::None, J::And}),
         "WHERE (Comic.Books LIKE :Term1) AND (Comic.ColorsBy LIKE :Term3)", kTitleOrder,
         {{"Term1", "%Bat%"}, {"Term3", "%Ann%"}}, "You searched for... 'Bat' in Books and 'Ann' in Colors"},
    };
    // SCOPED_TRACE adds the case's name to any failure inside this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSearch search = BuildSearch(c.Criteria);
        EXPECT_EQ(search.Refusal, "");
        // kSelect + c.Where compiles as concatenation only because Where is a std::string; as a
        // const char* it would be pointer arithmetic.
        EXPECT_EQ(search.Sql, kSelect + c.Where + c.Order);
        EXPECT_EQ(search.Terms, c.Values);
        EXPECT_EQ(search.Description, c.Description);
    }
}

// A row-1 term is required even when later rows have terms. A repeated category refuses when the
// later row has a term, even if the earlier row is empty, but a repeat in an empty later row
// passes. A term without a category names the first such row, counted from 1; empty rows need no
// category.
TEST(SearchStatementTest, NoFirstTermAFieldTwiceOrATermWithoutCategoryStopsTheSearch) {
    struct Case {
        const char* Name;
        TSearchCriteria Criteria;
        std::string Refusal;
    };
    const Case cases[] = {
        {"no first term", Criteria({{kWriters, ""}, {kInks, "Kl"}}), kNoSearchTerm},
        {"nothing at all", Criteria({}), kNoSearchTerm},
        {"the same field in row 2", Criteria({{kWriters, "a"}, {kWriters, "b"}}), kSameFieldTwice},
        {"an earlier row without term counts",
         Criteria({{kWriters, "a"}, {kInks, ""}, {kInks, "b"}}), kSameFieldTwice},
        {"a later row without term does not", Criteria({{kWriters, "a"}, {kInks, "b"}, {kWriters, ""}}), ""},
        {"row 1 without category", Criteria({{-1, "a"}, {kInks, "b"}}), NoCategoryFor(1)},
        {"row 2 without category", Criteria({{kWriters, "a"}, {-1, "b"}}), NoCategoryFor(2)},
        {"row 4 without category after an empty row 3",
         Criteria({{kWriters, "a"}, {kInks, "b"}, {-1, ""}, {-1, "c"}}), NoCategoryFor(4)},
        {"two rows without category: the first is named", Criteria({{-1, "a"}, {-1, "b"}}), NoCategoryFor(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSearch search = BuildSearch(c.Criteria);
        EXPECT_EQ(search.Refusal, c.Refusal);
        // A refused search carries no statement, so there is nothing for OpenSearch to run.
        if (!c.Refusal.empty()) {
            EXPECT_EQ(search.Sql, "") << "nothing to run";
        }
    }
    // Pins the message wording for one row number; the other cases only compare against
    // NoCategoryFor itself.
    EXPECT_EQ(NoCategoryFor(2), "Choose a category for row 2: its search term needs a field to search in.");
}

// Case-insensitive matching leaves the unmatched text in its own case and folds "Ä" with "ä" too.
// Matching resumes after each replacement, so inserted text is never matched again ("aaa" gives
// "aaaaaa") and matches never overlap ("aaaa" with "aa" gives "aa"). An empty Old or an empty Text
// returns the text unchanged.
TEST(ReplaceStringTest, ReplacesEveryOccurrenceFromTheLeftOnce) {
    struct Case {
        const char* Text;
        const char* Old;
        const char* New;
        bool CaseSensitive;
        const char* Result;
    };
    const Case cases[] = {
        {"abcabc", "B", "x", false, "axcaxc"},
        {"abcabc", "B", "x", true, "abcabc"},
        {"aBcAbC", "b", "-", false, "a-cA-C"},  // the rest keeps its case
        {"aaa", "a", "aa", true, "aaaaaa"},     // replacements are not searched again
        {"aaaa", "aa", "a", true, "aa"},
        {"O'Hara's", "'", "''", false, "O''Hara''s"},
        {"abc", "", "x", false, "abc"},
        {"", "a", "x", false, ""},
        {"Ärger ärger", "ä", "ae", false, "aerger aerger"},
    };
    for (const Case& c : cases) {
        // The trace shows all three strings, because several cases share the same Text.
        SCOPED_TRACE(std::string(c.Text) + " / " + c.Old + " / " + c.New);
        EXPECT_EQ(ReplaceString(c.Text, c.Old, c.New, c.CaseSensitive), c.Result);
    }
}

// SetUp stores the three titles the issues use, so the INNER JOIN on Books keeps their comics.
class SearchTest : public ComicDataTest {
protected:
    void SetUp() override {
        ComicDataTest::SetUp();
        auto titles = OpenTable("books.dat", "");
        for (const char* books : {"Alpha", "Beta", "Gamma"}) AddRecord(*titles, {{"Books", books}});
        titles->Close();
    }
    // The defaults let short initialisers stop after Writer. Fields fill in declaration order, so
    // setting Pencils needs every field before it, as in {"Beta", "Issue", 1, "", "Crisis", 1, "",
    // "Pat"}.
    struct TIssue {
        const char* Books;
        const char* Type;
        int IssueNo;
        const char* Writer;
        const char* Arc = "";
        int Part = 0;
        const char* Inks = "";
        const char* Pencils = "";
    };
    // The same number goes into IssueNo and IssueNoV, and Part into CrossNo, the second key of the
    // arc order.
    void AddIssues(const std::vector<TIssue>& issues) {
        auto table = OpenTable("comic.dat", "");
        for (const TIssue& issue : issues)
            AddRecord(*table, {{"Books", issue.Books},
                               {"Type", issue.Type},
                               {"IssueNo", std::to_string(issue.IssueNo)},
                               {"IssueNoV", std::to_string(issue.IssueNo)},
                               {"WrittenBy", issue.Writer},
                               {"Crossover", issue.Arc},
                               {"CrossNo", std::to_string(issue.Part)},
                               {"InksBy", issue.Inks},
                               {"PencilsBy", issue.Pencils}});
        table->Close();
    }

    // "Books Type IssueNo" of each row the search finds, in its order; the
    // query is left open as the grid has it.
    std::vector<std::string> Found(const TSearchCriteria& criteria) {
        // Found does not stop on a refusal: the test fails here, but OpenSearch still runs.
        const TSearch search = BuildSearch(criteria);
        EXPECT_EQ(search.Refusal, "");
        OpenSearch(*query_, search);
        return RowTexts(*query_, {"Books", "Type", "IssueNo"});
    }
};

// Matching is case-sensitive, and quotes of either kind are matched as typed. A term shaped to
// close the parentheses matches nothing, because it is bound as a value rather than pasted into
// the statement. Found lists the rows in title order.
TEST_F(SearchTest, TermsMatchAsTypedAndCaseSensitively) {
    AddIssues({{"Alpha", "Issue", 1, "Ann O'Hara"},
               {"Alpha", "Issue", 2, "a\"\"b"},
               {"Beta", "Issue", 1, "Anna Smith"},
               {"Beta", "Issue", 2, "Dan 100% Ng"},
               {"Gamma", "Issue", 1, "AxnBob"}});
    struct Case {
        const char* Term;
        std::vector<std::string> Rows;
    };
    const Case cases[] = {
        {"O'Hara", {"Alpha Issue 1"}},
        {"o'hara", {}},
        {"a\"\"b", {"Alpha Issue 2"}},
        {"'", {"Alpha Issue 1"}},
        {"A_n", {"Alpha Issue 1", "Beta Issue 1", "Gamma Issue 1"}},  // "_" is any one character
        {"0%N", {"Beta Issue 2"}},                                     // "%" any run
        {"Ann%Hara", {"Alpha Issue 1"}},
        {"') OR (Comic.Books LIKE '%", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Term);
        EXPECT_EQ(Found(Criteria({{kWriters, c.Term}})), c.Rows);
        // The query stays open even when no row matched.
        EXPECT_TRUE(query_->Active());
    }
}

// Writer "W" skips Gamma and gives title order. Arc "s" matches "Apocalypse" and "Crisis" but not
// Gamma's empty arc. Apocalypse part 1 (Alpha Issue 3) comes first, then Crisis parts 1, 2 and 3:
// Beta Issue 2, Alpha Issue 7, Alpha Annual 1.
TEST_F(SearchTest, RowsComeByTitleTypeDescendingAndNumberOrByArcFirst) {
    AddIssues({{"Beta", "Issue", 2, "W", "Crisis", 1},
               {"Alpha", "Annual", 1, "W", "Crisis", 3},
               {"Alpha", "Issue", 7, "W", "Crisis", 2},
               {"Alpha", "Issue", 3, "W", "Apocalypse", 1, "Kl"},
               {"Gamma", "Issue", 1, "Other"}});
    EXPECT_EQ(Found(Criteria({{kWriters, "W"}})),
              (std::vector<std::string>{"Alpha Issue 3", "Alpha Issue 7", "Alpha Annual 1", "Beta Issue 2"}));
    EXPECT_EQ(Found(Criteria({{kArc, "s"}})),
              (std::vector<std::string>{"Alpha Issue 3", "Beta Issue 2", "Alpha Issue 7", "Alpha Annual 1"}));
    // Row 1 "Inks" orders by title, even with an arc row after it.
    EXPECT_EQ(Found(Criteria({{kInks, "Kl"}, {kArc, "Cri"}}, {TSearchJoin::Or})),
              (std::vector<std::string>{"Alpha Issue 3", "Alpha Issue 7", "Alpha Annual 1", "Beta Issue 2"}));
}

// With AND first this reads (Ann AND Kl) OR (Crisis AND Pat), where the None box joins with AND:
// Alpha 1 and Beta 1 match. Read left to right as ((Ann AND Kl) OR Crisis) AND Pat, it would drop
// Alpha 1, which has no penciller.
TEST_F(SearchTest, AndBindsBeforeOr) {
    AddIssues({{"Alpha", "Issue", 1, "Ann", "", 0, "Kl"},
               {"Alpha", "Issue", 2, "Ann"},
               {"Beta", "Issue", 1, "", "Crisis", 1, "", "Pat"},
               {"Beta", "Issue", 2, "", "Crisis", 2}});
    EXPECT_EQ(Found(Criteria({{kWriters, "Ann"}, {kInks, "Kl"}, {kArc, "Crisis"}, {kPencils, "Pat"}},
                             {TSearchJoin::And, TSearchJoin::Or, TSearchJoin::None})),
              (std::vector<std::string>{"Alpha Issue 1", "Beta Issue 1"}));
}

// Gamma 1 matches the writer and Alpha 2 and Beta 3 the inker, so the grid lists them by title.
// The report runs on its own query, and afterwards that query is closed with no progress handler
// left. Its Series details, in the order they appear, must equal the grid's column.
TEST_F(SearchTest, AnOrSearchsReportListsTheRowsTheGridShows) {
    AddIssues({{"Gamma", "Issue", 1, "Ann"},
               {"Alpha", "Issue", 2, "Bob", "", 0, "Kl"},
               {"Beta", "Issue", 3, "Cy", "", 0, "Kl"},
               {"Beta", "Issue", 4, "Dee"}});
    const TSearch search = BuildSearch(Criteria({{kWriters, "Ann"}, {kInks, "Kl"}}, {TSearchJoin::Or}));
    OpenSearch(*query_, search);
    const std::vector<std::string> grid = RowTexts(*query_, {"Books"});
    EXPECT_EQ(grid, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    auto reportQuery = dataset::MakeComponent<vantrel::TVantrelQuery>();
    reportQuery->SetDatabaseName("ComicData");
    std::vector<int> progress;
    const ui::reports::TLaidOutReport report =
        MakeSearchReport(*reportQuery, search, kContext, [&progress](int percent) { progress.push_back(percent); });
    EXPECT_FALSE(reportQuery->Active());
    EXPECT_FALSE(reportQuery->OnQueryProgress);
    ASSERT_EQ(report.Pages.size(), 1u);
    EXPECT_EQ(report.Title, "Panelvault Report");
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Heading), std::vector<std::string>{"Search Results"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Memo),
              std::vector<std::string>{"You searched for... 'Ann' in Writers or 'Kl' in Inks"});
    EXPECT_EQ(report.TextsOf(0, TTextStyle::ColumnHead),
              (std::vector<std::string>{"Series", "Issue No", "Story Title", "Creative Team", "Cover Price ($)"}));
    const std::vector<std::string> details = report.TextsOf(0, TTextStyle::Detail);
    std::vector<std::string> series;
    for (const std::string& text : details)
        if (text == "Alpha" || text == "Beta" || text == "Gamma") series.push_back(text);
    EXPECT_EQ(series, grid);
    // The creative team of Alpha 2 joins writer and inker as "Bob, & Kl".
    EXPECT_NE(std::find(details.begin(), details.end(), "Bob, & Kl"), details.end()) << testing::PrintToString(details);
    EXPECT_EQ(report.TextsOf(0, TTextStyle::Footer),
              (std::vector<std::string>{"1 of 1", "Printed by Panelvault", "at 11:45 on 15/12/2026"}));
    // The report left the grid's query open.
    EXPECT_TRUE(query_->Active()) << "the grid's query is not the report's";
}

// The grid and the report show prices as the windows do.
TEST_F(SearchTest, PricesShowAsMoneyInTheGridAndTheReport) {
    // Stored price text and the money text expected for it: two decimals, thousands grouped, "$"
    // in front.
    const std::pair<const char*, const char*> prices[] = {{"2.5", "$2.50"}, {"0", "$0.00"}, {"1234.5", "$1,234.50"}};
    auto table = OpenTable("comic.dat", "");
    // IssueNo counts 1, 2, 3 in the order of the prices, so the title order returns the rows in
    // that order and the expectations can follow the array.
    int number = 0;
    for (const auto& [price, shown] : prices)
        AddRecord(*table, {{"Books", "Alpha"}, {"Type", "Issue"}, {"IssueNo", std::to_string(++number)},
                           {"WrittenBy", "Ann"}, {"CoverPrice", price}, {"Worth", price}});
    table->Close();
    const TSearch search = BuildSearch(Criteria({{kWriters, "Ann"}}));
    OpenSearch(*query_, search);
    std::vector<std::string> expected, grid;
    // Each grid row shows the cover price, then the worth; both store the same price, so the shown
    // text repeats.
    for (const auto& [price, shown] : prices) expected.push_back(std::string(shown) + " " + shown);
    for (query_->First(); !query_->Eof(); query_->Next())
        grid.push_back(query_->FieldByName("CoverPrice").DisplayText() + " " + query_->FieldByName("Worth").DisplayText());
    EXPECT_EQ(grid, expected) << "as the grid shows them";

    auto reportQuery = dataset::MakeComponent<vantrel::TVantrelQuery>();
    reportQuery->SetDatabaseName("ComicData");
    // The report gets a fresh query of its own, like the OR report test, and is called with no
    // progress handler.
    const ui::reports::TLaidOutReport report = MakeSearchReport(*reportQuery, search, kContext);
    const std::vector<std::string> details = report.TextsOf(0, TTextStyle::Detail);
    for (const auto& [price, shown] : prices)
        EXPECT_NE(std::find(details.begin(), details.end(), shown), details.end())
            << shown << " in " << testing::PrintToString(details);
}

// Cutting "Comic.WrittenBy" (15 characters) down to "Comic." leaves "Comic. LIKE :Term1", which
// the engine must refuse. OpenSearch then has to throw rtl::Exception with the engine's error
// number in its message. It must leave the query closed and drop the progress handler it was
// given.
TEST_F(SearchTest, AStatementTheEngineRefusesIsItsErrorAndLeavesTheQueryClosed) {
    AddIssues({{"Alpha", "Issue", 1, "Ann"}});
    TSearch search = BuildSearch(Criteria({{kWriters, "Ann"}}));
    search.Sql.replace(search.Sql.find("Comic.WrittenBy"), 15, "Comic.");
    try {
        OpenSearch(*query_, search, [](int) {});
        FAIL() << "the statement ran";
    } catch (const rtl::Exception& e) {
        EXPECT_NE(e.Message().find("11949"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(query_->Active());
    EXPECT_FALSE(query_->OnQueryProgress);
}

}  // namespace
}  // namespace panelvault
