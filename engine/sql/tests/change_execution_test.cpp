/*
 * Runs INSERT, UPDATE and DELETE through the StatementTest fixture and checks the tables they
 * leave, the row counts they report and the errors they raise. Bind packs parameter values into
 * the descriptor array and byte buffer that SetParamValues takes. The ChangeExecution helpers
 * build numbered tables whose V column refuses values above 149, so a statement setting V = ID
 * fails at a known row, and then count the rows it changed. Most tests compare Rows output, in
 * which a row's fields are joined by '|' and NULL reads as '-'.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/tests/statement_fixture.h"
#include "engine/storage/locking/lock_regions.h"

namespace vantrel {
namespace {

using Rows_ = std::vector<std::string>;

// One parameter value in the statement's binding form.
struct TParameter {
    // Used as the parameter's field type: eftBlob values go in as size and pointer, any other type
    // as its raw bytes, whose count becomes the descriptor's PhysicalSize.
    std::uint8_t Type;
    std::vector<std::uint8_t> Bytes;
};

// Lays each value out after a one-byte prefix of 1 and points its descriptor's Offset at that
// prefix: for an integer of 4 bytes followed by the text "hi" with its zero, the buffer is 1, four
// bytes, 1, 'h', 'i', 0, with Offsets 0 and 5 and PhysicalSizes 4 and 3.
void Bind(TQueryStatement& statement, const std::vector<TParameter>& parameters) {
    std::vector<TFieldDescriptor> descriptors(parameters.size());
    std::vector<std::uint8_t> values;
    std::vector<TBlobParameter> blobs(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const TParameter& p = parameters[i];
        TFieldDescriptor& d = descriptors[i];
        d.FieldType = p.Type;
        d.Offset = static_cast<std::uint16_t>(values.size());
        values.push_back(1);
        if (p.Type == eftBlob) {
            // A BLOB enters the buffer as the raw bytes of a TBlobParameter holding its size and a
            // pointer into p.Bytes, so the buffer refers to the caller's vector instead of holding
            // the data.
            blobs[i] = {static_cast<std::int32_t>(p.Bytes.size()), p.Bytes.data()};
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&blobs[i]);
            values.insert(values.end(), raw, raw + sizeof(TBlobParameter));
        } else {
            d.PhysicalSize = static_cast<std::uint8_t>(p.Bytes.size());
            values.insert(values.end(), p.Bytes.begin(), p.Bytes.end());
        }
    }
    statement.SetParamValues(static_cast<std::int32_t>(parameters.size()), descriptors.data(), values.data(),
                             values.size());
}

class ChangeExecution : public StatementTest {
protected:
    // ID, V (at most 149), Name: rows 1..count with V 0 and Name "n<id>".
    void MakeNumbers(const std::string& name, std::int32_t count, std::vector<TFieldDescriptor> extra = {}) {
        std::vector<TFieldDescriptor> fields{MakeField(1, "ID", eftInteger), MakeField(2, "V", eftInteger),
                                             MakeField(3, "Name", eftString, 20)};
        // With 149 as V's maximum, any statement writing V = ID fails on the row with ID 150,
        // which the commit tests count on.
        fields[1].MaxValue.Set("149");
        for (TFieldDescriptor& field : extra) {
            // Extra fields are renumbered to follow the three fixed ones, whatever number they
            // came with: eight padding fields become fields 4 to 11.
            field.FieldNumber = static_cast<std::uint16_t>(fields.size() + 1);
            fields.push_back(field);
        }
        MakeTable(name, fields);
        TDataCursor cursor(directory_);
        cursor.SetTableName(name);
        cursor.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        // Rows are written through a cursor rather than SQL, so filling a table does not go
        // through the statements under test.
        for (std::int32_t id = 1; id <= count; ++id) {
            cursor.InitRecord(record.data());
            const std::int32_t zero = 0;
            const std::string text = "n" + std::to_string(id);
            cursor.SetTableFieldValue(1, record.data(), &id);
            cursor.SetTableFieldValue(2, record.data(), &zero);
            cursor.SetTableFieldValue(3, record.data(), text.c_str());
            cursor.InsertRecord(record.data(), false);
        }
        cursor.Close(false);
    }

    // The rows of a numbers table whose V was set to their ID.
    std::int32_t ChangedRows(const std::string& table) {
        std::int32_t changed = 0;
        for (const std::string& row : Rows(table)) {
            const std::string id = row.substr(0, row.find('|'));
            // A row counts as changed when its text starts with its ID twice, as "100|100|n100"
            // does; "101|0|n101" does not.
            if (row.rfind(id + "|" + id + "|", 0) == 0) ++changed;
        }
        return changed;
    }

    // Runs a statement that must fail and gives its row count after the failure.
    std::int32_t FailingRowCount(const std::string& text) {
        // Uses its own statement; after the expected nonzero error, GetRowCount gives the rows the
        // statement still reports, which the tests compare with what the commit intervals kept.
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        TDataCursor* cursor = nullptr;
        EXPECT_NE(EngineErrorOf([&] { statement.Execute(cursor); }), 0) << text;
        return statement.GetRowCount();
    }
};

TEST_F(ChangeExecution, InsertValuesFillTheColumnsNamedOrAllInFieldOrder) {
    MakeTable("t", {MakeField(1, "A", eftInteger), MakeField(2, "B", eftString, 10), MakeField(3, "C", eftFloat)});
    EXPECT_EQ(Run("INSERT INTO t VALUES (1, 'one', 1.5)"), 1);
    EXPECT_EQ(Run("INSERT INTO t (C, A) VALUES (2.5, 2)"), 1);
    // The correlation name x qualifies the one listed column; A and C, not listed, stay NULL,
    // giving the row -|-|-.
    EXPECT_EQ(Run("INSERT INTO t x (x.B) VALUES (NULL)"), 1);
    // A text that names a column is still a text: there is no row to read.
    EXPECT_EQ(Run("INSERT INTO t VALUES (4, 'a', 4)"), 1);
    EXPECT_EQ(Rows("t"), (Rows_{"1|one|1.5", "2|-|2.5", "-|-|-", "4|a|4"}));
    // A column name among VALUES is refused, since an INSERT has no source row to read it from.
    EXPECT_EQ(ErrorOf("INSERT INTO t (A, B) VALUES (5, A)"),
              "11949: SQL error - Invalid column name 'A' or table correlation name '' specified in update values");
}

TEST_F(ChangeExecution, PlanningRefusesWhatCannotBeWritten) {
    std::vector<TFieldDescriptor> fields{MakeField(1, "A", eftInteger), MakeField(2, "D", eftDate),
                                         MakeField(3, "B", eftBytes, 4)};
    MakeTable("t", fields);
    struct TCase {
        const char* Text;
        const char* Error;
    } cases[] = {
        {"INSERT INTO t VALUES (1)", "11949: SQL error - The number of values must match the number of table columns"},
        {"INSERT INTO t (A, A) SELECT A FROM t", "11949: SQL error - The number of values must match the number of table columns"},
        {"INSERT INTO t (Z) VALUES (1)",
         "11949: SQL error - Invalid column name 'Z' or table correlation name '' specified in table columns"},
        {"UPDATE t x SET y.A = 1",
         "11949: SQL error - Invalid column name 'A' or table correlation name 'y' specified in table columns"},
        {"INSERT INTO t (D) VALUES ('2001-13-45')",
         "11949: SQL error - Date, time, or timestamp expression expected, instead found '2001-13-45' in update values"},
        {"UPDATE t SET A = 'text'", "11949: SQL error - Type mismatch between column 'A' and constant 'text' in update values"},
        {"INSERT INTO t (A, D, B) VALUES (1, NULL, NULL)", ""},
    };
    // Every case runs, and only the last, whose expected error is empty, writes a row: hence the
    // single row 1|-|- afterwards.
    for (const TCase& c : cases) EXPECT_EQ(ErrorOf(c.Text), c.Error) << c.Text;
    EXPECT_EQ(Rows("t"), (Rows_{"1|-|-"}));
}

TEST_F(ChangeExecution, NoAutoIncKeepsTheWrittenCounter) {
    MakeTable("t", {MakeField(1, "K", eftInteger, 0, efsAutoIncrement), MakeField(2, "A", eftInteger)});
    // The written 40 is replaced by the counter's next value, 1.
    Run("INSERT INTO t VALUES (40, 1)");
    // NOAUTOINC keeps 40 as written, and the counter follows it, so the next generated key is 41.
    Run("INSERT INTO t VALUES (40, 2) NOAUTOINC");
    Run("INSERT INTO t (A) VALUES (3)");
    EXPECT_EQ(Rows("t"), (Rows_{"1|1", "40|2", "41|3"}));
    // With NOAUTOINC an UPDATE writes the counter column as computed: 1 + 100 gives 101.
    EXPECT_EQ(Run("UPDATE t SET K = K + 100 WHERE A = 1 NOAUTOINC"), 1);
    EXPECT_EQ(Rows("t"), (Rows_{"101|1", "40|2", "41|3"}));
}

TEST_F(ChangeExecution, DefaultCommitIntervalComesFromTheRecordSize) {
    // The three record sizes pin the interval at 8191, 262 and 1 rows: the longer the record, the
    // fewer rows between commits.
    EXPECT_EQ(TDataQuery::DefaultCommitInterval(20), 8191);
    EXPECT_EQ(TDataQuery::DefaultCommitInterval(1000), 262);
    EXPECT_EQ(TDataQuery::DefaultCommitInterval(262140), 1);
}

TEST_F(ChangeExecution, AFailedRowKeepsWhatTheIntervalsCommitted) {
    // V takes at most 149: the row with ID 150 fails.
    MakeNumbers("t", 200);
    // Rows 1 to 100 are committed when the interval is reached; the failure at ID 150 undoes rows
    // 101 to 149, and the reported count is the committed 100.
    EXPECT_EQ(FailingRowCount("UPDATE t SET V = ID COMMIT INTERVAL 100"), 100);
    EXPECT_EQ(ChangedRows("t"), 100);
    // Rows come in ID order, so index 99 is the last committed row and index 100 the first undone
    // one.
    const Rows_ rows = Rows("t");
    EXPECT_EQ(rows[99], "100|100|n100");
    EXPECT_EQ(rows[100], "101|0|n101");

    // Without COMMIT INTERVAL the small table's default interval is never
    // reached: the failure undoes every row.
    MakeNumbers("u", 200);
    EXPECT_EQ(FailingRowCount("UPDATE u SET V = ID"), 0);
    EXPECT_EQ(ChangedRows("u"), 0);
    EXPECT_EQ(Rows("u").size(), 200u);

    // Long records make the default interval short.
    std::vector<TFieldDescriptor> padding;
    for (int i = 0; i < 8; ++i) padding.push_back(MakeField(0, "P" + std::to_string(i), eftString, 250));
    MakeNumbers("w", 200, padding);
    TDataCursor probe(directory_);
    probe.SetTableName("w");
    probe.Open();
    // The expected counts follow from the interval for w's physical record size, which the eight
    // 250-character fields make large.
    const std::int32_t interval = TDataQuery::DefaultCommitInterval(probe.GetPhysicalRecordSize());
    probe.Close(false);
    // An interval of 149 or more would commit nothing before the failure, and the checks below
    // could not tell the default from no interval.
    ASSERT_LT(interval, 149);
    // Only whole intervals survive: with an interval of 60, say, 149 / 60 * 60 keeps 120 rows.
    EXPECT_EQ(FailingRowCount("UPDATE w SET V = ID"), 149 / interval * interval);
    EXPECT_EQ(ChangedRows("w"), 149 / interval * interval);
}

TEST_F(ChangeExecution, InsertSelectRollsBackOnAFailure) {
    MakeNumbers("t", 3);
    MakeTable("r", {MakeField(1, "ID", eftInteger), MakeField(2, "Name", eftString, 20)}, {1});
    // The third row repeats the key of the first.
    EXPECT_EQ(EngineErrorOf([&] { Run("INSERT INTO r SELECT ID - ID / 3 * 3, Name FROM t"); }), err::DuplicateKey);
    // Without COMMIT INTERVAL the key failure leaves r empty: no row of the statement stays.
    EXPECT_TRUE(Rows("r").empty());
    // With an interval of one row each row is committed as it goes; none fails here, and all three
    // arrive.
    EXPECT_EQ(Run("INSERT INTO r SELECT ID, Name FROM t COMMIT INTERVAL 1"), 3);
    EXPECT_EQ(Rows("r"), (Rows_{"1|n1", "2|n2", "3|n3"}));
}

TEST_F(ChangeExecution, CallersTransactionIsLeftToTheCaller) {
    MakeNumbers("t", 20);
    directory_->StartTransaction();
    // Inside the caller's transaction the statement neither commits nor ends it, so the caller's
    // rollback undoes all ten rows.
    EXPECT_EQ(Run("UPDATE t SET V = ID WHERE ID <= 10"), 10);
    EXPECT_TRUE(directory_->InTransaction());
    directory_->Rollback();
    EXPECT_EQ(ChangedRows("t"), 0);

    // A failing row undoes nothing of the caller's.
    directory_->StartTransaction();
    // V = ID + 140 passes for IDs 1 to 9 and fails at ID 10 with 150; the nine rows stay in the
    // caller's transaction, and the next statement still runs in it.
    EXPECT_EQ(FailingRowCount("UPDATE t SET V = ID + 140"), 9);
    EXPECT_EQ(Run("UPDATE t SET Name = 'x' WHERE ID = 20"), 1);
    directory_->Commit(true);
    // The committed rows hold V = ID + 140, not V = ID, so none counts as changed; row 9 holds
    // 149.
    EXPECT_EQ(ChangedRows("t"), 0);
    EXPECT_EQ(Rows("t")[8], "9|149|n9");
    EXPECT_EQ(Rows("t")[19], "20|0|x");
}

TEST_F(ChangeExecution, NoStatementRunsWithoutItsTransaction) {
    MakeNumbers("t", 5);
    // Another session's transaction holds the table; the wait for it is short.
    const TFileLockRetry saved = FileLockRetry();
    // The lock retry setting is shortened so the blocked UPDATE fails quickly, and is put back
    // once the other session is done.
    FileLockRetry() = TFileLockRetry{3, 0};
    TDataSession other;
    other.SetPrivateDir(PrivateDir());
    // A second session opens the same directory, so its cursor and transaction compete with
    // directory_'s.
    TDataDirectory* directory = other.OpenDirectory("db", dir_.Dir());
    {
        TDataCursor holder(directory);
        holder.SetTableName("t");
        holder.Open();
        directory->StartTransaction();
        // The UPDATE cannot take its own transaction while the other one holds the table; it fails
        // and leaves directory_ with no transaction open.
        EXPECT_NE(EngineErrorOf([&] { Run("UPDATE t SET V = ID"); }), 0);
        EXPECT_FALSE(directory_->InTransaction());
        directory->Rollback();
        holder.Close(false);
    }
    FileLockRetry() = saved;
    other.CloseDirectory(directory);
    EXPECT_EQ(ChangedRows("t"), 0);
    // Once the other session is gone, the same statement changes all five rows.
    EXPECT_EQ(Run("UPDATE t SET V = ID"), 5);
}

TEST_F(ChangeExecution, CallersTransactionCommitsEveryInterval) {
    MakeNumbers("t", 20);
    directory_->StartTransaction();
    EXPECT_EQ(Run("UPDATE t SET V = ID WHERE ID <= 10 COMMIT INTERVAL 4"), 10);
    // Still the caller's transaction: this statement commits nothing.
    EXPECT_EQ(Run("UPDATE t SET Name = 'x' WHERE ID = 20"), 1);
    directory_->Rollback();
    // Rows 1..8 were committed by the intervals; 9, 10 and 20 went with the rollback.
    EXPECT_EQ(ChangedRows("t"), 8);
    EXPECT_EQ(Rows("t")[19], "20|0|n20");
}

TEST_F(ChangeExecution, InsertSelectFromTheTargetReadsItOnce) {
    MakeNumbers("t", 5);
    // The SELECT reads only the five rows present when it starts, not those the INSERT adds, so
    // the table doubles and stops.
    EXPECT_EQ(Run("INSERT INTO t SELECT * FROM t"), 5);
    EXPECT_EQ(Rows("t").size(), 10u);
    // Of the ten rows, IDs 4 and 5 each appear twice above 3, giving four copies.
    EXPECT_EQ(Run("INSERT INTO t SELECT * FROM t WHERE ID > 3"), 4);
    EXPECT_EQ(Rows("t").size(), 14u);
}

// INSERT ... SELECT copies each column as its value: NULL stays NULL, a
// value of another type is converted, a longer text is cut to the column;
// the rows are those the values computed by expressions give.
TEST_F(ChangeExecution, InsertSelectCopiesEachColumnAsItsValue) {
    MakeTable("s", {MakeField(1, "I", eftInteger), MakeField(2, "F", eftFloat), MakeField(3, "S", eftString, 12),
                    MakeField(4, "W", eftSmallInt)});
    Run("INSERT INTO s VALUES (1, 1.5, 'Spider-Man', 7)");
    Run("INSERT INTO s VALUES (NULL, NULL, NULL, NULL)");
    Run("INSERT INTO s VALUES (-3, 0, 'Saga', -2)");
    for (const char* name : {"copied", "computed"})
        MakeTable(name, {MakeField(1, "I", eftFloat), MakeField(2, "F", eftFloat), MakeField(3, "S", eftString, 6),
                         MakeField(4, "W", eftInteger)});
    EXPECT_EQ(Run("INSERT INTO copied SELECT * FROM s"), 3);
    // Adding 0 makes each value an expression result; the rows must still match copied's.
    EXPECT_EQ(Run("INSERT INTO computed SELECT I + 0, F + 0, S, W + 0 FROM s"), 3);
    EXPECT_EQ(Rows("copied"), (Rows_{"1|1.5|Spider|7", "-|-|-|-", "-3|0|Saga|-2"}));
    EXPECT_EQ(Rows("copied"), Rows("computed"));
}

// Columns of the target's own type and size take the source's value as
// stored: every record of the copy holds the source record's bytes, NULLs,
// empty texts and BLOBs (NULL or not) included; an upper-case column still
// changes the text's case.
TEST_F(ChangeExecution, InsertSelectIntoTheSameColumnsCopiesTheStoredValues) {
    // Builds the same six fields for each table; only the CharCase of S varies, and only u sets
    // it.
    const auto fields = [](std::uint8_t textCase) {
        std::vector<TFieldDescriptor> f{MakeField(1, "I", eftInteger),   MakeField(2, "F", eftFloat),
                                        MakeField(3, "S", eftString, 12), MakeField(4, "W", eftSmallInt),
                                        MakeField(5, "B", eftBoolean),   MakeField(6, "M", eftBlob, 0, efsMemo)};
        f[2].CharCase = textCase;
        return f;
    };
    MakeTable("s", fields(0));
    MakeTable("c", fields(0));
    MakeTable("u", fields(2));
    Run("INSERT INTO s VALUES (1, 1.5, 'Spider-Man', 7, TRUE, 'a memo')");
    Run("INSERT INTO s VALUES (NULL, NULL, NULL, NULL, NULL, NULL)");
    Run("INSERT INTO s VALUES (-3, -0.25, '', -2, FALSE, '')");
    // 'twelve chars' fills S's twelve characters exactly.
    Run("INSERT INTO s VALUES (4, 0, 'twelve chars', 0, NULL, NULL)");
    EXPECT_EQ(Run("INSERT INTO c SELECT * FROM s"), 4);
    EXPECT_EQ(Run("INSERT INTO u SELECT * FROM s"), 4);
    EXPECT_EQ(Rows("c"), Rows("s"));
    // Only the first 19 characters, '1|1.5|SPIDER-MAN|7|', are compared, since u's text changed
    // case and its records are not expected to match s's bytes.
    EXPECT_EQ(Rows("u")[0].substr(0, 19), "1|1.5|SPIDER-MAN|7|");
    // The records are compared as stored, not as text, so c must hold exactly the bytes s holds.
    EXPECT_EQ(StoredRecords("c"), StoredRecords("s"));
}

TEST_F(ChangeExecution, SubSelectsOverTheTargetSeeItAsItWas) {
    // Parent links: each row names the row before it.
    MakeTable("p", {MakeField(1, "ID", eftInteger), MakeField(2, "Parent", eftInteger)});
    for (int id = 1; id <= 4; ++id) Run("INSERT INTO p VALUES (" + std::to_string(id) + ", " + std::to_string(id - 1) + ")");
    // IDs 1 to 4 have parents 0 to 3, so rows 2, 3 and 4 match the sub-select's IDs; read after
    // row 2 became 20, row 3's parent 2 would no longer match.
    EXPECT_EQ(Run("UPDATE p SET ID = ID * 10 WHERE Parent IN (SELECT ID FROM p)"), 3);
    EXPECT_EQ(Rows("p"), (Rows_{"1|0", "20|1", "30|2", "40|3"}));
    EXPECT_EQ(Run("UPDATE p SET Parent = Parent * 10"), 4);
    // Parents are now 0, 10, 20 and 30 and IDs 1, 20, 30 and 40: only IDs 30 and 40, with parents
    // 20 and 30, are deleted.
    EXPECT_EQ(Run("DELETE FROM p WHERE Parent IN (SELECT ID FROM p)"), 2);
    EXPECT_EQ(Rows("p"), (Rows_{"1|0", "20|10"}));
}

TEST_F(ChangeExecution, UpdateTakesEveryValueFromTheRowAsItWas) {
    MakeTable("t", {MakeField(1, "A", eftInteger), MakeField(2, "B", eftInteger)});
    Run("INSERT INTO t VALUES (1, 2)");
    Run("INSERT INTO t VALUES (3, 4)");
    // Each right-hand side reads the row before the SET, so A and B swap instead of both taking B.
    EXPECT_EQ(Run("UPDATE t SET A = B, B = A"), 2);
    EXPECT_EQ(Rows("t"), (Rows_{"2|1", "4|3"}));
    // On the row 4|3, A becomes 4 + 3 = 7 and B the old A times 10, 40.
    EXPECT_EQ(Run("UPDATE t SET A = A + B, B = A * 10 WHERE A = 4"), 1);
    EXPECT_EQ(Rows("t"), (Rows_{"2|1", "7|40"}));
}

TEST_F(ChangeExecution, DeleteAndUpdateSeeEveryRowOnce) {
    MakeNumbers("t", 50);
    // IDs 11 to 40 go, leaving 1 to 10 and 41 to 50.
    EXPECT_EQ(Run("DELETE FROM t WHERE ID > 10 AND ID <= 40"), 30);
    // Of those twenty, 6 to 10 and 41 to 50 exceed 5: fifteen rows, each counted once.
    EXPECT_EQ(Run("UPDATE t SET ID = ID + 100 WHERE ID > 5"), 15);
    EXPECT_EQ(Rows("t").size(), 20u);
    EXPECT_EQ(Run("DELETE FROM t"), 20);
    EXPECT_TRUE(Rows("t").empty());

    // A changed key moves the record in the index, not under the statement.
    MakeTable("k", {MakeField(1, "ID", eftInteger)}, {1});
    for (int id = 1; id <= 30; ++id) Run("INSERT INTO k VALUES (" + std::to_string(id) + ")");
    // k has an index on ID; IDs 11 to 30 become 111 to 130, and the count of 20 shows no moved
    // record is met again.
    EXPECT_EQ(Run("UPDATE k SET ID = ID + 100 WHERE ID > 10"), 20);
    const Rows_ rows = Rows("k");
    EXPECT_EQ(rows.front(), "1");
    // In index order the ten untouched IDs come first, then 111 to 130.
    EXPECT_EQ(rows[10], "111");
    EXPECT_EQ(rows.back(), "130");
}

TEST_F(ChangeExecution, ConstantLeftOfAComparisonIsTurnedRound) {
    MakeNumbers("t", 10);
    // 7 < ID is read as ID > 7: IDs 8, 9 and 10.
    EXPECT_EQ(Run("UPDATE t SET V = ID WHERE 7 < ID"), 3);
    EXPECT_EQ(Run("UPDATE t SET V = 1 WHERE NULL = Name"), Run("UPDATE t SET V = 1 WHERE Name = NULL"));
    // With 2 >= ID, NULL <> Name deletes IDs 1 and 2, both of which have a name.
    EXPECT_EQ(Run("DELETE FROM t WHERE NULL <> Name AND 2 >= ID"), 2);
    EXPECT_EQ(Rows("t").size(), 8u);
}

TEST_F(ChangeExecution, ExecutingAgainUsesTheNewParameters) {
    MakeNumbers("t", 3);
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    // Prepared once; each call below binds new values and executes the same statement again.
    statement.Prepare("UPDATE t SET Name = ? || 'x', V = ? + 1 WHERE ID = ?", consumed);
    auto run = [&](const std::string& name, std::int32_t v, std::int32_t id) {
        std::vector<std::uint8_t> text(name.begin(), name.end());
        // The text is passed with its terminating zero.
        text.push_back(0);
        std::vector<std::uint8_t> number(4), key(4);
        std::memcpy(number.data(), &v, 4);
        std::memcpy(key.data(), &id, 4);
        Bind(statement, {{eftString, text}, {eftInteger, number}, {eftInteger, key}});
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        return statement.GetRowCount();
    };
    // Row 2 gets 'ab' || 'x' and 5 + 1; the second run must use its own values, not these.
    EXPECT_EQ(run("ab", 5, 2), 1);
    EXPECT_EQ(run("c", 7, 3), 1);
    EXPECT_EQ(Rows("t"), (Rows_{"1|0|n1", "2|6|abx", "3|8|cx"}));
}

// A parameter never bound reads as NULL wherever a value is read, as a
// NULL written in its place does: in every statement kind, in a WHERE (a
// sub-select's too), a SET, a VALUES list and as an operator's operand.
TEST_F(ChangeExecution, AParameterNeverBoundReadsAsNull) {
    // Row 2 has V NULL; in the expected tables, one and two stand for rows left as inserted.
    const std::string one = "1|1|a|1.5|m1", two = "2|-|b|1.5|m2";
    struct TCase {
        std::string Text;
        Rows_ Rows;  // the SELECT's result, else the table after the statement
    } const cases[] = {
        {"SELECT ID FROM t WHERE V = ?", {"2"}},
        {"SELECT ID FROM t WHERE V <> ?", {"1"}},
        {"SELECT ID FROM t WHERE ? IS NULL AND V IN (7, ?)", {"2"}},
        {"SELECT ID FROM t WHERE ? IS NOT NULL", {}},
        {"SELECT ID FROM t WHERE ID IN (SELECT ID FROM t WHERE V = ?)", {"2"}},
        {"INSERT INTO t VALUES (3, ?, ?, ?, ?)", {one, two, "3|-|-|-|-"}},
        {"INSERT INTO t (ID, V, F) VALUES (3, ? + 1, ? / 2)", {one, two, "3|-|-|-|-"}},
        {"INSERT INTO t SELECT ID + 10, V, Name, F, M FROM t WHERE V = ?", {one, two, "12|-|b|1.5|m2"}},
        {"UPDATE t SET V = ?, Name = ?, F = ?, M = ? WHERE ID = 1", {"1|-|-|-|-", two}},
        {"UPDATE t SET F = ? * 2 WHERE ID = 1", {"1|1|a|-|m1", two}},
        {"UPDATE t SET Name = 'z' WHERE V = ?", {one, "2|-|z|1.5|m2"}},
        {"DELETE FROM t WHERE V = ?", {one}},
        {"DELETE FROM t WHERE ? IS NULL AND ID = 1", {two}},
    };
    MakeTable("t", {MakeField(1, "ID", eftInteger), MakeField(2, "V", eftInteger), MakeField(3, "Name", eftString, 20),
                    MakeField(4, "F", eftFloat), MakeField(5, "M", eftBlob, 0, efsMemo)});
    // Each case starts from the same two rows.
    for (const TCase& c : cases) {
        Run("DELETE FROM t");
        Run("INSERT INTO t VALUES (1, 1, 'a', 1.5, 'm1')");
        Run("INSERT INTO t VALUES (2, NULL, 'b', 1.5, 'm2')");
        try {
            // A change statement is checked by the table it leaves, a SELECT by the IDs it
            // returns.
            if (c.Text.rfind("SELECT", 0) != 0) {
                Run(c.Text);
                EXPECT_EQ(Rows("t"), c.Rows) << c.Text;
                continue;
            }
            // Each plain SELECT is checked with live both false and true.
            for (const bool live : {false, true}) {
                if (live && c.Text.find("(SELECT") != std::string::npos) continue;  // never live
                TQueryStatement statement(directory_);
                TDataCursor* result = Execute(statement, c.Text, live);
                Rows_ ids;
                std::vector<std::uint8_t> record(static_cast<std::size_t>(result->RecordSize()));
                result->First();
                while (result->Next(record.data()) == 0) ids.push_back(RowText(*result, record.data()).substr(0, 1));
                EXPECT_EQ(ids, c.Rows) << c.Text << (live ? " live" : "");
            }
        } catch (const EVantrelEngineError& e) {
            // An engine error becomes a failure naming the case, so the remaining cases still run.
            ADD_FAILURE() << c.Text << ": " << e.GetError(0).Message;
        }
    }
}

TEST_F(ChangeExecution, ParametersIntoABytesColumn) {
    MakeTable("t", {MakeField(1, "A", eftInteger), MakeField(2, "B", eftBytes, 6)});
    const std::vector<std::uint8_t> one{1, 0, 0, 0};
    struct TCase {
        TParameter Value;
        const char* Row;
    } cases[] = {
        {{eftBytes, {0xAB, 0xCD}}, "1|abcd00000000"},                       // shorter: zero-padded
        {{eftBytes, {1, 2, 3, 4, 5, 6, 7, 8}}, "1|010203040506"},           // longer: cut
        {{eftString, {'h', 'i', 0}}, "1|686900000000"},                     // text bytes
    };
    for (const TCase& c : cases) {
        Run("DELETE FROM t");
        // Each case binds the integer 1 and the case's value to the row's two parameters.
        Run("INSERT INTO t VALUES (?, ?)", [&](TQueryStatement& s) { Bind(s, {{eftInteger, one}, c.Value}); });
        EXPECT_EQ(Rows("t"), (Rows_{c.Row}));
    }
    // The single byte 9 fills the first of B's six bytes, and the rest read as zero.
    Run("UPDATE t SET B = ?", [&](TQueryStatement& s) { Bind(s, {{eftBytes, {9}}}); });
    EXPECT_EQ(Rows("t"), (Rows_{"1|090000000000"}));

    // A BLOB longer than any stored value is refused, and nothing changes.
    const std::vector<std::uint8_t> big(4000, 0x5A);
    const int code = EngineErrorOf([&] {
        Run("UPDATE t SET B = ?", [&](TQueryStatement& s) { Bind(s, {{eftBlob, big}}); });
    });
    EXPECT_EQ(code, err::SqlError);
    EXPECT_EQ(Rows("t"), (Rows_{"1|090000000000"}));
}

TEST_F(ChangeExecution, BlobValuesAreWrittenWhole) {
    MakeTable("t", {MakeField(1, "A", eftInteger), MakeField(2, "M", eftBlob, 0, efsMemo)});
    const std::string text(3000, 'x');
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The 3000-byte memo is bound as a BLOB parameter and must read back whole.
    Run("INSERT INTO t VALUES (1, ?)", [&](TQueryStatement& s) { Bind(s, {{eftBlob, bytes}}); });
    Run("INSERT INTO t VALUES (2, 'short')");
    EXPECT_EQ(Rows("t"), (Rows_{"1|" + text, "2|short"}));
    // A shorter value leaves nothing of the longer one.
    EXPECT_EQ(Run("UPDATE t SET M = 'abc' WHERE A = 1"), 1);
    // The SELECT copies the memos as they stand after the UPDATE: row 1's 'abc' and row 2's
    // 'short'.
    EXPECT_EQ(Run("INSERT INTO t SELECT A + 10, M FROM t"), 2);
    EXPECT_EQ(Run("UPDATE t SET M = NULL WHERE A = 2"), 1);
    EXPECT_EQ(Rows("t"), (Rows_{"1|abc", "2|-", "11|abc", "12|short"}));
}

struct TProgressLog {
    std::vector<std::int32_t> Percents;
    std::int32_t StopAt = 0;
    // Records each percent and sets abort when the reported row equals StopAt.
    static void Routine(void* context, std::int32_t row, std::int32_t percent, bool& abort) {
        auto& log = *static_cast<TProgressLog*>(context);
        log.Percents.push_back(percent);
        if (row == log.StopAt) abort = true;
    }
};

TEST_F(ChangeExecution, ProgressReportsRowsAndAnAbortCommitsWhatIsDone) {
    MakeNumbers("t", 8);
    TProgressLog log;
    {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare("UPDATE t SET V = ID WHERE ID > 4", consumed);
        statement.SetProgressCallback(&log, &TProgressLog::Routine);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        // All eight rows are reported, but only rows 5 to 8 meet ID > 4.
        EXPECT_EQ(statement.GetRowCount(), 4);
    }
    // Every row is reported, also those the WHERE leaves alone.
    EXPECT_EQ(log.Percents, (std::vector<std::int32_t>{12, 25, 37, 50, 62, 75, 87, 100}));

    // Clears the log and asks for an abort at the third reported row.
    log = {{}, 3};
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("DELETE FROM t", consumed);
    statement.SetProgressCallback(&log, &TProgressLog::Routine);
    TDataCursor* cursor = nullptr;
    // Execute returns without an error after the abort.
    statement.Execute(cursor);
    EXPECT_EQ(statement.GetRowCount(), 3);
    // A last report of 100 follows the three rows' percents; the three deleted rows stay deleted
    // and five remain.
    EXPECT_EQ(log.Percents, (std::vector<std::int32_t>{12, 25, 37, 100}));
    EXPECT_EQ(Rows("t").size(), 5u);
}

}  // namespace
}  // namespace vantrel
