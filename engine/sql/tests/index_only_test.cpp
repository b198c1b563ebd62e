// A SELECT that reads only fields of an index's key makes its rows from the
// index entries and never reads a record: the rows must be those the
// record reads give, for NULLs, negative numbers, descending fields,
// several key fields, ORDER BY, grouping and a transaction's changes not
// yet committed; a key that folds case, a float key and a column outside
// the key keep the record reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "statement_fixture.h"

namespace vantrel {
namespace {

enum : std::int16_t { fName = 1, fNo, fKind, fDay, fSmall, fPrice, fNote };

TIndexDescriptor Index(const std::string& name, std::vector<std::int16_t> fields, bool caseInsensitive = false) {
    TIndexDescriptor d{};
    d.Name.Set(name);
    d.CaseInsensitive = caseInsensitive ? 1 : 0;
    d.FieldCount = static_cast<std::uint8_t>(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) d.FieldNumbers[i] = fields[i];
    return d;
}

// A statement, whether it may read index entries, and whether its ORDER BY
// fixes the order of every row.
struct TCase {
    const char* Text;
    bool UsesIndex;
    bool Ordered;
};

class IndexOnlyTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        std::vector<TFieldDescriptor> fields = {
            MakeField(fName, "Name", eftString, 12), MakeField(fNo, "No", eftInteger),
            MakeField(fKind, "Kind", eftString, 8),  MakeField(fDay, "Day", eftDate),
            MakeField(fSmall, "Small", eftSmallInt), MakeField(fPrice, "Price", eftFloat),
            MakeField(fNote, "Note", eftString, 20)};
        std::vector<TIndexDescriptor> indexes = {
            Index("", {}),
            Index("ByName", {fName, fNo, fKind}),
            Index("ByDay", {fDay, fSmall}),
            Index("ByNote", {fNote}, true),
            Index("ByPrice", {fPrice}),
        };
        // Day descending as a field of an ascending index: its key bytes are inverted.
        indexes[2].FieldDescending[0] = 1;
        TDataCursor cursor(directory_);
        cursor.SetTableName("t");
        cursor.SetExclusive(true);
        cursor.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                            .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                            .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                            .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
        const char* names[] = {"b", "B", "abc", "Abc", "zzzzzzzzzzzz", "b "};
        const char* kinds[] = {"Issue", "Annual", "issue"};
        for (int i = 0; i < 40; ++i) {
            // Every sixth value of a column is NULL, at different rows per column.
            auto value = [i](int column) { return (i + column) % 6 != 0; };
            std::string row = "INSERT INTO t VALUES ('" + std::string(names[i % 6]) + "', ";
            row += value(1) ? std::to_string((i * 7) % 11 - 4) : "NULL";
            row += ", " + (value(2) ? "'" + std::string(kinds[i % 3]) + "'" : std::string("NULL"));
            row += ", " + (value(3) ? "'" + std::to_string(1 + i % 9) + "/1" + std::to_string(i % 3) + "/1999'"
                                    : std::string("NULL"));
            row += ", " + (value(4) ? std::to_string(20 - (i * 5) % 37) : std::string("NULL"));
            row += ", " + (i % 4 == 0 ? std::string("-0.0") : std::to_string(i % 5) + ".25");
            row += ", 'note " + std::to_string(i % 4) + (i % 2 ? "x" : "X") + "')";
            Run(row);
        }
    }

    // The rows of a result cursor from its first on.
    static std::vector<std::string> ResultRows(TDataCursor& result) {
        std::vector<std::string> rows;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(result.RecordSize()));
        result.First();
        while (result.Next(record.data()) == 0) rows.push_back(RowText(result, record.data()));
        return rows;
    }

    struct TOutcome {
        std::vector<std::string> Rows;
        bool IndexOnly;
    };

    // The result rows of a SELECT, with reads from index entries allowed or
    // not; sorted unless the statement fixes the order of every row.
    TOutcome Select(const std::string& text, bool indexOnly, bool ordered, std::int32_t maxRows = -1) {
        TQueryStatement statement(directory_);
        statement.SetIndexOnlyReads(indexOnly);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        statement.SetMaxRowCount(maxRows);
        TDataCursor* result = nullptr;
        statement.Execute(result);
        EXPECT_NE(result, nullptr);
        TOutcome outcome{{}, statement.MainQuery().Plan().IndexOnlySlot >= 0};
        if (!result) return outcome;
        outcome.Rows = ResultRows(*result);
        if (!ordered) std::sort(outcome.Rows.begin(), outcome.Rows.end());
        return outcome;
    }

    void ExpectSameRows(const std::vector<TCase>& cases) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Text);
            const TOutcome records = Select(c.Text, false, c.Ordered);
            const TOutcome entries = Select(c.Text, true, c.Ordered);
            EXPECT_FALSE(records.IndexOnly);
            EXPECT_EQ(entries.IndexOnly, c.UsesIndex);
            EXPECT_EQ(entries.Rows, records.Rows);
        }
    }
};

