// Old records copied into the new issues table: what the new fields keep,
// and what stops the copy, named by old table, record and field.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "converter/old_record_copy.h"
#include "converter/paradox/paradox_data_set.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_session.h"
#include "paradox_writer.h"
#include "platform/dataset/component/component.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/exception.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {
namespace {

using paradox_fixture::Cell;
using paradox_fixture::Kind;

class OldRecordCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        vantrel::InitializeSessionList();
        vantrel::DefaultSessionComponent()->SetPrivateDir(privateDir_.Dir());
    }
    void TearDown() override { vantrel::FinalizeSessionList(); }

    // Copies every record of the old table into comic.dat; the message of
    // what stopped it, or nothing. `check` looks at the new records.
    std::optional<std::string> Copy(const paradox_fixture::Table& table,
                                     const std::function<void(vantrel::TVantrelTable&)>& check = {}) {
        paradox_fixture::WriteTable(oldDir_.Dir(), "Comic", table);
        testing_support::TempDir newDir;  // fresh new tables for each copy
        CreateDataTables(newDir.Dir());
        auto from = dataset::MakeComponent<paradox::TParadoxDataSet>();
        from->SetFileName(oldDir_.Path("Comic.DB"));
        from->Open();
        auto to = dataset::MakeComponent<vantrel::TVantrelTable>();
        to->SetDatabaseName(newDir.Dir());
        to->SetTableName("comic.dat");
        to->Open();
        std::optional<std::string> message;
        try {
            for (from->First(); !from->Eof(); from->Next()) {
                to->Insert();
                CopyOldRecord(*from, *to, 1, "comic.dat");
                to->Post();
            }
        } catch (const rtl::Exception& error) {
            message = error.Message();
            to->Cancel();
        }
        if (!message && check) check(*to);
        return message;
    }

    testing_support::TempDir privateDir_;
    testing_support::TempDir oldDir_;
};

// An old issues table of the columns ID, Books A80, IssueNo, CoverPrice and
// one more, whose record 2 holds the case's values.
paradox_fixture::Table Issues(Cell books, Cell issueNo, Cell coverPrice,
                              paradox_fixture::Column extra = {"Title", Kind::Alpha, 10}, Cell extraValue = {}) {
    paradox_fixture::Table table;
    table.columns = {{"ID", Kind::AutoInc}, {"Books", Kind::Alpha, 80}, {"IssueNo", Kind::Number},
                     {"CoverPrice", Kind::Money}, extra};
    table.rows = {{std::int64_t{1}, std::string("Batman"), 1.0, 2.99, {}},
                  {std::int64_t{2}, books, issueNo, coverPrice, extraValue}};
    return table;
}

TEST_F(OldRecordCopyTest, ValuesTheNewFieldsKeep) {
    const std::string fifty(50, 'b');
    std::string accented;  // 50 characters, 100 bytes in UTF-8
    for (int i = 0; i < 50; ++i) accented += "é";
    struct Case {
        const char* name;
        paradox_fixture::Table table;
        std::string books;  // as the new field gives it
        const char* issueNo;
        const char* coverPrice;
    };
    const std::vector<Case> cases = {
        {"a text as long as the new field", Issues(fifty, 7.0, 1.5), fifty, "7", "1.5"},
        {"accented letters counted as characters", Issues(std::string(50, '\xE9'), 8.0, 1.5), accented, "8", "1.5"},
        {"the largest whole numbers", Issues(std::string("x"), 2147483647.0, 1e300), "x", "2147483647", "1E300"},
        {"the smallest", Issues(std::string("x"), -2147483648.0, -1e300), "x", "-2147483648", "-1E300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = [&c](vantrel::TVantrelTable& to) {
            to.Last();
            EXPECT_EQ(to.FieldByName("Books").AsString(), c.books);
            EXPECT_EQ(to.FieldByName("IssueNo").AsString(), c.issueNo);
            EXPECT_EQ(to.FieldByName("CoverPrice").AsString(), c.coverPrice);
        };
        EXPECT_EQ(Copy(c.table, check), std::nullopt);
    }
}

TEST_F(OldRecordCopyTest, WhatTheNewFieldsCannotKeepStopsNamingTableRecordAndField) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        paradox_fixture::Table table;
        std::string message;  // after the old table's path and the record
        int record = 2;
    };
    const std::vector<Case> cases = {
        {"old text longer than the new field", Issues(std::string(70, 'b'), 1.0, 1.0),
         "field 'Books': the text of 70 characters is longer than the new field, which holds 50"},
        {"a price that is no number", Issues(std::string("x"), 1.0, nan),
         "field 'CoverPrice': the value is not a number (NaN)"},
        {"an infinite price", Issues(std::string("x"), 1.0, inf), "field 'CoverPrice': the number is infinite"},
        {"a price infinitely small", Issues(std::string("x"), 1.0, -inf), "field 'CoverPrice': the number is infinite"},
        {"an issue number that is no number", Issues(std::string("x"), nan, 1.0),
         "field 'IssueNo': the value is not a number (NaN)"},
        {"a huge issue number", Issues(std::string("x"), 1e300, 1.0),
         "field 'IssueNo': the number 1e+300 is beyond the whole numbers the new field holds (-2147483648 to "
         "2147483647)"},
        {"a huge negative issue number", Issues(std::string("x"), -1e300, 1.0),
         "field 'IssueNo': the number -1e+300 is beyond the whole numbers the new field holds (-2147483648 to "
         "2147483647)"},
        {"an issue number rounding past the largest", Issues(std::string("x"), 2147483647.5, 1.0),
         "field 'IssueNo': the number 2147483647.5 is beyond the whole numbers the new field holds (-2147483648 to "
         "2147483647)"},
        {"an old field the new table lacks",
         Issues(std::string("x"), 1.0, 1.0, {"Colour", Kind::Alpha, 10}, std::string("red")),
         "field 'Colour': the new table comic.dat has no field of this name", 1},
        {"a text where the new field takes a number",
         Issues(std::string("x"), 1.0, 1.0, {"Qty", Kind::Alpha, 10}, std::string("many")),
         "field 'Qty': Could not convert variant of type (String) into type (Int64)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Copy(c.table).value_or("copied"),
                  oldDir_.Path("Comic.DB") + ": record " + std::to_string(c.record) + ", " + c.message);
    }
}

}  // namespace
}  // namespace panelvault
