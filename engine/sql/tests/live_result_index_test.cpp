// A live result shows the columns the statement names, in its order, while
// the cursor's index and filter work stays on the table's own fields: a
// WHERE an index serves and an ORDER BY an index serves give the rows of
// the canned result for every choice and order of columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "statement_fixture.h"

namespace vantrel {
namespace {

class LiveResultIndex : public StatementTest {
protected:
    // `t` with its columns declared in `columns`, indexed on c and on b.
    void MakeTable(const std::string& columns) {
        Run("CREATE TABLE t (" + columns + ")");
        Run("CREATE INDEX ic ON t (c)");
        Run("CREATE INDEX ib ON t (b)");
        for (const char* row : {"(3, 30, 'z')", "(1, 10, 'x')", "(4, 20, 'w')", "(2, 20, 'y')", "(5, NULL, 'v')"})
            Run("INSERT INTO t (a, c, b) VALUES " + std::string(row));
    }

    // The rows of a SELECT, live or canned, "|" between columns.
    std::vector<std::string> Select(const std::string& text, bool live) {
        TQueryStatement statement(directory_);
        TDataCursor* cursor = Execute(statement, text, live);
        std::vector<std::string> rows;
        if (!cursor) return rows;
        const std::int32_t columns = statement.MainQuery().ResultColumnCount();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
        cursor->First();
        while (cursor->Next(record.data()) == 0) {
            std::string row;
            for (std::int32_t i = 1; i <= columns; ++i) {
                TFieldDescriptor d{};
                cursor->GetFieldDesc(i, d);
                std::vector<char> value(300, 0);
                bool isNull = false;
                cursor->GetFieldValue(i, record.data(), value.data(), isNull);
                if (i > 1) row += "|";
                row += isNull ? std::string("-") : ValueText(d, value.data()).value_or("?");
            }
            rows.push_back(row);
        }
        EXPECT_EQ(statement.GetRowCount(), static_cast<std::int32_t>(rows.size())) << text;
        return rows;
    }
};

TEST_F(LiveResultIndex, ColumnChoicesAndOrdersGiveTheCannedRows) {
    // The index fields in the middle and at the end of the record.
    const char* tables[] = {"a INTEGER, c INTEGER, b CHAR(5)", "a INTEGER, b CHAR(5), c INTEGER"};
    // A subset, reorderings, single columns, every column.
    const char* columnLists[] = {"c, b", "b, a", "c, a, b", "b, c, a", "a", "c", "b", "*", "a, b, c", "c, a, b, a"};
    // An index serves the WHERE, the ORDER BY (whose column the result
    // must hold), or both.
    const struct {
        const char* Clause;
        std::size_t Rows;
        const char* Sorted;
    } paths[] = {
        {"WHERE c = 20", 2, ""},
        {"WHERE b = 'y'", 1, ""},
        {"WHERE c > 15", 3, ""},
        {"ORDER BY c", 5, "c"},
        {"ORDER BY b", 5, "b"},
        {"WHERE b >= 'x' ORDER BY c", 3, "c"},
    };
    auto holds = [](const std::string& columns, const std::string& column) {
        return column.empty() || columns == "*" || (", " + columns + ",").find(" " + column + ",") != std::string::npos;
    };
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        if (table != tables[0]) Run("DROP TABLE t");
        MakeTable(table);
        for (const char* columns : columnLists) {
            for (const auto& path : paths) {
                if (!holds(columns, path.Sorted)) continue;
                const std::string text = std::string("SELECT ") + columns + " FROM t " + path.Clause;
                SCOPED_TRACE(text);
                const std::vector<std::string> canned = Select(text, false);
                EXPECT_EQ(canned.size(), path.Rows);
                EXPECT_EQ(Select(text, true), canned);
            }
        }
    }
}

// The first shape, spelled out: the row of c = 20 with its b.
TEST_F(LiveResultIndex, IndexedWhereOnALaterColumnFindsItsRow) {
    MakeTable("a INTEGER, c INTEGER, b CHAR(5)");
    EXPECT_EQ(Select("SELECT c, b FROM t WHERE c = 30", true), (std::vector<std::string>{"30|z"}));
    EXPECT_EQ(Select("SELECT b FROM t WHERE c = 10", true), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace vantrel
