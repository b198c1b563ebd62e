// Saving a result to a table: a live result saves the rows and columns it
// shows (its WHERE, its order, its column list, its computed columns), the
// same table the canned result of the same statement saves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "statement_fixture.h"

namespace vantrel {
namespace {

using Rows_ = std::vector<std::string>;

class SaveToTable : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // Bounds, a default, a requirement and a counter, which a result's
        // table does not keep; an index for the WHERE and one for the order.
        Run("CREATE TABLE comic (ID AUTOINC, IssueNo INTEGER, Title CHAR(30) NOT NULL, "
            "Value FLOAT MIN '0' MAX '100', Grade CHAR(4) DEFAULT 'VF', Notes BLOB(1,1), PRIMARY KEY (ID))");
        Run("CREATE INDEX ByValue ON comic (Value)");
        Run("CREATE INDEX ByTitle ON comic (Title)");
        static const char* const titles[] = {"Maus", "Saga", "Watchmen", "Bone", "Sandman", "Asterix", "Blacksad",
                                             "Hellboy", "Persepolis", "Akira", "Tintin", "Preacher", "Fables", "Y",
                                             "Monstress", "Lucifer", "Transmetropolitan", "Usagi", "Daredevil",
                                             "Spirou"};
        for (int i = 0; i < 20; ++i) {
            // Values 1 to 20 out of order: three rows at 3 or below.
            const std::string value = std::to_string((i * 7) % 20 + 1);
            const std::string issue = i % 7 == 3 ? "NULL" : std::to_string(100 + i * 3);
            const std::string grade = i % 4 == 1 ? "NULL" : (i % 2 == 0 ? "'NM'" : "'G'");
            // None, short, or longer than a BLOB block.
            const std::string notes = i % 5 == 2 ? "NULL" : "'" + std::string(i % 3 == 0 ? 700 : 5 + i, 'a' + i) + "'";
            Run("INSERT INTO comic (IssueNo, Title, Value, Grade, Notes) VALUES (" + issue + ", '" + titles[i] + "', " +
                value + ", " + grade + ", " + notes + ")");
        }
    }

    // Runs the statement canned or live and saves its result as `table`
    // beside the source table.
    void Save(const std::string& text, bool live, const std::string& table) {
        TQueryStatement statement(directory_);
        Execute(statement, text, live);
        statement.SaveToTable(dir_.Dir() + table);
    }

    // A table's field definitions as a result table stores them.
    std::vector<std::string> Definitions(const std::string& table) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.Open();
        std::vector<std::string> fields;
        for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) {
            TFieldDescriptor d{};
            cursor.GetTableFieldDesc(i, d);
            fields.push_back(std::to_string(d.FieldNumber) + " " + d.Name.Get() + " type " +
                             std::to_string(d.FieldType) + "/" + std::to_string(d.SubType) + " size " +
                             std::to_string(d.Size) + "/" + std::to_string(d.PhysicalSize) + "/" +
                             std::to_string(d.Decimals) + " at " + std::to_string(d.Offset) + " required " +
                             std::to_string(d.Required) + " case " + std::to_string(d.CharCase) + " min '" +
                             d.MinValue.Get() + "' max '" + d.MaxValue.Get() + "' default '" +
                             d.DefaultValue.Get() + "' computed " + std::to_string(d.ExpressionColumn) + " hidden " +
                             std::to_string(d.Hidden) + " '" + d.Description.Get() + "'");
        }
        cursor.Close(false);
        return fields;
    }
};

TEST_F(SaveToTable, ALiveResultSavesWhatTheCannedResultSaves) {
    const struct {
        const char* Text;
        std::size_t Rows;
    } cases[] = {
        {"SELECT * FROM comic WHERE Value > 3", 17},
        {"SELECT Title, ID FROM comic WHERE Value > 3", 17},
        {"SELECT IssueNo, IssueNo * 2 AS Twice, Title FROM comic WHERE Value > 3", 17},
        {"SELECT * FROM comic", 20},
        {"SELECT Grade, Title, Grade, ID FROM comic WHERE Value <= 10", 10},
        {"SELECT Notes, Title FROM comic WHERE Value > 12", 8},
        {"SELECT Title, Notes, Value FROM comic WHERE Value = 8", 1},
        {"SELECT Title, Value FROM comic ORDER BY Title", 20},
        {"SELECT Value, Title, IssueNo FROM comic WHERE Value < 15 ORDER BY Title", 14},
        {"SELECT UPPER(Title) AS Shout, Value / 4 AS Quarter, Grade FROM comic WHERE Grade IS NULL", 5},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::string canned = "canned" + std::to_string(n);
        const std::string live = "live" + std::to_string(n++);
        Save(c.Text, false, canned);
        Save(c.Text, true, live);
        EXPECT_EQ(Definitions(live), Definitions(canned));
        const Rows_ cannedRows = Rows(canned);
        EXPECT_EQ(cannedRows.size(), c.Rows);
        EXPECT_EQ(Rows(live), cannedRows);
    }
}