// Statements whose every column is in a key the index gives back exactly.
const std::vector<TCase> kCovered = {
    {"SELECT Name, Kind, No FROM t WHERE Name = 'b' AND Kind = 'Issue' ORDER BY Kind DESC, No", true, false},
    {"SELECT No FROM t WHERE Name = 'b' ORDER BY No", true, true},
    {"SELECT Name, No, Kind FROM t WHERE Name = 'abc' AND No = 3", true, false},
    {"SELECT Name, No FROM t WHERE Name = 'B'", true, false},
    {"SELECT Name, No FROM t WHERE Name = 'zzzzzzzzzzzz' AND No IS NULL", true, false},
    {"SELECT Name, No FROM t WHERE No > 2 ORDER BY Name, No", true, false},
    {"SELECT Kind, No FROM t WHERE Kind IS NULL OR No < 0", true, false},
    {"SELECT DISTINCT Name FROM t", true, true},
    {"SELECT DISTINCT Kind FROM t WHERE Name = 'Abc'", true, false},
    {"SELECT Name, COUNT(*) FROM t GROUP BY Name", true, true},
    {"SELECT MAX(No), MIN(No), COUNT(Kind) FROM t WHERE Name = 'b'", true, true},
    {"SELECT Day, Small FROM t ORDER BY Day, Small", true, false},
    {"SELECT Day FROM t WHERE Small < 0 ORDER BY Day DESC", true, false},
    {"SELECT Small, Day FROM t WHERE Small = 15", true, false},
    {"SELECT Name, No * 2 AS Twice FROM t WHERE Name = 'abc' ORDER BY Twice", true, false},
    // Orders the walk gives, with NULLs and equal values, and ones it does
    // not; rows equal in the ORDER BY are equal in every column.
    {"SELECT Kind, No, Name FROM t WHERE Name = 'b' AND Kind = 'Issue' ORDER BY Kind DESC, No", true, true},
    {"SELECT Name, No FROM t ORDER BY Name, No", true, true},
    {"SELECT Name, No, Kind FROM t WHERE No = 3 ORDER BY Name, Kind", true, true},
    {"SELECT Name, Kind FROM t ORDER BY Kind, Name", true, true},
    {"SELECT No, Kind FROM t WHERE Name = 'abc' ORDER BY No DESC, Kind", true, true},
    {"SELECT Small FROM t ORDER BY Small", true, true},
};

// Statements that must read records.
const std::vector<TCase> kNotCovered = {
    // The only index over Note folds case.
    {"SELECT Note FROM t WHERE Note = 'note 1x'", false, false},
    {"SELECT DISTINCT Note FROM t", false, true},
    // A float key gives 0 back for -0.
    {"SELECT Price FROM t ORDER BY Price", false, false},
    // A column outside the key.
    {"SELECT Name, Note FROM t WHERE Name = 'b'", false, false},
    {"SELECT Name FROM t WHERE Name = 'b' AND Note = 'note 0X'", false, false},
    {"SELECT Name, Price FROM t WHERE Name = 'abc'", false, false},
    {"SELECT * FROM t WHERE Name = 'b'", false, false},
    // Another index serves the condition: reading its few records beats a
    // walk of the whole covering index.
    {"SELECT Small FROM t WHERE Day IS NULL", false, false},
    // A field keeps 'b ' as 'b': a range made from the field would take the
    // rows of 'b', which the comparison refuses; the index serving it stays.
    {"SELECT Name, No FROM t WHERE Name = 'b '", false, false},
    // Rows equal in the ORDER BY that differ in another column keep the
    // order of their records, which the walk would not give.
    {"SELECT Name, No, Kind FROM t ORDER BY Name, No", false, true},
    {"SELECT Name, No, Kind FROM t ORDER BY Name, Kind", false, true},
    {"SELECT Name, No, Kind FROM t ORDER BY No, Name", false, true},
    {"SELECT Name, No, Kind FROM t WHERE Name = 'abc' ORDER BY No DESC", false, true},
    {"SELECT Day, Small FROM t ORDER BY Small", false, true},
    {"SELECT Name FROM t ORDER BY Name NOCASE", false, true},
};

TEST_F(IndexOnlyTest, RowsFromIndexEntriesEqualRowsFromRecords) { ExpectSameRows(kCovered); }

TEST_F(IndexOnlyTest, StatementsReadingOtherColumnsOrFoldedKeysReadRecords) { ExpectSameRows(kNotCovered); }

