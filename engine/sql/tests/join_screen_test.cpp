// An inner-joined table read again for every row of the table before it is
// screened once by the WHERE parts on its own columns, and the join then
// reads only the records those parts can accept. The rows, and their order
// with or without ORDER BY, must be those of the join without the screen:
// each case is compared with the same query whose parts are tied to the
// other table by an OR that never holds, which keeps them per joined row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/statement/source_table.h"
#include "statement_fixture.h"

namespace vantrel {
namespace {

class JoinScreenTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        Run("CREATE TABLE titles (Name CHAR(20), Publisher CHAR(12), Note CHAR(20), PRIMARY KEY (Name))");
        Run("CREATE TABLE issues (Title CHAR(20), No INTEGER, Writer CHAR(20), Kind CHAR(8))");
        Run("CREATE INDEX bytitle ON issues (Title)");
        std::mt19937 random(20261215);
        auto pick = [&random](const std::vector<const char*>& values) {
            return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
        };
        std::vector<std::string> names = {"Bob's", "50% Off", "A_B", "Back\\slash"};
        for (int i = static_cast<int>(names.size()); i < kTitles; ++i)
            names.push_back("Title " + std::to_string(100 + i).substr(1));
        for (const std::string& name : names)
            Insert("titles", {name.c_str(), pick({"Acme", "Bolt", "Crest", nullptr}),
                              pick({"war", "peace", "War of a", nullptr, "x_y", "100%", "Ann"})});
        for (int i = 0; i < kIssues; ++i) {
            const std::string no = std::to_string(std::uniform_int_distribution<int>(1, 6)(random));
            const int owner = std::uniform_int_distribution<int>(-2, kTitles - 1)(random);
            // -2: no title, -1: a title that does not exist.
            const char* title = owner == -2 ? nullptr : owner == -1 ? "Nobody" : names[static_cast<std::size_t>(owner)].c_str();
            Insert("issues", {title, no.c_str(), pick({"Ann Lee", "ann", "Bo", "Ann_Marie", "O'Neil", "50%", "war", nullptr}),
                              pick({"Issue", "Annual", "Isue", nullptr})});
        }
    }

    // One record; nullptr leaves a column NULL, numbers come as text.
    void Insert(const std::string& table, const std::vector<const char*>& values) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        cursor.InitRecord(record.data());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i]) continue;
            const auto field = static_cast<std::int32_t>(i + 1);
            TFieldDescriptor d{};
            cursor.GetTableFieldDesc(field, d);
            if (d.FieldType == eftInteger) {
                const std::int32_t number = std::stoi(values[i]);
                cursor.SetFieldValue(field, record.data(), &number, false);
            } else {
                cursor.SetFieldValue(field, record.data(), values[i], false);
            }
        }
        cursor.InsertRecord(record.data(), false);
        cursor.Close(false);
    }

    struct TResult {
        std::vector<std::string> Rows;
        std::int64_t TargetRowsRead = 0;
    };

    // The result rows in the result's order, and the rows read from `target`.
    static TResult Execute(TQueryStatement& statement, const std::string& target) {
        TDataCursor* result = nullptr;
        statement.Execute(result);
        TResult out;
        if (!result) return out;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
        result->First();
        while (result->Next(record.data()) == 0) out.Rows.push_back(RowText(*result, record.data()));
        for (const auto& table : statement.MainQuery().Plan().SourceTables)
            if (table->TableName == target) out.TargetRowsRead = table->RowsReadInExecution;
        return out;
    }

    TResult Select(const std::string& text, const std::string& target) {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        return Execute(statement, target);
    }

    static constexpr int kTitles = 40;
    static constexpr int kIssues = 240;
};

