/*
 * Runs CREATE TABLE, CREATE and DROP INDEX, ALTER TABLE and DROP TABLE through the StatementTest
 * fixture and checks their effect on a table's structure, its rows and the files in the database
 * directory. Structure renders each column and then each index with its column numbers, so a
 * rename, a move or a renumbered key shows in one string. Refusal snapshots files, structure and
 * rows before a statement that must fail and compares all three afterwards, so a refused
 * definition is shown to leave nothing behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/tests/statement_fixture.h"

namespace vantrel {
namespace {

using Rows_ = std::vector<std::string>;

class DefinitionExecution : public StatementTest {
protected:
    // A, B, Name with a primary index on A and a secondary one on Name.
    void MakeBooks() {
        // Row 2's Name is NULL and rows 1 and 2 share B = 7; the index and ALTER refusals below
        // rest on both.
        Run("CREATE TABLE books (A INTEGER, B INTEGER, Name CHAR(10), PRIMARY KEY (A))");
        Run("CREATE INDEX byname ON books (Name)");
        Run("INSERT INTO books VALUES (1, 7, 'alpha')");
        Run("INSERT INTO books VALUES (2, 7, NULL)");
        Run("INSERT INTO books VALUES (3, 8, 'gamma')");
    }

    // A statement that must be refused leaves the table and the directory as
    // they were; gives the refusal.
    std::string Refusal(const std::string& table, const std::string& text) {
        const std::vector<std::string> files = Files(dir_.Dir());
        const std::string structure = Structure(table);
        const Rows_ rows = Rows(table);
        // ErrorOf gives the error text, empty when the statement succeeds, so a success fails the
        // first check.
        const std::string error = ErrorOf(text);
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(Files(dir_.Dir()), files) << text;
        EXPECT_EQ(Structure(table), structure) << text;
        EXPECT_EQ(Rows(table), rows) << text;
        return error;
    }
};

TEST_F(DefinitionExecution, CreateTableWithAndWithoutPrimaryIndex) {
    // A definition statement reports 0 rows.
    EXPECT_EQ(Run("CREATE TABLE t (a INTEGER)"), 0);
    EXPECT_EQ(Structure("t"), "a:6/0 ");
    Run("CREATE TABLE u (a INTEGER DESCRIPTION 'x', b CHAR(10) NOT NULL DEFAULT 'n', c BYTES(4), PRIMARY KEY (b, a), "
        "DESCRIPTION 'table')");
    // PRIMARY KEY (b, a) lists b's number before a's: the key keeps the order written, not field
    // order.
    EXPECT_EQ(Structure("u"), "a:6/0 b:1/10! c:9/4 [primary 2 1]");
    // b is NOT NULL with DEFAULT 'n', so an insert naming only a fills b with 'n' and leaves c
    // NULL.
    Run("INSERT INTO u (a) VALUES (5)");
    EXPECT_EQ(Rows("u"), (Rows_{"5|n|-"}));

    const std::vector<std::string> files = Files(dir_.Dir());
    // Creating an existing table and naming a missing key column both fail; neither changes the
    // files, and t keeps its one column.
    EXPECT_EQ(ErrorOf("CREATE TABLE t (b INTEGER)").substr(0, 5), "13060");
    EXPECT_EQ(ErrorOf("CREATE TABLE v (a INTEGER, PRIMARY KEY (zz))"), "11949: SQL error - Column zz not found");
    EXPECT_EQ(Files(dir_.Dir()), files);
    EXPECT_EQ(Structure("t"), "a:6/0 ");
}

TEST_F(DefinitionExecution, CreateAndDropIndex) {
    MakeBooks();
    EXPECT_EQ(Structure("books"), "A:6/0 B:6/0 Name:1/10 [primary 1][byname 3]");
    EXPECT_EQ(Refusal("books", "CREATE INDEX i ON books (zz)"), "11949: SQL error - Column zz not found");
    // B holds 7 twice, so a unique index on it cannot be built.
    EXPECT_EQ(Refusal("books", "CREATE UNIQUE INDEX i ON books (B)").substr(0, 4), "9729");
    // The name byname is already taken by an index of books.
    EXPECT_EQ(Refusal("books", "CREATE INDEX byname ON books (B)").substr(0, 5), "10027");
    EXPECT_EQ(Refusal("books", "DROP INDEX books.nothere").substr(0, 5), "10022");

    // A key has room for 16 columns.
    std::string columns;
    std::string key;
    // Seventeen SMALLINT columns, all named in one key: one more than a key holds.
    for (int i = 1; i <= 17; ++i) {
        columns += (i > 1 ? ", c" : "c") + std::to_string(i) + " SMALLINT";
        key += (i > 1 ? ", c" : "c") + std::to_string(i);
    }
    Run("CREATE TABLE wide (" + columns + ")");
    EXPECT_EQ(Refusal("wide", "CREATE INDEX i ON wide (" + key + ")").substr(0, 5), "10026");
    EXPECT_EQ(Refusal("wide", "ALTER TABLE wide ADD PRIMARY KEY (" + key + ")").substr(0, 5), "10026");

    EXPECT_EQ(Run("DROP INDEX books.byname"), 0);
    // Dropping the index named primary leaves the rows readable and open to inserts.
    EXPECT_EQ(Run("DROP INDEX books.primary"), 0);
    EXPECT_EQ(Structure("books"), "A:6/0 B:6/0 Name:1/10 ");
    // A second drop of the primary index reports no error.
    EXPECT_EQ(ErrorOf("DROP INDEX books.primary"), "");
    EXPECT_EQ(Rows("books").size(), 3u);
    Run("INSERT INTO books VALUES (4, 9, 'delta')");
    EXPECT_EQ(Rows("books").size(), 4u);
}

TEST_F(DefinitionExecution, IndexColumnsAndNewColumnNumbers) {
    MakeTable("t", {MakeField(1, "A", eftInteger), MakeField(2, "B", eftInteger), MakeField(3, "C", eftString, 10)});
    Run("INSERT INTO t VALUES (1, 1, 'b')");
    Run("INSERT INTO t VALUES (2, 2, 'a')");
    Run("CREATE INDEX byc ON t (C)");
    TDataCursor cursor(directory_);
    cursor.SetTableName("t");
    cursor.Open();
    // Reading through byc orders by C, so 'a' (row 2) comes before 'b'.
    cursor.SwitchToIndex("byc");
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    Rows_ rows;
    cursor.First();
    while (cursor.Next(record.data()) == 0) rows.push_back(RowText(cursor, record.data()));
    cursor.Close(false);
    EXPECT_EQ(rows, (Rows_{"2|2|a", "1|1|b"}));

    // Fields 1 and 3 remain: the new column takes number 4, not C's.
    EXPECT_EQ(Run("ALTER TABLE t DROP B, ADD x INTEGER NOBACKUP"), 0);
    // byc now names column 2, where C sits once B is dropped.
    EXPECT_EQ(Structure("t"), "A:6/0 C:1/10 x:6/0 [byc 2]");
    EXPECT_EQ(Rows("t"), (Rows_{"1|b|-", "2|a|-"}));
}

TEST_F(DefinitionExecution, AlterTableColumns) {
    MakeBooks();
    struct TCase {
        const char* Text;
        const char* Error;
    } refusals[] = {
        {"ALTER TABLE books ADD x INTEGER AT 4", "11949: SQL error - AT column position must be between 1 and 3"},
        {"ALTER TABLE books DROP zz", "11949: SQL error - Column zz not found"},
        {"ALTER TABLE books REDEFINE zz INTEGER", "11949: SQL error - Column zz not found"},
        {"ALTER TABLE books ADD PRIMARY KEY (B)",
         "11949: SQL error - Cannot REDEFINE the primary key using the ADD keyword"},
        {"ALTER TABLE books REDEFINE PRIMARY KEY (zz)", "11949: SQL error - Column zz not found"},
        // A key column cannot go from under its index.
        {"ALTER TABLE books DROP A", "11949: SQL error - Column A not found"},
        {"ALTER TABLE books DROP Name", "11949: SQL error - Column Name not found"},
    };
    for (const TCase& c : refusals) EXPECT_EQ(Refusal("books", c.Text), c.Error) << c.Text;

    // B is renamed Total in place; Note is added at position 1, so each later column, and each
    // index column number, moves up by one.
    EXPECT_EQ(Run("ALTER TABLE books REDEFINE B Total, ADD Note CHAR(5) AT 1"), 0);
    EXPECT_EQ(Structure("books"), "Note:1/5 A:6/0 Total:6/0 Name:1/10 [primary 2][byname 4]");
    EXPECT_EQ(Rows("books"), (Rows_{"-|1|7|alpha", "-|2|7|-", "-|3|8|gamma"}));
    // With the primary key dropped first in the same statement, A may go; Note, moved to position
    // 3, ends last.
    EXPECT_EQ(Run("ALTER TABLE books DROP PRIMARY KEY, DROP A, REDEFINE Note AT 3"), 0);
    EXPECT_EQ(Structure("books"), "Total:6/0 Name:1/10 Note:1/5 [byname 2]");
    EXPECT_EQ(Rows("books"), (Rows_{"7|alpha|-", "7|-|-", "8|gamma|-"}));
}

TEST_F(DefinitionExecution, AlterTableLosesNoRecordInSilence) {
    // Records 1 and 2 share B = 7, so a primary key on B would lose record 2.
    MakeBooks();
    // Index-only change: B repeats in the second record.
    EXPECT_EQ(Refusal("books", "ALTER TABLE books REDEFINE PRIMARY KEY (B)"),
              "11949: SQL error - ALTER TABLE would lose record 2 (duplicate key in index Primary); the table is "
              "unchanged");
    // Rebuild: the same, and a new rule the second record breaks.
    EXPECT_EQ(Refusal("books", "ALTER TABLE books ADD x INTEGER, REDEFINE PRIMARY KEY (B)").substr(0, 50),
              "11949: SQL error - ALTER TABLE would lose record 2");
    // Record 2's Name is NULL, so NOT NULL would drop it.
    EXPECT_EQ(Refusal("books", "ALTER TABLE books REDEFINE Name NOT NULL").substr(0, 50),
              "11949: SQL error - ALTER TABLE would lose record 2");
    // MIN '8' rules out record 1, whose B is 7.
    EXPECT_EQ(Refusal("books", "ALTER TABLE books REDEFINE B MIN '8'").substr(0, 50),
              "11949: SQL error - ALTER TABLE would lose record 1");

    // Values a type change cuts are allowed and counted.
    EXPECT_EQ(Run("ALTER TABLE books REDEFINE Name CHAR(3) NOBACKUP"), 2);
    EXPECT_EQ(Rows("books"), (Rows_{"1|7|alp", "2|7|-", "3|8|gam"}));
    // Every B is at least 7, so the rule loses nothing and counts no changed value.
    EXPECT_EQ(Run("ALTER TABLE books REDEFINE B MIN '7' NOBACKUP"), 0);
}

TEST_F(DefinitionExecution, LastAutoIncBelowTheTablesIdsIsRefused) {
    Run("CREATE TABLE t (k AUTOINC, a INTEGER)");
    // Five inserts give the AUTOINC column 1 to 5, so a last value of 3 is below the highest.
    for (int i = 0; i < 5; ++i) Run("INSERT INTO t (a) VALUES (1)");
    EXPECT_EQ(Refusal("t", "ALTER TABLE t LAST AUTOINC 3"),
              "11949: SQL error - LAST AUTOINC specified (3) is invalid, it must be at least 5");
    // With the last value set to 10, the next insert takes 11.
    EXPECT_EQ(Run("ALTER TABLE t LAST AUTOINC 10 NOBACKUP"), 0);
    Run("INSERT INTO t (a) VALUES (2)");
    EXPECT_EQ(Rows("t").back(), "11|2");
}

TEST_F(DefinitionExecution, AlterKeepsWhatItDoesNotName) {
    Run("CREATE TABLE e (a INTEGER, b CHAR(8), BLOB BLOCK SIZE 1024 LANGUAGE 'German (Standard)' ENCRYPTED WITH 'pw' "
        "USER MAJOR VERSION 3 USER MINOR VERSION 4)");
    // The table is encrypted with 'pw'; the session is given that password before rows are written
    // and properties read.
    session_->AddPassword("pw");
    Run("INSERT INTO e VALUES (1, 'eins')");
    // Collects language, sort, BLOB block size, user version, password and description in one
    // string, so each ALTER is checked against everything it should leave alone.
    auto properties = [this] {
        TDataCursor cursor(directory_);
        cursor.SetTableName("e");
        std::string description;
        std::string password;
        cursor.GetDescription(description);
        const bool encrypted = cursor.IsEncrypted();
        if (encrypted) cursor.GetTablePassword(password);
        return std::to_string(cursor.GetLanguageID()) + " " + std::to_string(cursor.GetSortID()) + " " +
               std::to_string(cursor.GetBlobBlockSize()) + " " + std::to_string(cursor.GetUserMajorVersion()) + "." +
               std::to_string(cursor.GetUserMinorVersion()) + " " + (encrypted ? password : "-") + " " + description;
    };
    const std::string before = properties();
    EXPECT_EQ(before, "1031 0 1024 3.4 pw ");
    // Changing only the description keeps every other property.
    EXPECT_EQ(Run("ALTER TABLE e DESCRIPTION 'new'"), 0);
    EXPECT_EQ(properties(), "1031 0 1024 3.4 pw new");
    // Adding a column keeps the properties, and the existing row gains a NULL c.
    EXPECT_EQ(Run("ALTER TABLE e ADD c INTEGER NOBACKUP"), 0);
    EXPECT_EQ(properties(), "1031 0 1024 3.4 pw new");
    EXPECT_EQ(Rows("e"), (Rows_{"1|eins|-"}));
    EXPECT_EQ(Run("ALTER TABLE e USER MAJOR VERSION 5 NOBACKUP"), 0);
    EXPECT_EQ(properties(), "1031 0 1024 5.4 pw new");
    // A sort given with the language changes the sort number as well.
    EXPECT_EQ(Run("ALTER TABLE e LANGUAGE 'German (Standard)' SORT 'German Phone Book Order' NOBACKUP"), 0);
    EXPECT_EQ(properties(), "1031 1 1024 5.4 pw new");
    // A language without a sort takes its own default order, not the old sort.
    EXPECT_EQ(Run("ALTER TABLE e LANGUAGE 'French (Standard)' NOBACKUP"), 0);
    EXPECT_EQ(properties(), "1036 0 1024 5.4 pw new");
    EXPECT_EQ(Rows("e"), (Rows_{"1|eins|-"}));
}

TEST_F(DefinitionExecution, DropTableInUseKeepsItsFiles) {
    MakeBooks();
    {
        TDataCursor holder(directory_);
        holder.SetTableName("books");
        holder.Open();
        // Taken with the table open: an opener keeps its journal file beside it.
        const std::vector<std::string> files = Files(dir_.Dir());
        // The drop fails while holder keeps the table open, and no file is removed.
        EXPECT_EQ(ErrorOf("DROP TABLE books").substr(0, 5), "11013");
        EXPECT_EQ(Files(dir_.Dir()), files);
        holder.Close(false);
    }
    EXPECT_EQ(Run("DROP TABLE books"), 0);
    // Once the table is closed, the drop removes its files and leaves none in the directory.
    EXPECT_TRUE(Files(dir_.Dir()).empty());
}

}  // namespace
}  // namespace vantrel