// A live result over a table in physical order shows its rows in the order
// they were stored, not by key, and so do its clone and the table saved from it.
TEST_F(SaveToTable, ALiveResultInPhysicalOrderKeepsItsOrder) {
    Run("CREATE TABLE iss (id INTEGER, no INTEGER, notes CHAR(10), price FLOAT, PRIMARY KEY (id))");
    for (const char* row : {"5, 3, 'e', 1.5", "2, 1, 'b', 2", "9, 0, 'i', 3", "1, 2, 'a', 4.25", "7, 4, 'g', 5"})
        Run(std::string("INSERT INTO iss VALUES (") + row + ")");
    TQueryStatement statement(directory_);
    TDataCursor* cursor =
        Execute(statement, "SELECT id, no * 10 AS tens, notes, price * 2 AS dbl FROM iss WHERE no >= 2", true);
    ASSERT_TRUE(cursor);
    // The records a cursor walks, as its table holds them.
    const auto walked = [](TDataCursor& c) {
        Rows_ rows;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(record.data()) == 0) rows.push_back(RowText(c, record.data()));
        return rows;
    };
    const Rows_ stored{"5|3|e|1.5", "1|2|a|4.25", "7|4|g|5"};
    EXPECT_EQ(walked(*cursor), stored);
    const std::unique_ptr<TDataCursor> clone = cursor->Clone();
    EXPECT_EQ(walked(*clone), stored) << "a clone takes its source's order";
    clone->Close(false);
    statement.SaveToTable(dir_.Dir() + "s3");
    const Rows_ shown{"5|30|e|3", "1|20|a|8.5", "7|40|g|10"};
    EXPECT_EQ(Rows("s3"), shown);
    TQueryStatement all(directory_);
    TDataCursor* saved = Execute(all, "SELECT * FROM s3", false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(walked(*saved), shown);
}

// The rows of a live result are those its cursor shows, also under a range
// set on it after the statement ran; the copy walks them without moving the
// cursor, and reports its progress over them.
TEST_F(SaveToTable, ALiveResultSavesTheRowsItsCursorShowsAndKeepsItsPlace) {
    TQueryStatement statement(directory_);
    TDataCursor* cursor = Execute(statement, "SELECT Value, Title FROM comic WHERE Value > 3 ORDER BY Title", true);
    ASSERT_TRUE(cursor);
    std::vector<std::uint8_t> low(static_cast<std::size_t>(cursor->RecordSize()));
    std::vector<std::uint8_t> high(low.size());
    cursor->SetTableFieldValue(3, low.data(), "B");
    cursor->SetTableFieldValue(3, high.data(), "M");
    cursor->SetRange(false, low.data(), 1, high.data(), 1);
    const auto shownRow = [&](const std::uint8_t* record) {
        std::string row;
        for (std::int32_t i = 1; i <= 2; ++i) {
            TFieldDescriptor d{};
            cursor->GetFieldDesc(i, d);
            std::vector<char> value(300, 0);
            bool isNull = false;
            cursor->GetFieldValue(i, record, value.data(), isNull);
            row += (i > 1 ? "|" : "") + (isNull ? std::string("-") : ValueText(d, value.data()).value_or("?"));
        }
        return row;
    };
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
    cursor->First();
    ASSERT_EQ(cursor->Next(record.data()), 0);
    ASSERT_EQ(cursor->Next(record.data()), 0);
    const std::int32_t standing = cursor->GetRecordNumber();

    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
    cursor->SetCopyProgressCallback(&progress, [](void* context, std::int32_t current, std::int32_t percent) {
        static_cast<std::vector<std::pair<std::int32_t, std::int32_t>>*>(context)->emplace_back(current, percent);
    });
    statement.SaveToTable(dir_.Dir() + "ranged");

    EXPECT_EQ(cursor->GetRecordNumber(), standing);
    EXPECT_EQ(shownRow(cursor->WorkRecord()), "5|Fables");
    ASSERT_EQ(cursor->Next(record.data()), 0);
    EXPECT_EQ(shownRow(record.data()), "10|Hellboy");
    Rows_ shown;
    cursor->First();
    while (cursor->Next(record.data()) == 0) shown.push_back(shownRow(record.data()));
    EXPECT_EQ(shown, (Rows_{"7|Daredevil", "5|Fables", "10|Hellboy", "6|Lucifer"}));
    EXPECT_EQ(Rows("ranged"), shown);
    EXPECT_EQ(progress, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 25}, {2, 50}, {3, 75}, {4, 100}}));
}

}  // namespace
}  // namespace vantrel