TEST_F(JoinScreenTest, ScreenedJoinGivesTheRowsAndOrderOfTheUnscreenedOne) {
    struct TCase {
        const char* From;
        const char* Target;  // the joined table the screen would read
        // WHERE parts on the target; "OR %N" ("OR %I") is the never-true
        // tie to the titles (the issues).
        const char* Parts;
        const char* Extra;  // further WHERE text and ORDER BY
        bool Screened;  // fewer rows of the target are read
    };
    const std::string never = "titles.Name = '#none#'";
    const std::string neverIssue = "issues.Writer = '#none#'";
    const TCase cases[] = {
        // The titles drive (fewer rows): the issues are screened.
        {"titles INNER JOIN issues ON titles.Name = issues.Title", "issues",
         "(issues.Writer LIKE '%Ann%' OR %N) AND (issues.Kind LIKE 'I_sue' OR %N)", "", true},
        {"titles INNER JOIN issues ON titles.Name = issues.Title", "issues",
         "(issues.Writer LIKE '%n%' OR %N) AND (issues.Kind NOT LIKE '%nn%' OR %N)",
         " ORDER BY titles.Publisher, issues.No DESC", true},
        // Quotes, % and _ in the text, and a backslash that is only a character.
        {"issues INNER JOIN titles ON issues.Title = titles.Name", "issues",
         "(issues.Writer LIKE '%''%' OR issues.Writer LIKE '5_\\%' OR issues.Writer LIKE '%\\%' OR %N)",
         " ORDER BY issues.Kind", true},
        {"titles INNER JOIN issues ON titles.Name = issues.Title", "issues",
         "(issues.Writer LIKE '%' OR %N) AND (issues.Kind IS NOT NULL OR %N)", " ORDER BY issues.Writer", true},
        // A join column no index serves: the join's own filter then tests
        // only the screened records.
        {"titles INNER JOIN issues ON titles.Note = issues.Writer", "issues",
         "(issues.Kind LIKE '%ss%' OR %N)", "", true},
        // The issues drive (an index leaves fewer of them than titles): the
        // titles are screened, NULL notes never pass.
        {"issues INNER JOIN titles ON issues.Title = titles.Name", "titles",
         "(titles.Note LIKE '%a%' OR %I) AND (titles.Publisher NOT LIKE 'B%' OR %I)",
         " AND issues.Title < 'Title 05' ORDER BY titles.Publisher", true},
        {"issues INNER JOIN titles ON issues.Title = titles.Name", "titles", "(titles.Name LIKE '%_B%' OR %I)",
         " AND issues.Title < 'Title 05'", true},
        // Below a left join a table's null row may pass a part on its
        // columns: no screen.
        {"titles LEFT JOIN issues ON titles.Name = issues.Title", "issues",
         "(issues.Writer LIKE '%a%' OR %N)", " ORDER BY titles.Name", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.From) + " / " + c.Parts + c.Extra);
        auto text = [&](bool tied) {
            std::string parts = c.Parts;
            for (const auto& [mark, tie] : {std::pair<std::string, std::string>{" OR %N", never}, {" OR %I", neverIssue}}) {
                for (std::size_t at = parts.find(mark); at != std::string::npos; at = parts.find(mark))
                    parts.replace(at, mark.size(), tied ? " OR " + tie : std::string());
            }
            return std::string("SELECT titles.*, issues.* FROM ") + c.From + " WHERE " + parts + c.Extra;
        };
        const TResult screened = Select(text(false), c.Target);
        const TResult plain = Select(text(true), c.Target);
        ASSERT_FALSE(plain.Rows.empty());
        EXPECT_EQ(screened.Rows, plain.Rows);
        if (c.Screened) {
            EXPECT_LT(screened.TargetRowsRead, plain.TargetRowsRead);
        }
    }
}

TEST_F(JoinScreenTest, EachExecutionScreensAgain) {
    const std::string text =
        "SELECT issues.Title, issues.No, issues.Writer FROM titles INNER JOIN issues ON titles.Name = issues.Title "
        "WHERE issues.Writer LIKE 'Ann%' ORDER BY issues.Title, issues.No";
    const std::vector<std::string> before = Select(text, "issues").Rows;
    ASSERT_FALSE(before.empty());
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare(text, consumed);
    EXPECT_EQ(Execute(statement, "issues").Rows, before);
    EXPECT_EQ(Execute(statement, "issues").Rows, before);
    // A record changed between two executions is screened as it is now.
    Run("UPDATE issues SET Writer = 'Ann Again' WHERE Writer = 'Bo'");
    const std::vector<std::string> after = Select(text, "issues").Rows;
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(Execute(statement, "issues").Rows, after);
}

}  // namespace
}  // namespace vantrel
