// INSERT ... SELECT copies the stored bytes of the columns the target keeps
// in the source's layout; every row it writes must be the row the column by
// column copy writes, whatever the target's layout and the source's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/tests/statement_fixture.h"

namespace vantrel {
namespace {

using Rows_ = std::vector<std::string>;

// Switches the byte copy for the life of the object.
class TRowBytes {
public:
    explicit TRowBytes(bool copied) { TDataQuery::SetRowBytesCopied(copied); }
    ~TRowBytes() { TDataQuery::SetRowBytesCopied(true); }
    TRowBytes(const TRowBytes&) = delete;
    TRowBytes& operator=(const TRowBytes&) = delete;
};

// ID, I, S (12), F, B, D, T (250), M (memo), W: every kind of stored form.
std::vector<TFieldDescriptor> SourceFields() {
    return {MakeField(1, "ID", eftInteger, 0, efsAutoIncrement),
            MakeField(2, "I", eftInteger),
            MakeField(3, "S", eftString, 12),
            MakeField(4, "F", eftFloat),
            MakeField(5, "B", eftBoolean),
            MakeField(6, "D", eftDate),
            MakeField(7, "T", eftString, 250),
            MakeField(8, "M", eftBlob, 0, efsMemo),
            MakeField(9, "W", eftSmallInt)};
}

std::vector<TFieldDescriptor> Renumbered(std::vector<TFieldDescriptor> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i].FieldNumber = static_cast<std::uint16_t>(i + 1);
    return fields;
}

class InsertSelectCopy : public StatementTest {
protected:
    void FillSource() {
        MakeTable("s", SourceFields());
        const std::string longText(250, 'L');
        Run("INSERT INTO s (I, S, F, B, D, T, M, W) VALUES (1, 'Spider-Man', 1.5, TRUE, '03/01/1963', '" + longText +
            "', 'a memo', 7)");
        Run("INSERT INTO s (I, S, F, B, D, T, M, W) VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
        Run("INSERT INTO s (I, S, F, B, D, T, M, W) VALUES (-3, '', -0.25, FALSE, NULL, 'x', '', -2)");
        Run("INSERT INTO s (I, S, F, B, D, T, M, W) VALUES (4, 'twelve chars', 0, NULL, '12/31/2001', 'Saga', "
            "'" + std::string(2000, 'm') + "', 0)");
    }

    // Runs the statement into `on` with the byte copy and into `off` column
    // by column; both tables must end up alike.
    void ExpectCopiesAlike(const std::string& statement, const std::string& on, const std::string& off,
                           std::int32_t rows) {
        {
            TRowBytes copied(true);
            EXPECT_EQ(Run(Replace(statement, on)), rows) << statement;
        }
        {
            TRowBytes byColumn(false);
            EXPECT_EQ(Run(Replace(statement, off)), rows) << statement;
        }
        EXPECT_EQ(Rows(on), Rows(off)) << statement;
        EXPECT_EQ(StoredRecords(on), StoredRecords(off)) << statement;
    }

    static std::string Replace(std::string text, const std::string& table) {
        const std::size_t at = text.find("$");
        if (at != std::string::npos) text.replace(at, 1, table);
        return text;
    }
};

TEST_F(InsertSelectCopy, EveryTargetLayoutGetsTheColumnByColumnRows) {
    FillSource();
    const auto same = Renumbered(SourceFields());
    auto plainId = same;
    plainId[0].SubType = 0;
    auto reordered = same;
    std::swap(reordered[2], reordered[6]);
    std::swap(reordered[1], reordered[3]);
    auto narrower = same;
    narrower[2].Size = 6;
    narrower[6].Size = 40;
    auto extra = same;
    extra.insert(extra.begin() + 3, MakeField(0, "X", eftString, 5));
    extra[3].DefaultValue.Set("dflt");
    auto upper = same;
    upper[2].CharCase = 2;
    auto noBlob = same;
    noBlob.erase(noBlob.begin() + 7);
    struct TCase {
        const char* Name;
        std::vector<TFieldDescriptor> Fields;
        const char* Statement;
        std::int32_t Rows;
    };
    const std::vector<TCase> cases = {
        {"identical", same, "INSERT INTO $ SELECT * FROM s", 4},
        {"identical, ids kept", same, "INSERT INTO $ SELECT * FROM s NOAUTOINC", 4},
        {"identical, canned source", same, "INSERT INTO $ SELECT * FROM s ORDER BY S", 4},
        {"identical, filtered", same, "INSERT INTO $ SELECT * FROM s WHERE I > 0", 2},
        {"plain id", plainId, "INSERT INTO $ SELECT * FROM s", 4},
        {"reordered", reordered, "INSERT INTO $ (ID, I, S, F, B, D, T, M, W) SELECT * FROM s", 4},
        {"narrower texts", narrower, "INSERT INTO $ SELECT * FROM s", 4},
        {"extra column", extra, "INSERT INTO $ (ID, I, S, F, B, D, T, M, W) SELECT * FROM s", 4},
        {"upper case", upper, "INSERT INTO $ SELECT * FROM s", 4},
        {"no memo", noBlob, "INSERT INTO $ SELECT ID, I, S, F, B, D, T, W FROM s", 4},
        {"expressions", same, "INSERT INTO $ SELECT ID, I + 1, S, F, B, D, T, M, W FROM s", 4},
        {"grouped", same,
         "INSERT INTO $ (ID, I, S, W) SELECT COUNT(*), MIN(I), S, MAX(W) FROM s GROUP BY S", 3},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].Name);
        const std::string on = "on" + std::to_string(n);
        const std::string off = "off" + std::to_string(n);
        MakeTable(on, Renumbered(cases[n].Fields));
        MakeTable(off, Renumbered(cases[n].Fields));
        ExpectCopiesAlike(cases[n].Statement, on, off, cases[n].Rows);
    }
    // The copy into the same layout is the source, ids renumbered or kept.
    EXPECT_EQ(Rows("on1"), Rows("s"));
    EXPECT_EQ(Rows("on0")[0].substr(0, 2), "1|");
    EXPECT_EQ(Rows("on7")[0].substr(0, 24), "1|1|Spider-Man|dflt|1.5|");
}