// Rows equal in the ORDER BY come in the order of their records, not in
// the order of the index's further fields.
TEST_F(IndexOnlyTest, EqualSortKeysKeepTheOrderOfTheRecords) {
    Run("CREATE TABLE ko (id INTEGER, a CHAR(8), n INTEGER)");
    Run("CREATE INDEX kna ON ko (n, a)");
    for (const char* row : {"(1, 'd', 2)", "(2, 'b', 1)", "(3, 'c', 2)", "(4, 'a', 2)", "(5, 'e', 1)"})
        Run(std::string("INSERT INTO ko VALUES ") + row);
    const struct {
        const char* Text;
        std::vector<std::string> Rows;
        bool IndexOnly;
    } cases[] = {
        {"SELECT a, n FROM ko ORDER BY n", {"b|1", "e|1", "d|2", "c|2", "a|2"}, false},
        {"SELECT a, n FROM ko ORDER BY n DESC", {"d|2", "c|2", "a|2", "b|1", "e|1"}, false},
        {"SELECT n, a FROM ko WHERE n = 2 ORDER BY n", {"2|d", "2|c", "2|a"}, false},
        // Equal keys, equal rows: the walk may give them.
        {"SELECT n FROM ko ORDER BY n", {"1", "1", "2", "2", "2"}, true},
        {"SELECT a, n FROM ko ORDER BY n, a", {"b|1", "e|1", "a|2", "c|2", "d|2"}, true},
        {"SELECT a FROM ko WHERE n = 2 ORDER BY a", {"a", "c", "d"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TOutcome outcome = Select(c.Text, true, true);
        EXPECT_EQ(outcome.Rows, c.Rows);
        EXPECT_EQ(outcome.IndexOnly, c.IndexOnly);
    }
}

TEST_F(IndexOnlyTest, ChangesOfAnOpenTransactionAreSeenBeforeAndAfterTheRollback) {
    directory_->StartTransaction();
    Run("INSERT INTO t VALUES ('b', 99, 'Issue', NULL, 1, 1.5, 'new')");
    Run("UPDATE t SET No = No + 100 WHERE Name = 'abc'");
    Run("UPDATE t SET Name = 'b' WHERE Name = 'Abc' AND No > 0");
    Run("DELETE FROM t WHERE Name = 'b' AND Kind = 'Annual'");
    ExpectSameRows(kCovered);
    const TOutcome inside = Select("SELECT No FROM t WHERE Name = 'b' ORDER BY No", true, true);
    EXPECT_NE(std::find(inside.Rows.begin(), inside.Rows.end(), "99"), inside.Rows.end());
    directory_->Rollback();
    ExpectSameRows(kCovered);
    const TOutcome after = Select("SELECT No FROM t WHERE Name = 'b' ORDER BY No", true, true);
    EXPECT_EQ(std::find(after.Rows.begin(), after.Rows.end(), "99"), after.Rows.end());
}

TEST_F(IndexOnlyTest, ARowLimitKeepsTheRowsThatComeFirstInPhysicalOrder) {
    // Key order and physical order differ for these rows: a limit keeps the
    // first rows of physical order, also after an execution that walked.
    const std::string text = "SELECT Name, No FROM t WHERE Name = 'b'";
    const std::vector<std::string> expected = Select(text, false, true, 3).Rows;
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(Select(text, true, true, 3).Rows, expected);
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare(text, consumed);
    ASSERT_GE(statement.MainQuery().Plan().IndexOnlySlot, 0);
    for (const std::int32_t limit : {-1, 3}) {
        statement.SetMaxRowCount(limit);
        TDataCursor* result = nullptr;
        statement.Execute(result);
        ASSERT_NE(result, nullptr);
        const std::vector<std::string> rows = ResultRows(*result);
        if (limit > 0) {
            EXPECT_EQ(rows, expected);
        }
    }
}

TEST_F(IndexOnlyTest, AStatementExecutedAgainWalksItsIndexAgain) {
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT Name, No FROM t WHERE Name = 'abc' ORDER BY No", consumed);
    ASSERT_GE(statement.MainQuery().Plan().IndexOnlySlot, 0);
    std::vector<std::string> first;
    for (int run = 0; run < 3; ++run) {
        if (run == 1) Run("INSERT INTO t VALUES ('abc', 50, 'Issue', NULL, NULL, 0, 'x')");
        TDataCursor* result = nullptr;
        statement.Execute(result);
        ASSERT_NE(result, nullptr);
        const std::vector<std::string> rows = ResultRows(*result);
        SCOPED_TRACE(run);
        EXPECT_EQ(rows, Select("SELECT Name, No FROM t WHERE Name = 'abc' ORDER BY No", false, true).Rows);
        if (run == 0) {
            first = rows;
        } else {
            EXPECT_EQ(rows.size(), first.size() + 1);
        }
    }
}

}  // namespace
}  // namespace vantrel
