// Floats in one order wherever they are compared: -infinity, the numbers,
// +infinity, then the values that are no number (a stray bit, another
// writer), all equal. A condition answered from an index over the field
// finds the rows that testing each row finds, and ORDER BY, MIN and MAX
// agree with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "statement_fixture.h"

namespace vantrel {
namespace {

// Each test gets two tables holding the same eight rows, "keyed" and "plain", so any difference
// between their results can come only from the index over Price.
class FloatOrder : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // The same rows twice: "keyed" with an index over Price, "plain" without.
        for (const char* table : {"keyed", "plain"}) {
            MakeTable(table, {MakeField(1, "Name", eftString, 8), MakeField(2, "Price", eftFloat)});
            Fill(table);
        }
        Run("CREATE INDEX ByPrice ON keyed (Price)");
    }

    void Fill(const std::string& table) {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The rows include two values that are no number, one of them negated. The expected
        // results treat both as equal to each other and greater than +infinity.
        const struct {
            const char* Name;
            double Price;
        } rows[] = {{"lowest", -inf}, {"minus", -1},     {"zero", 0},   {"two", 2},
                    {"again", 2},     {"highest", inf}, {"nan", nan}, {"negnan", -nan}};
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.Open();
        TFieldDescriptor name{};
        TFieldDescriptor price{};
        cursor.GetFieldDescByNumber(1, name);
        cursor.GetFieldDescByNumber(2, price);
        for (const auto& row : rows) {
            // The record starts zero-filled, so the byte after each name is 0. "highest" has seven
            // characters, which leaves room for that terminator inside the eight-byte Name field.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
            // The first byte of each field is its NULL flag, set to 1; the value follows it.
            record[name.Offset] = 1;
            std::memcpy(&record[name.Offset + 1u], row.Name, std::strlen(row.Name));
            record[price.Offset] = 1;
            // The double's bytes are copied as they lie in memory, so the sign of -nan reaches the
            // stored record.
            std::memcpy(&record[price.Offset + 1u], &row.Price, 8);
            cursor.InsertRecord(record.data(), false);
        }
        cursor.Close(false);
    }

    // The first column of each result row, sorted unless `ordered`.
    std::vector<std::string> Names(const std::string& text, bool ordered) {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        TDataCursor* result = nullptr;
        statement.Execute(result);
        std::vector<std::string> names;
        // With no result cursor the list comes back empty, and the comparison with the expected
        // names then fails.
        if (result == nullptr) return names;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
        result->First();
        while (result->Next(record.data()) == 0) {
            const std::string row = RowText(*result, record.data());
            // RowText joins columns with '|', so the text before the first '|' is Name. A
            // single-column row has no '|'; find then returns npos and substr keeps the whole
            // text.
            names.push_back(row.substr(0, row.find('|')));
        }
        // Sorting makes results in index order and in record order comparable. ORDER BY queries
        // pass ordered=true so that their order is checked as returned.
        if (!ordered) std::sort(names.begin(), names.end());
        return names;
    }

    // MAX(Price) and MIN(Price) of the table.
    std::vector<double> Extremes(const std::string& table) {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare("SELECT MAX(Price), MIN(Price) FROM " + table, consumed);
        TDataCursor* result = nullptr;
        statement.Execute(result);
        std::vector<double> values;
        if (result == nullptr) return values;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
        result->First();
        // If no row comes back, the empty vector fails the size check in the test.
        if (result->Next(record.data()) != 0) return values;
        for (std::int32_t field = 1; field <= 2; ++field) {
            TFieldDescriptor d{};
            result->GetFieldDescByNumber(field, d);
            double value = 0;
            // Like Fill, this reads the eight bytes after the flag byte as a double. The flag
            // itself is not checked.
            std::memcpy(&value, &record[d.Offset + 1u], 8);
            values.push_back(value);
        }
        return values;
    }
};

TEST_F(FloatOrder, IndexedAndTestedRowsAgreeWithTheKeys) {
    const struct {
        const char* Where;
        std::vector<std::string> Names;  // sorted
    } cases[] = {
        {"Price > 2", {"highest", "nan", "negnan"}},
        {"Price >= 2", {"again", "highest", "nan", "negnan", "two"}},
        {"Price < 2", {"lowest", "minus", "zero"}},
        {"Price <= 0", {"lowest", "minus", "zero"}},
        {"Price = 2", {"again", "two"}},
        {"Price <> 2", {"highest", "lowest", "minus", "nan", "negnan", "zero"}},
        {"Price > 1E300", {"highest", "nan", "negnan"}},
        {"Price BETWEEN -1 AND 1E300", {"again", "minus", "two", "zero"}},
        {"NOT (Price < 2)", {"again", "highest", "nan", "negnan", "two"}},
    };
    // For example, "Price > 1E300" must give highest, nan and negnan, because both values that are
    // no number sort above +infinity.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Where);
        EXPECT_EQ(Names(std::string("SELECT Name FROM keyed WHERE ") + test.Where, false), test.Names);
        EXPECT_EQ(Names(std::string("SELECT Name FROM plain WHERE ") + test.Where, false), test.Names);
    }
    for (const char* table : {"keyed", "plain"}) {
        SCOPED_TRACE(table);
        const std::vector<std::string> ordered =
            Names(std::string("SELECT Name, Price FROM ") + table + " ORDER BY Price, Name", true);
        // Ties are broken by Name: "again" precedes "two" at 2, and "nan" precedes "negnan", so
        // the two values that are no number compare equal on Price.
        EXPECT_EQ(ordered, (std::vector<std::string>{"lowest", "minus", "zero", "again", "two", "highest", "nan", "negnan"}));
        // The largest price is one that is no number, the smallest -infinity.
        const std::vector<double> extremes = Extremes(table);
        ASSERT_EQ(extremes.size(), 2u);
        // isnan is needed because a NaN never compares equal, not even to itself.
        EXPECT_TRUE(std::isnan(extremes[0])) << extremes[0];
        EXPECT_EQ(extremes[1], -std::numeric_limits<double>::infinity());
    }
}

}  // namespace
}  // namespace vantrel