// The byte copy takes nothing of the source but field values: a BLOB is
// stored again in the target's own BLOB file, the record's id and header
// are the target's.
TEST_F(InsertSelectCopy, TheCopyOwnsItsBlobsAndIds) {
    FillSource();
    MakeTable("t", Renumbered(SourceFields()));
    Run("INSERT INTO t (I) VALUES (99)");
    EXPECT_EQ(Run("INSERT INTO t SELECT * FROM s"), 4);
    const Rows_ copied = Rows("t");
    ASSERT_EQ(copied.size(), 5u);
    EXPECT_EQ(copied[1].substr(0, 4), "2|1|");
    EXPECT_EQ(copied[4].substr(0, 4), "5|4|");
    EXPECT_NE(copied[1].find("|a memo|"), std::string::npos);
    // Changing and deleting the source's memos leaves the copies' whole.
    EXPECT_EQ(Run("UPDATE s SET M = 'changed'"), 4);
    EXPECT_EQ(Run("DELETE FROM s"), 4);
    Run("INSERT INTO s (I, M) VALUES (5, 'reuses the freed blocks')");
    EXPECT_EQ(Rows("t"), copied);
    // And the copies' own memos change alone.
    EXPECT_EQ(Run("UPDATE t SET M = 'new' WHERE I = 1"), 1);
    EXPECT_EQ(Rows("s"), (Rows_{"5|5|-|-|-|-|-|reuses the freed blocks|-"}));
}

// A table the engine did not write may hold bytes its field writes never
// leave: a flag other than 1, bytes behind a NULL or a terminator, a
// trailing blank, a text filling its field, a boolean other than 0 or 1.
// Such a row is copied column by column, as the column copy would.
TEST_F(InsertSelectCopy, BytesTheFieldWritesWouldChangeAreNotCopied) {
    MakeTable("s", SourceFields());
    for (const char* name : {"on", "off"}) MakeTable(name, Renumbered(SourceFields()));
    TDataCursor cursor(directory_);
    cursor.SetTableName("s");
    cursor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    const auto at = [&](std::int32_t field) {
        TFieldDescriptor d{};
        cursor.GetTableFieldDesc(field, d);
        return record.data() + d.Offset;
    };
    const std::int32_t one = 1;
    const std::vector<std::function<void()>> pokes = {
        [&] { at(2)[0] = 2; },                                           // flag 2
        [&] { at(4)[0] = 0; at(4)[3] = 9; },                             // bytes behind a NULL
        [&] { std::memcpy(at(3) + 1, "ab\0zz", 5); },                    // bytes behind the terminator
        [&] { std::memcpy(at(3) + 1, "ab ", 3); },                       // trailing blank
        [&] { std::memset(at(3) + 1, 'q', 13); },                        // no terminator
        [&] { at(3)[0] = 1; std::memset(at(3) + 1, 0, 13); },            // an empty text flagged
        [&] { at(5)[1] = 5; },                                           // boolean 5
        [&] { at(7)[0] = 0; },                                           // text behind a NULL flag
        [&] { std::memset(at(7) + 1, 'L', 251); at(7)[250] = ' '; },     // a full text, blank before the end
        [&] {},                                                          // as written
    };
    for (const auto& poke : pokes) {
        cursor.InitRecord(record.data());
        cursor.SetTableFieldValue(2, record.data(), &one);
        cursor.SetTableFieldValue(3, record.data(), "text");
        const double f = 2.5;
        cursor.SetTableFieldValue(4, record.data(), &f);
        const std::uint16_t yes = 1;
        cursor.SetTableFieldValue(5, record.data(), &yes);
        cursor.SetTableFieldValue(7, record.data(), "long text");
        poke();
        cursor.InsertRecord(record.data(), false);
    }
    cursor.Close(false);
    ExpectCopiesAlike("INSERT INTO $ SELECT * FROM s", "on", "off", static_cast<std::int32_t>(pokes.size()));
    EXPECT_EQ(Rows("on")[2].substr(0, 10), "3|1|ab|2.5");
    EXPECT_EQ(Rows("on")[4].substr(0, 19), "5|1|qqqqqqqqqqqq|2.");
    // Cut to the column before its trailing blanks go.
    const std::string full = Rows("on")[8];
    EXPECT_NE(full.find("|" + std::string(249, 'L') + "|"), std::string::npos) << full;
}

}  // namespace
}  // namespace vantrel
