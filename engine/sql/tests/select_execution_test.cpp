#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/query_statement.h"
#include "engine/sql/statement/statement_read_locks.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/locking/lock_regions.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/files/file_list.h"
#include "engine/support/tests/library_fixture.h"
#include "value_text.h"

namespace vantrel {
namespace {

struct TBook {
    std::int32_t Id;
    const char* Title;  // nullptr: NULL
    double Price;
};

const TBook kBooks[] = {{1, "Zorro", 2.5}, {2, "Asterix", 4.0}, {3, nullptr, 1.0}, {4, "Batman", 9.5}, {5, "asterix", 4.0}};

class SelectExecution : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        session_ = std::make_unique<TDataSession>();
        session_->SetPrivateDir(PrivateDir());
        directory_ = session_->OpenDirectory("db", dir_.Dir());
        MakeTable("books", {MakeField(1, "ID", eftInteger), MakeField(2, "Title", eftString, 20),
                            MakeField(3, "Price", eftFloat)});
        for (const TBook& book : kBooks) AddBook("books", book);
        MakeTable("wanted", {MakeField(1, "BookID", eftInteger), MakeField(2, "Who", eftString, 10)});
        AddRow("wanted", 2, "ann");
        AddRow("wanted", 4, "bob");
        AddRow("wanted", 9, "ann");
    }
    void TearDown() override {
        session_.reset();
        LibraryTest::TearDown();
    }

    std::string PrivateDir() const { return dir_.Dir() + "private/"; }

    void MakeTable(const std::string& name, std::vector<TFieldDescriptor> fields) {
        ::mkdir(PrivateDir().c_str(), 0700);
        TDataCursor cursor(directory_);
        cursor.SetTableName(name);
        cursor.SetExclusive(true);
        TIndexDescriptor primary{};
        TCreateTableParams params;
        params.UserMajorVersion = 1;
        params.BlobBlockSize = 512;
        params.FieldCount = static_cast<std::int32_t>(fields.size());
        params.Fields = fields.data();
        params.Indexes = &primary;
        params.AllowNoPrimaryIndex = true;
        cursor.CreateTable(params);
    }
    void Insert(const std::string& table, const std::function<void(TDataCursor&, std::uint8_t*)>& fill) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        cursor.InitRecord(record.data());
        fill(cursor, record.data());
        cursor.InsertRecord(record.data(), false);
        cursor.Close(false);
    }
    void AddBook(const std::string& table, const TBook& book) {
        Insert(table, [&](TDataCursor& c, std::uint8_t* r) {
            c.SetFieldValue(1, r, &book.Id, false);
            if (book.Title) c.SetFieldValue(2, r, book.Title, false);
            c.SetFieldValue(3, r, &book.Price, false);
        });
    }
    void AddRow(const std::string& table, std::int32_t id, const char* who) {
        Insert(table, [&](TDataCursor& c, std::uint8_t* r) {
            c.SetFieldValue(1, r, &id, false);
            c.SetFieldValue(2, r, who, false);
        });
    }

    // Rows of a result cursor as text, "|" between columns, "-" for NULL.
    // A live cursor counts the table's fields: `columns` gives the result's.
    static std::vector<std::string> Rows(TDataCursor& cursor, std::int32_t columns = 0) {
        std::vector<std::string> rows;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        cursor.First();
        while (cursor.Next(record.data()) == 0) {
            std::string row;
            for (std::int32_t i = 1; i <= (columns > 0 ? columns : cursor.GetFieldCount()); ++i) {
                TFieldDescriptor d{};
                cursor.GetFieldDesc(i, d);
                if (d.Hidden) continue;
                std::vector<char> value(300, 0);
                bool isNull = false;
                cursor.GetFieldValue(i, record.data(), value.data(), isNull);
                if (i > 1) row += "|";
                row += isNull ? std::string("-") : ValueText(d, value.data()).value_or("");
            }
            rows.push_back(row);
        }
        return rows;
    }

    static std::string Columns(TDataCursor& cursor, std::int32_t columns = 0) {
        std::string out;
        for (std::int32_t i = 1; i <= (columns > 0 ? columns : cursor.GetFieldCount()); ++i) {
            TFieldDescriptor d{};
            cursor.GetFieldDesc(i, d);
            if (i > 1) out += ",";
            out += d.Name.Get() + std::string(":") + std::to_string(d.FieldType);
            if (d.FieldType == eftString) out += "/" + std::to_string(d.Size);
        }
        return out;
    }

    std::vector<std::string> Select(const std::string& text, bool live = false, std::int32_t maxRows = -1) {
        TQueryStatement statement(directory_);
        statement.SetRequestLive(live);
        statement.SetMaxRowCount(maxRows);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        return Rows(*cursor, statement.MainQuery().ResultColumnCount());
    }

    std::unique_ptr<TDataSession> session_;
    TDataDirectory* directory_ = nullptr;
};

using Rows_ = std::vector<std::string>;

TEST_F(SelectExecution, ResultColumnNamesAndTypes) {
    struct TCase {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"SELECT * FROM books", "ID:6,Title:1/20,Price:7"},
        {"SELECT b.* FROM books b", "ID:6,Title:1/20,Price:7"},
        {"SELECT Title, Title FROM books", "Title_1:1/20,Title:1/20"},
        {"SELECT Title, Title, Title FROM books", "Title_1:1/20,Title_2:1/20,Title:1/20"},
        {"SELECT Title AS T, Price * 2, UPPER(Title) FROM books", "T:1/20,Expression:7,Expression_1:1/20"},
        {"SELECT Title || 'xy' AS Both FROM books", "Both:1/22"},
        {"SELECT ID AS abcdefghijklmnopqrstuvwxyz0123456789 FROM books", "ghijklmnopqrstuvwxyz0123456789:6"},
    };
    for (const TCase& c : cases) {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(c.Text, consumed);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        EXPECT_EQ(Columns(*cursor), c.Expected) << c.Text;
    }
}

TEST_F(SelectExecution, LiveOrCanned) {
    struct TCase {
        const char* Text;
        bool RequestLive;
        bool Live;
    } cases[] = {
        {"SELECT * FROM books", true, true},
        {"SELECT * FROM books", false, false},
        {"SELECT ID FROM books WHERE Price > 2", true, true},
        {"SELECT DISTINCT Price FROM books", true, false},
        {"SELECT * FROM books ORDER BY Title", true, false},  // no index serves it
        {"SELECT * INTO r FROM books", true, false},
        {"SELECT * FROM books WHERE ID IN (SELECT BookID FROM wanted)", true, false},
    };
    for (const TCase& c : cases) {
        TQueryStatement statement(directory_);
        statement.SetRequestLive(c.RequestLive);
        std::int32_t consumed = 0;
        statement.Prepare(c.Text, consumed);
        EXPECT_EQ(statement.MainQuery().Plan().LiveResult, c.Live) << c.Text;
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        EXPECT_EQ(cursor == statement.MainQuery().Plan().SourceTables.front()->Cursor.get(), c.Live) << c.Text;
    }
}

TEST_F(SelectExecution, WhereAndOrderByGiveTheRowsComputed) {
    // Expected rows worked out from kBooks.
    EXPECT_EQ(Select("SELECT ID, Title FROM books WHERE Price >= 4 ORDER BY ID DESC"),
              (Rows_{"5|asterix", "4|Batman", "2|Asterix"}));
    EXPECT_EQ(Select("SELECT ID, Price FROM books WHERE 4 > Price ORDER BY Price"), (Rows_{"3|1", "1|2.5"}));
    EXPECT_EQ(Select("SELECT Title FROM books WHERE Title IS NOT NULL ORDER BY Title"),
              (Rows_{"Asterix", "Batman", "Zorro", "asterix"}));
    EXPECT_EQ(Select("SELECT Title FROM books WHERE Title IS NOT NULL ORDER BY Title NOCASE"),
              (Rows_{"Asterix", "asterix", "Batman", "Zorro"}));
    EXPECT_EQ(Select("SELECT DISTINCT Price FROM books ORDER BY 1"), (Rows_{"1", "2.5", "4", "9.5"}));
    EXPECT_EQ(Select("SELECT ID, Price * 2 AS Twice FROM books WHERE ID < 3 ORDER BY Twice"),
              (Rows_{"1|5", "2|8"}));
    EXPECT_EQ(Select("SELECT ID FROM books WHERE Price > 2", true), (Rows_{"1", "2", "4", "5"}));
    EXPECT_EQ(Select("SELECT ID FROM books", false, 2).size(), 2u);
    EXPECT_TRUE(Select("SELECT ID FROM books", false, 0).empty());
}

// A cross join repeats every book three times: DISTINCT keeps each value
// once, in the sort's order, case variants apart and NULL first.
TEST_F(SelectExecution, DistinctOverRepeatedRows) {
    const struct {
        const char* Text;
        Rows_ Expected;
    } cases[] = {
        {"SELECT DISTINCT b.Title FROM books b, wanted w", {"-", "Asterix", "Batman", "Zorro", "asterix"}},
        {"SELECT DISTINCT b.Price, b.Title FROM books b, wanted w",
         {"1|-", "2.5|Zorro", "4|Asterix", "4|asterix", "9.5|Batman"}},
        {"SELECT DISTINCT w.Who FROM books b, wanted w WHERE b.Price > 2", {"ann", "bob"}},
        {"SELECT DISTINCT b.Title FROM books b, wanted w ORDER BY 1 DESC",
         {"asterix", "Zorro", "Batman", "Asterix", "-"}},
        {"SELECT DISTINCT UPPER(b.Title) AS T FROM books b, wanted w", {"-", "ASTERIX", "BATMAN", "ZORRO"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Select(c.Text), c.Expected) << c.Text;
}

// Groups keep what the grouping sort makes of them: a plain column the last
// non-NULL value of its group, a count over NULLs 0, and ORDER BY ties in
// the order the groups' first rows came (prices 2.5, 1 and 9.5 once each).
TEST_F(SelectExecution, GroupedValuesAndTieOrder) {
    const struct {
        const char* Text;
        Rows_ Expected;
    } cases[] = {
        {"SELECT Price, Title, COUNT(Title) FROM books GROUP BY Price",
         {"1|-|0", "2.5|Zorro|1", "4|asterix|2", "9.5|Batman|1"}},
        {"SELECT Price, COUNT(*) AS N FROM books GROUP BY Price ORDER BY N DESC",
         {"4|2", "2.5|1", "1|1", "9.5|1"}},
        {"SELECT w.Who, COUNT(*) AS N, SUM(b.Price) FROM books b, wanted w GROUP BY w.Who ORDER BY N",
         {"bob|5|21", "ann|10|42"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Select(c.Text), c.Expected) << c.Text;
}

TEST_F(SelectExecution, InAndNotInSubSelect) {
    EXPECT_EQ(Select("SELECT ID FROM books WHERE ID IN (SELECT BookID FROM wanted) ORDER BY ID"), (Rows_{"2", "4"}));
    EXPECT_EQ(Select("SELECT ID FROM books WHERE ID NOT IN (SELECT BookID FROM wanted WHERE Who = 'ann') ORDER BY ID"),
              (Rows_{"1", "3", "4", "5"}));
    EXPECT_EQ(EngineErrorOf([&] { Select("SELECT ID FROM books WHERE ID IN (SELECT * FROM wanted)"); }), 11949);
}

// One integer parameter entry: presence byte, then the value.
struct TParams {
    std::vector<TFieldDescriptor> Descriptors;
    std::vector<std::uint8_t> Buffer;
    void AddInteger(std::int32_t value, bool present = true) {
        TFieldDescriptor d = MakeField(static_cast<std::uint16_t>(Descriptors.size() + 1), "p", eftInteger);
        d.PhysicalSize = 4;
        d.Offset = static_cast<std::uint16_t>(Buffer.size());
        Buffer.push_back(present ? 1 : 0);
        Buffer.resize(Buffer.size() + 4);
        std::memcpy(Buffer.data() + d.Offset + 1, &value, 4);
        Descriptors.push_back(d);
    }
    void AddBlob(const std::string& bytes) {
        TFieldDescriptor d = MakeField(static_cast<std::uint16_t>(Descriptors.size() + 1), "p", eftBlob, 0, efsMemo);
        d.Offset = static_cast<std::uint16_t>(Buffer.size());
        Buffer.push_back(1);
        const TBlobParameter blob{static_cast<std::int32_t>(bytes.size()), bytes.data()};
        Buffer.resize(Buffer.size() + sizeof blob);
        std::memcpy(Buffer.data() + d.Offset + 1, &blob, sizeof blob);
        Descriptors.push_back(d);
    }
    void Bind(TQueryStatement& statement, std::int32_t count = -1) const {
        statement.SetParamValues(count < 0 ? static_cast<std::int32_t>(Descriptors.size()) : count, Descriptors.data(),
                                 Buffer.data(), Buffer.size());
    }
};

TEST_F(SelectExecution, ParametersBindInTextOrderAcrossSubSelects) {
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare(
        "SELECT ID FROM books WHERE ID > ? AND ID IN (SELECT BookID FROM wanted WHERE BookID < ?) AND Price < ? "
        "ORDER BY ID",
        consumed);
    ASSERT_EQ(statement.Parameters().size(), 3u);
    TParams params;
    params.AddInteger(1);   // ID >
    params.AddInteger(5);   // BookID <
    params.AddInteger(10);  // Price <
    params.Bind(statement);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (Rows_{"2", "4"}));

    // Executed again with a new first value only: the rest keep theirs.
    TParams first;
    first.AddInteger(2);
    first.Bind(statement);
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (Rows_{"4"}));
    EXPECT_EQ(statement.GetRowCount(), 1);

    TParams tooMany = params;
    tooMany.AddInteger(7);
    EXPECT_EQ(EngineErrorOf([&] { tooMany.Bind(statement); }), 11949);
    // An entry outside the buffer given is refused, not read.
    TParams outside = params;
    outside.Descriptors[2].Offset = static_cast<std::uint16_t>(outside.Buffer.size() - 2);
    EXPECT_EQ(EngineErrorOf([&] { outside.Bind(statement); }), 11949);
}

TEST_F(SelectExecution, BlobParameterOfHundredThousandBytes) {
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT ID FROM books WHERE ? IS NOT NULL AND ID = 1", consumed);
    const std::string big(100000, 'q');
    TParams params;
    params.AddBlob(big);
    params.Bind(statement);
    const TExpToken& marker = *statement.Parameters()[0];
    ASSERT_EQ(marker.DataSize, 100000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(marker.Value), 100000), big);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (Rows_{"1"}));
}

TEST_F(SelectExecution, IntoAndMemoryPlacement) {
    Select("SELECT ID, Title INTO kept FROM books WHERE ID < 3");
    {
        TDataDirectory* priv = session_->OpenDirectory(PrivateDir(), PrivateDir());
        TDataCursor kept(priv);
        kept.SetTableName("kept");
        kept.Open();
        EXPECT_EQ(Rows(kept), (Rows_{"1|Zorro", "2|Asterix"}));
        kept.Close(false);
        session_->CloseDirectory(priv);
    }
    Select("SELECT ID INTO MEMORY mem FROM books WHERE ID = 4");
    TDataDirectory* memory = session_->OpenDirectory(kMemoryDatabaseName, {});
    EXPECT_TRUE(memory->TableExists("mem", true));
    session_->CloseDirectory(memory);
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// Every file of the in-memory store.
std::vector<std::string> MemoryFiles() {
    std::vector<std::string> names;
    ListFiles(names, "*", true);
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary result whose rows are known to be few lives in the in-memory
// store; one with BLOB columns, or of a join, has its files in the private
// directory (a BLOB file only for BLOB columns). Nothing of either is left
// once the statement goes; executed again, the result is emptied and filled
// anew.
TEST_F(SelectExecution, TemporaryResultFilesGoWithTheStatement) {
    MakeTable("notes", {MakeField(1, "ID", eftInteger), MakeField(2, "Memo", eftBlob, 0, efsMemo)});
    Insert("notes", [](TDataCursor& c, std::uint8_t* r) {
        const std::int32_t id = 7;
        c.SetFieldValue(1, r, &id, false);
    });
    struct TCase {
        const char* Text;
        Rows_ Expected;
        std::vector<std::string> Extensions;  // in the private directory while the statement lives
        std::vector<std::string> InMemory;    // extensions of in-memory files meanwhile
    };
    const TCase cases[] = {
        {"SELECT ID FROM books WHERE Price > 3 ORDER BY ID", {"2", "4", "5"}, {}, {".DAT", ".IDX"}},
        {"SELECT COUNT(*) FROM books", {"5"}, {}, {".DAT", ".IDX"}},
        {"SELECT * FROM notes", {"7|-"}, {".BLB", ".DAT", ".IDX"}, {}},
        {"SELECT b.ID FROM books b, wanted w WHERE b.ID = w.BookID ORDER BY b.ID", {"2", "4"}, {".DAT", ".IDX"}, {}},
    };
    for (const TCase& k : cases) {
        {
            TQueryStatement statement(directory_);
            std::int32_t consumed = 0;
            statement.Prepare(k.Text, consumed);
            for (int run = 1; run <= 2; ++run) {
                TDataCursor* cursor = nullptr;
                statement.Execute(cursor);
                ASSERT_NE(cursor, nullptr);
                EXPECT_EQ(Rows(*cursor), k.Expected) << k.Text << ", run " << run;
            }
            auto extensions = [](const std::vector<std::string>& names) {
                std::vector<std::string> out;
                for (const std::string& name : names) out.push_back(name.substr(name.rfind('.')));
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_EQ(extensions(FilesIn(PrivateDir())), k.Extensions) << k.Text;
            EXPECT_EQ(extensions(MemoryFiles()), k.InMemory) << k.Text;
        }
        EXPECT_EQ(FilesIn(PrivateDir()), std::vector<std::string>{}) << k.Text;
        EXPECT_EQ(MemoryFiles(), std::vector<std::string>{}) << k.Text;
    }
}

// Two statements alive at once keep results of their own; one going leaves
// the other's as it was, and it can run again.
TEST_F(SelectExecution, TwoStatementsAliveAtOnce) {
    auto first = std::make_unique<TQueryStatement>(directory_);
    TQueryStatement second(directory_);
    std::int32_t consumed = 0;
    first->Prepare("SELECT Title FROM books WHERE ID < 3 ORDER BY Title", consumed);
    second.Prepare("SELECT ID FROM books WHERE Price = 4 ORDER BY ID", consumed);
    TDataCursor* a = nullptr;
    TDataCursor* b = nullptr;
    first->Execute(a);
    second.Execute(b);
    EXPECT_NE(a->TableName(), b->TableName());
    EXPECT_EQ(Rows(*a), (Rows_{"Asterix", "Zorro"}));
    EXPECT_EQ(Rows(*b), (Rows_{"2", "5"}));
    first.reset();
    EXPECT_EQ(Rows(*b), (Rows_{"2", "5"}));
    second.Execute(b);
    EXPECT_EQ(Rows(*b), (Rows_{"2", "5"}));
}

// A statement run again sees what another session changed in between; its
// run holds no read lock afterwards, so that session's change goes through
// at the first try.
TEST_F(SelectExecution, RunAgainAfterAnotherSessionsChange) {
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT ID FROM books WHERE Price > 3 ORDER BY ID", consumed);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (Rows_{"2", "4", "5"}));
    const TFileLockRetry saved = FileLockRetry();
    FileLockRetry() = TFileLockRetry{1, 0};
    TDataSession other;
    other.SetPrivateDir(PrivateDir());
    TDataDirectory* directory = other.OpenDirectory("db", dir_.Dir());
    {
        TDataCursor writer(directory);
        writer.SetTableName("books");
        writer.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(writer.RecordSize()));
        writer.InitRecord(record.data());
        const std::int32_t id = 6;
        const double price = 7.0;
        writer.SetFieldValue(1, record.data(), &id, false);
        writer.SetFieldValue(3, record.data(), &price, false);
        EXPECT_NO_THROW(writer.InsertRecord(record.data(), false));
        writer.Close(false);
    }
    FileLockRetry() = saved;
    other.CloseDirectory(directory);
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (Rows_{"2", "4", "5", "6"}));
}

// The read locks a SELECT takes once are given back as soon as a writer of
// another session is seen waiting (holding the table semaphore), and are
// kept while none is.
TEST_F(SelectExecution, ReadLocksGoWhenAWriterWaits) {
    TDataCursor reader(directory_);
    reader.SetTableName("books");
    reader.Open();
    TDataSession other;
    other.SetPrivateDir(PrivateDir());
    TDataDirectory* directory = other.OpenDirectory("db", dir_.Dir());
    TDataCursor holder(directory);
    holder.SetTableName("books");
    holder.Open();
    for (const bool writerWaits : {false, true}) {
        if (writerWaits) directory->StartTransaction();
        TStatementReadLocks locks;
        locks.Take({&reader});
        EXPECT_TRUE(reader.Table()->LongReadLocksHeld());
        for (int row = 0; row < 100; ++row) locks.LetWaitingWriterIn();
        EXPECT_EQ(locks.Held(), !writerWaits) << writerWaits;
        EXPECT_EQ(reader.Table()->LongReadLocksHeld(), !writerWaits) << writerWaits;
    }
    EXPECT_FALSE(reader.Table()->LongReadLocksHeld());
    directory->Rollback();
    holder.Close(false);
    other.CloseDirectory(directory);
    reader.Close(false);
}

// A name taken in any case is not handed out again.
TEST_F(SelectExecution, TemporaryNameSkipsANameTakenInAnotherCase) {
    TDataDirectory* priv = session_->OpenDirectory(PrivateDir(), PrivateDir());
    const std::string next = priv->GetTempTableName(false);
    const std::string base = next.substr(0, next.size() - 4);
    FILE* f = std::fopen((PrivateDir() + base + ".idx").c_str(), "w");
    std::fclose(f);
    const std::string reserved = priv->ReserveTempTableName(false, false);
    EXPECT_NE(reserved, next);
    for (const char* ext : {".DAT", ".IDX"}) ::unlink((PrivateDir() + reserved.substr(0, reserved.size() - 4) + ext).c_str());
    session_->CloseDirectory(priv);
}

TEST_F(SelectExecution, PlantedLinkAtAResultNameIsNotFollowed) {
    // Every name the private directory would hand out next is a link to a
    // file of the user's that must stay as it is.
    const std::string victim = dir_.Dir() + "victim.txt";
    {
        FILE* f = std::fopen(victim.c_str(), "w");
        std::fputs("keep", f);
        std::fclose(f);
    }
    TDataDirectory* priv = session_->OpenDirectory(PrivateDir(), PrivateDir());
    const std::string next = priv->GetTempTableName(false);
    session_->CloseDirectory(priv);
    const std::string base = next.substr(0, next.size() - 4);
    for (const char* ext : {".DAT", ".IDX", ".BLB"})
        ASSERT_EQ(::symlink(victim.c_str(), (PrivateDir() + base + ext).c_str()), 0);
    EXPECT_EQ(Select("SELECT ID FROM books WHERE ID = 2"), (Rows_{"2"}));
    FILE* f = std::fopen(victim.c_str(), "r");
    char text[8] = {};
    ASSERT_TRUE(std::fgets(text, sizeof text, f));
    std::fclose(f);
    EXPECT_STREQ(text, "keep");
}

// A result kept in memory is copied where one in the private directory
// would be: a plain name into the private directory, a path where it says;
// the result itself stays as it was.
TEST_F(SelectExecution, SaveToTableCopiesAResultKeptInMemory) {
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT ID, Title FROM books WHERE ID < 3 ORDER BY Title", consumed);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    ASSERT_TRUE(statement.MainQuery().Plan().ResultInMemory);
    statement.SaveToTable(dir_.Dir() + "saved");
    statement.SaveToTable("plain");
    for (const std::string& path : {dir_.Dir() + "saved", PrivateDir() + "plain"}) {
        const std::size_t slash = path.rfind('/');
        TDataDirectory* at = session_->OpenDirectory(path.substr(0, slash + 1), path.substr(0, slash + 1));
        TDataCursor saved(at);
        saved.SetTableName(path.substr(slash + 1));
        saved.Open();
        EXPECT_EQ(Rows(saved), (Rows_{"2|Asterix", "1|Zorro"})) << path;
        saved.Close(false);
        session_->CloseDirectory(at);
    }
    EXPECT_EQ(Rows(*cursor), (Rows_{"2|Asterix", "1|Zorro"}));
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor), (Rows_{"2|Asterix", "1|Zorro"}));
}

TEST_F(SelectExecution, SaveToTableLeavesOutHiddenColumns) {
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT AVG(Price) FROM books", consumed);
    statement.SaveToTable(dir_.Dir() + "saved");
    TDataCursor saved(directory_);
    saved.SetTableName("saved");
    saved.Open();
    EXPECT_EQ(Columns(saved), "Average Of Price:7");
    saved.Close(false);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Expression columns and WHERE comparisons as the acceptance cases met them:
// long strings built by concatenation, constants left of a comparison, and
// expression columns of a live result.
class ExpressionColumns : public SelectExecution {
protected:
    void SetUp() override {
        SelectExecution::SetUp();
        // Sizes around the longest result string (250 characters): c + d
        // needs 250, c + e 251.
        MakeTable("w", {MakeField(1, "c", eftString, 200), MakeField(2, "d", eftString, 50),
                        MakeField(3, "e", eftString, 51), MakeField(4, "qty", eftInteger)});
        const std::string c(200, 'x');
        const std::string d(50, 'y');
        const std::int32_t qty = 7;
        Insert("w", [&](TDataCursor& cursor, std::uint8_t* r) {
            cursor.SetFieldValue(1, r, c.c_str(), false);
            cursor.SetFieldValue(2, r, d.c_str(), false);
            cursor.SetFieldValue(3, r, "z", false);
            cursor.SetFieldValue(4, r, &qty, false);
        });
        Insert("w", [&](TDataCursor& cursor, std::uint8_t* r) { cursor.SetFieldValue(1, r, "short", false); });
    }

    // The message of the engine error a prepare and execution raise, "" for none.
    std::string ErrorOf(const std::string& text, bool live = false) {
        try {
            Select(text, live);
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).Message;
        }
        return "";
    }
};

TEST_F(ExpressionColumns, ConcatenationsLongerThanAResultColumnAreRefused) {
    const std::string x200(200, 'x');
    const std::string y50(50, 'y');
    struct TCase {
        const char* Text;
        const char* Error;  // "" when the statement runs
        const char* Columns;
        Rows_ Expected;
    } cases[] = {
        {"SELECT c + c FROM w", "Column expression 'c + c' exceeds the maximum allowable field size", "", {}},
        {"SELECT 'a' + c FROM w", "", "Expression:1/201", {"a" + x200, "ashort"}},
        {"SELECT c + d FROM w", "", "Expression:1/250", {x200 + y50, "short"}},
        {"SELECT c + e FROM w", "Column expression 'c + e' exceeds the maximum allowable field size", "", {}},
        {"SELECT e + c FROM w", "Column expression 'e + c' exceeds the maximum allowable field size", "", {}},
        // A longer string inside the tree is fine when the result is short.
        {"SELECT SUBSTRING(c + c FROM 1 FOR 3) FROM w WHERE c + c <> 'q'", "", "Expression:1/3", {"xxx", "sho"}},
    };
    for (const TCase& c : cases) {
        for (const bool live : {false, true}) {
            const std::string error = ErrorOf(c.Text, live);
            if (*c.Error) {
                EXPECT_NE(error.find(c.Error), std::string::npos) << c.Text << (live ? " live: " : ": ") << error;
                continue;
            }
            EXPECT_EQ(error, "") << c.Text;
            TQueryStatement statement(directory_);
            statement.SetRequestLive(live);
            std::int32_t consumed = 0;
            statement.Prepare(c.Text, consumed);
            TDataCursor* cursor = nullptr;
            statement.Execute(cursor);
            EXPECT_EQ(Columns(*cursor, statement.MainQuery().ResultColumnCount()), c.Columns) << c.Text;
            EXPECT_EQ(Rows(*cursor, statement.MainQuery().ResultColumnCount()), c.Expected) << c.Text;
        }
    }
}

TEST_F(ExpressionColumns, ConstantLeftOfAComparisonGivesTheMirroredRows) {
    struct TCase {
        const char* Text;
        const char* Mirrored;
    } cases[] = {
        {"SELECT ID FROM books WHERE NULL = Title", "SELECT ID FROM books WHERE Title = NULL"},
        {"SELECT ID FROM books WHERE NULL <> Title", "SELECT ID FROM books WHERE Title <> NULL"},
        {"SELECT ID FROM books WHERE 5 < Price", "SELECT ID FROM books WHERE Price > 5"},
        {"SELECT ID FROM books WHERE 4 >= Price AND NULL <> Title", "SELECT ID FROM books WHERE Price <= 4 AND Title <> NULL"},
        {"SELECT c FROM w WHERE NULL = qty", "SELECT c FROM w WHERE qty = NULL"},
        {"SELECT c FROM w WHERE NULL = qty + 1", "SELECT c FROM w WHERE qty + 1 = NULL"},
        {"SELECT ID, Who FROM books, wanted WHERE ID = BookID AND NULL <> Who",
         "SELECT ID, Who FROM books, wanted WHERE ID = BookID AND Who <> NULL"},
    };
    for (const TCase& c : cases) {
        for (const bool live : {false, true}) {
            EXPECT_EQ(ErrorOf(c.Text, live), "") << c.Text;
            EXPECT_EQ(ErrorOf(c.Mirrored, live), "") << c.Mirrored;
            if (HasFailure()) continue;
            EXPECT_EQ(Select(c.Text, live), Select(c.Mirrored, live)) << c.Text << (live ? " live" : "");
        }
    }
    // Wrong columns and sub-selects still fail the prepare.
    for (const char* text : {"SELECT ID FROM books WHERE NULL = Nothing", "SELECT ID FROM books WHERE Nothing = NULL"}) {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        EXPECT_EQ(EngineErrorOf([&] { statement.Prepare(text, consumed); }, "Nothing"), 11949) << text;
    }
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    EXPECT_EQ(EngineErrorOf([&] { statement.Prepare("SELECT ID FROM books WHERE 2 = (SELECT * FROM wanted)", consumed); }),
              11949);
}

TEST_F(ExpressionColumns, LiveResultComputesItsExpressionColumns) {
    struct TCase {
        const char* Text;
        std::int32_t MaxRows;
        const char* Columns;
        Rows_ Expected;
    } cases[] = {
        {"SELECT ID, ID * 2 FROM books", -1, "ID:6,Expression:6", {"1|2", "2|4", "3|6", "4|8", "5|10"}},
        // Two expression columns and a WHERE; the row limit does not apply.
        {"SELECT Price * 2, UPPER(Title), ID FROM books WHERE Price > 2", 1, "Expression:7,Expression_1:1/20,ID:6",
         {"5|ZORRO|1", "8|ASTERIX|2", "19|BATMAN|4", "8|ASTERIX|5"}},
        {"SELECT Title + '!' AS T, ID FROM books WHERE ID < 4", 0, "T:1/21,ID:6", {"Zorro!|1", "Asterix!|2", "!|3"}},
    };
    for (const TCase& c : cases) {
        TQueryStatement statement(directory_);
        statement.SetRequestLive(true);
        statement.SetMaxRowCount(c.MaxRows);
        std::int32_t consumed = 0;
        statement.Prepare(c.Text, consumed);
        TDataQuery& query = statement.MainQuery();
        EXPECT_TRUE(query.Plan().LiveResult) << c.Text;
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        ASSERT_EQ(cursor, query.Plan().SourceTables.front()->Cursor.get()) << c.Text;
        EXPECT_EQ(Columns(*cursor, query.ResultColumnCount()), c.Columns) << c.Text;
        EXPECT_EQ(Rows(*cursor, query.ResultColumnCount()), c.Expected) << c.Text;
        EXPECT_EQ(statement.GetRowCount(), static_cast<std::int32_t>(c.Expected.size())) << c.Text;
        // Read backwards the columns are computed for each record too.
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
        cursor->Last();
        ASSERT_EQ(cursor->Prior(record.data()), 0);
        std::string last;
        for (std::int32_t i = 1; i <= query.ResultColumnCount(); ++i) {
            TFieldDescriptor d{};
            cursor->GetFieldDesc(i, d);
            std::vector<char> value(300, 0);
            bool isNull = false;
            cursor->GetFieldValue(i, record.data(), value.data(), isNull);
            last += (i > 1 ? "|" : "") + (isNull ? std::string("-") : ValueText(d, value.data()).value_or(""));
        }
        EXPECT_EQ(last, c.Expected.back()) << c.Text;
    }
}

TEST_F(ExpressionColumns, LiveExpressionColumnsFollowAWrittenValue) {
    TQueryStatement statement(directory_);
    statement.SetRequestLive(true);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT ID * 2, ID FROM books", consumed);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
    cursor->First();
    ASSERT_EQ(cursor->Next(record.data()), 0);
    const std::int32_t id = 21;
    cursor->SetFieldValue(2, record.data(), &id, false);
    std::int32_t twice = 0;
    bool isNull = true;
    cursor->GetFieldValue(1, record.data(), &twice, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(twice, 42);
    // The computed column itself is not written without force.
    const std::int32_t other = 5;
    cursor->SetFieldValue(1, record.data(), &other, false);
    cursor->GetFieldValue(1, record.data(), &twice, isNull);
    EXPECT_EQ(twice, 42);
}

TEST_F(ExpressionColumns, LiveResultWithSubSelectsStaysCanned) {
    TQueryStatement statement(directory_);
    statement.SetRequestLive(true);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT ID * 2 FROM books WHERE ID IN (SELECT BookID FROM wanted)", consumed);
    EXPECT_FALSE(statement.MainQuery().Plan().LiveResult);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    EXPECT_EQ(Rows(*cursor, 1), (Rows_{"4", "8"}));
}

class AggregateExecution : public SelectExecution {
protected:
    void SetUp() override {
        SelectExecution::SetUp();
        // Small: 16-bit signed, Units: 16-bit unsigned, Code: a string to count.
        MakeTable("sales", {MakeField(1, "Shop", eftString, 10), MakeField(2, "Small", eftSmallInt),
                            MakeField(3, "Units", eftWord), MakeField(4, "Code", eftString, 10)});
        struct TSale {
            const char* Shop;
            std::int16_t Small;  // -999: NULL
            std::uint16_t Units;
            const char* Code;
        } sales[] = {{"a", 30000, 60000, "x"}, {"a", 30000, 60000, nullptr}, {"b", -5, 1, "y"},
                     {"b", -999, 2, "z"},     {"c", -999, 3, nullptr}};
        for (const TSale& sale : sales) {
            Insert("sales", [&](TDataCursor& c, std::uint8_t* r) {
                c.SetFieldValue(1, r, sale.Shop, false);
                if (sale.Small != -999) c.SetFieldValue(2, r, &sale.Small, false);
                c.SetFieldValue(3, r, &sale.Units, false);
                if (sale.Code) c.SetFieldValue(4, r, sale.Code, false);
            });
        }
        MakeTable("empty", {MakeField(1, "X", eftInteger), MakeField(2, "S", eftString, 10)});
    }
};

TEST_F(AggregateExecution, OneRowAggregates) {
    struct TCase {
        const char* Text;
        Rows_ Expected;
    } cases[] = {
        {"SELECT COUNT(*), COUNT(Title), MIN(Price), MAX(Price) FROM books", {"5|4|1|9.5"}},
        {"SELECT SUM(Price), AVG(Price) FROM books WHERE ID > 2", {"14.5|4.83333"}},
        {"SELECT COUNT(*) FROM books WHERE Price = 4", {"2"}},
        // Counts are 4-byte integers that never carry a string argument's value.
        {"SELECT COUNT(Code), COUNT(*) FROM sales", {"3|5"}},
        // 16-bit sums do not wrap at 16 bits.
        {"SELECT SUM(Small), SUM(Units) FROM sales", {"59995|120006"}},
        {"SELECT MAX(Small - 40000) FROM sales", {"-10000"}},
        // Over no rows counts are 0, AVG is 0.0, the rest NULL.
        {"SELECT COUNT(*), COUNT(X), MAX(X), SUM(X), AVG(X) FROM empty", {"0|0|-|-|0"}},
        {"SELECT AVG(Small) FROM sales WHERE Small IS NULL", {"0"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Select(c.Text), c.Expected) << c.Text;
}

TEST_F(AggregateExecution, GroupByWithHaving) {
    struct TCase {
        const char* Text;
        std::int32_t MaxRows;
        Rows_ Expected;
    } cases[] = {
        {"SELECT Shop, COUNT(*), COUNT(Small), SUM(Small), AVG(Units) FROM sales GROUP BY Shop", -1,
         {"a|2|2|60000|60000", "b|2|1|-5|1.5", "c|1|0|-|3"}},
        {"SELECT Shop, MAX(Units) FROM sales GROUP BY Shop HAVING MAX(Units) > 2", -1, {"a|60000", "c|3"}},
        // HAVING reads the result column of its own aggregate, not the first over the column.
        {"SELECT Shop, MIN(Units), MAX(Units) FROM sales GROUP BY Shop HAVING MAX(Units) > 1", -1,
         {"a|60000|60000", "b|1|2", "c|3|3"}},
        {"SELECT Shop, AVG(Units) FROM sales GROUP BY Shop HAVING AVG(Units) > 2", -1, {"a|60000", "c|3"}},
        {"SELECT Shop, SUM(Small) FROM sales GROUP BY Shop HAVING SUM(Small) > 1000", -1, {"a|60000"}},
        {"SELECT Shop, COUNT(*), MIN(Units) FROM sales GROUP BY Shop HAVING MIN(Units) > 1 ORDER BY Shop DESC", -1,
         {"c|1|3", "a|2|60000"}},
        // The limit counts groups; the aggregates still see every row.
        {"SELECT Shop, COUNT(*) FROM sales GROUP BY Shop", 2, {"a|2", "b|2"}},
        {"SELECT Shop, COUNT(*) FROM sales GROUP BY Shop ORDER BY Shop DESC", 1, {"c|1"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Select(c.Text, false, c.MaxRows), c.Expected) << c.Text;
}

// A scan of one table reads its rows where the cursor keeps them, and takes
// a plain column argument of an aggregate straight from the row; with a
// second table of one row the same statement goes through the join
// enumeration, and an argument that needs converting through the evaluator.
// Both give the same rows over NULLs, empty and blank strings (stored as
// NULL), case differences, repeated rows, deleted records, an auto-increment
// column and expression columns.
class ScanPaths : public SelectExecution {
protected:
    void SetUp() override {
        SelectExecution::SetUp();
        MakeTable("items", {MakeField(1, "K", eftInteger, 0, efsAutoIncrement), MakeField(2, "Title", eftString, 12),
                            MakeField(3, "Price", eftFloat), MakeField(4, "Qty", eftSmallInt)});
        struct TItem {
            const char* Title;  // nullptr: NULL
            double Price;       // < 0: NULL
            std::int16_t Qty;   // -999: NULL
        } items[] = {{"Asterix", 4.0, 3}, {"asterix", 4.0, -2}, {nullptr, 1.5, -999}, {"", 2.0, 7},
                     {"  ", 2.0, 7},      {"Asterix", 4.0, 3},  {"Zorro", -1, 1},      {"gone", 3.0, 5},
                     {"Batman", 9.5, -999}, {"Zorro", 2.5, 1},  {"gone", 6.0, 4},     {"Asterix", 8.0, 2}};
        for (const TItem& item : items) {
            Insert("items", [&](TDataCursor& c, std::uint8_t* r) {
                if (item.Title) c.SetFieldValue(2, r, item.Title, false);
                if (item.Price >= 0) c.SetFieldValue(3, r, &item.Price, false);
                if (item.Qty != -999) c.SetFieldValue(4, r, &item.Qty, false);
            });
        }
        TDataCursor cursor(directory_);
        cursor.SetTableName("items");
        cursor.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        cursor.First();
        while (cursor.Next(record.data()) == 0) {
            char title[16] = {};
            bool isNull = false;
            cursor.GetFieldValue(2, record.data(), title, isNull);
            if (!isNull && std::strcmp(title, "gone") == 0) cursor.DeleteRecord(record.data(), false);
        }
        cursor.Close(false);
        MakeTable("one", {MakeField(1, "X", eftInteger)});
        Insert("one", [](TDataCursor& c, std::uint8_t* r) {
            const std::int32_t x = 1;
            c.SetFieldValue(1, r, &x, false);
        });
    }
};

TEST_F(ScanPaths, InPlaceScanGivesTheRowsOfTheGeneralOne) {
    // Each statement on its own, and as the general path runs it: joined to
    // the table of one row, its aggregate arguments made expressions.
    const struct {
        const char* Scan;
        const char* General;
    } cases[] = {
        {"SELECT DISTINCT i.Title FROM items i", "SELECT DISTINCT i.Title FROM items i, one o"},
        {"SELECT DISTINCT i.Price, i.Title FROM items i", "SELECT DISTINCT i.Price, i.Title FROM items i, one o"},
        {"SELECT DISTINCT UPPER(i.Title) AS U, i.Qty FROM items i",
         "SELECT DISTINCT UPPER(i.Title) AS U, i.Qty FROM items i, one o"},
        {"SELECT i.Title, COUNT(i.Title), COUNT(*), SUM(i.Price), AVG(i.Price), MIN(i.Price), MAX(i.Qty) "
         "FROM items i GROUP BY i.Title",
         "SELECT i.Title, COUNT(UPPER(i.Title)), COUNT(*), SUM(i.Price * 1), AVG(i.Price * 1), MIN(i.Price * 1), "
         "MAX(i.Qty * 1) FROM items i, one o GROUP BY i.Title"},
        {"SELECT i.Qty, COUNT(i.Price) AS N, AVG(i.Price / i.Qty * 100) FROM items i GROUP BY i.Qty ORDER BY N DESC",
         "SELECT i.Qty, COUNT(i.Price * 1) AS N, AVG(i.Price / i.Qty * 100) FROM items i, one o GROUP BY i.Qty "
         "ORDER BY N DESC"},
        {"SELECT COUNT(i.K), MAX(i.K), COUNT(i.Qty), SUM(i.Qty), AVG(i.Qty), MIN(i.Price), SUM(i.Price) FROM items i",
         "SELECT COUNT(i.K * 1), MAX(i.K * 1), COUNT(i.Qty * 1), SUM(i.Qty), AVG(i.Qty), MIN(i.Price * 1), "
         "SUM(i.Price * 1) FROM items i, one o"},
        {"SELECT i.K, i.Title, i.Price, i.Price * 2 AS D FROM items i WHERE i.Price > 2 ORDER BY i.Price",
         "SELECT i.K, i.Title, i.Price, i.Price * 2 AS D FROM items i, one o WHERE i.Price > 2 ORDER BY i.Price"},
    };
    for (const auto& c : cases) {
        const Rows_ rows = Select(c.Scan);
        EXPECT_FALSE(rows.empty()) << c.Scan;
        EXPECT_EQ(rows, Select(c.General)) << c.Scan;
    }
    // The deleted rows and the strings stored as NULL, seen from the scan.
    EXPECT_EQ(Select("SELECT DISTINCT Title FROM items"), (Rows_{"-", "Asterix", "Batman", "Zorro", "asterix"}));
    EXPECT_EQ(Select("SELECT COUNT(*), COUNT(Title), COUNT(Price), SUM(Qty) FROM items"), (Rows_{"10|7|9|22"}));
}

// A table of many rows is read in runs past the record cache, its rows used
// where the run holds them: the statements see the session's own changes
// (written, and kept in the cache by a transaction) and appends, and after
// a rollback the rows as they were.
TEST_F(ScanPaths, ALongScanSeesTheSessionsOwnChanges) {
    constexpr std::int32_t kRows = 6000;
    MakeTable("many", {MakeField(1, "N", eftInteger), MakeField(2, "G", eftString, 8)});
    TDataCursor cursor(directory_);
    cursor.SetTableName("many");
    cursor.SetPhysicalOrder(true);
    cursor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    std::int64_t sum = 0;
    for (std::int32_t n = 1; n <= kRows; ++n) {
        cursor.InitRecord(record.data());
        cursor.SetFieldValue(1, record.data(), &n, false);
        const std::string group = "g" + std::to_string(n % 7);
        cursor.SetFieldValue(2, record.data(), group.c_str(), false);
        cursor.InsertRecord(record.data(), false);
        sum += n;
    }
    cursor.Close(false);
    // Record n holds N = n until changed.
    const auto change = [&](std::int32_t n, const char* group) {
        TQueryStatement update(directory_);
        std::int32_t consumed = 0;
        update.Prepare("UPDATE many SET N = 0, G = '" + std::string(group) + "' WHERE N = " + std::to_string(n), consumed);
        TDataCursor* none = nullptr;
        update.Execute(none);
        EXPECT_EQ(update.GetRowCount(), 1) << n;
        sum -= n;
    };
    const auto expect = [&](const std::string& when, const Rows_& groups) {
        EXPECT_EQ(Select("SELECT SUM(N), COUNT(*) FROM many"), (Rows_{std::to_string(sum) + "|" + std::to_string(kRows)}))
            << when;
        EXPECT_EQ(Select("SELECT DISTINCT G FROM many"), groups) << when;
    };
    const Rows_ groups = {"g0", "g1", "g2", "g3", "g4", "g5", "g6"};
    expect("as filled", groups);
    change(4000, "written");
    Rows_ changed = groups;
    changed.push_back("written");
    expect("after a written change", changed);

    directory_->StartTransaction();
    change(2, "cached");
    change(5999, "cached");
    changed.insert(changed.begin(), "cached");
    expect("inside a transaction", changed);
    directory_->Rollback();
    sum += 2 + 5999;
    changed.erase(changed.begin());
    expect("after the rollback", changed);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

class JoinExecution : public SelectExecution {
protected:
    void SetUp() override {
        SelectExecution::SetUp();
        // shops: a small table for re-rooting; wanted (3 rows) joins books (5 rows).
        MakeTable("shops", {MakeField(1, "Who", eftString, 10), MakeField(2, "Town", eftString, 10)});
        Insert("shops", [&](TDataCursor& c, std::uint8_t* r) {
            c.SetFieldValue(1, r, "ann", false);
            c.SetFieldValue(2, r, "Oslo", false);
        });
    }
    std::vector<std::string> Sorted(const std::string& text) {
        std::vector<std::string> rows = Select(text);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(JoinExecution, JoinKindsGiveTheRowsComputed) {
    struct TCase {
        const char* Text;
        Rows_ Expected;  // sorted
    } cases[] = {
        {"SELECT b.ID, w.Who FROM books b, wanted w WHERE b.ID = w.BookID", {"2|ann", "4|bob"}},
        {"SELECT b.ID, w.Who FROM books b JOIN wanted w ON b.ID = w.BookID", {"2|ann", "4|bob"}},
        // Written the other way round, and with the constant first.
        {"SELECT b.ID, w.Who FROM books b JOIN wanted w ON w.BookID = b.ID WHERE 3 > b.ID", {"2|ann"}},
        {"SELECT b.ID, w.Who FROM books b LEFT JOIN wanted w ON b.ID = w.BookID",
         {"1|-", "2|ann", "3|-", "4|bob", "5|-"}},
        {"SELECT b.ID, w.Who FROM wanted w RIGHT JOIN books b ON b.ID = w.BookID",
         {"1|-", "2|ann", "3|-", "4|bob", "5|-"}},
        // An ON part on the joined side filters before the join.
        {"SELECT b.ID, w.Who FROM books b LEFT JOIN wanted w ON b.ID = w.BookID AND w.Who = 'bob'",
         {"1|-", "2|-", "3|-", "4|bob", "5|-"}},
        // An ON part on the preserved side never drops preserved rows.
        {"SELECT b.ID, w.Who FROM books b LEFT JOIN wanted w ON b.ID = w.BookID AND b.ID > 3",
         {"1|-", "2|-", "3|-", "4|bob", "5|-"}},
        {"SELECT b.ID FROM books b LEFT JOIN wanted w ON b.ID = w.BookID WHERE w.Who IS NULL", {"1", "3", "5"}},
        {"SELECT b.ID FROM books b LEFT JOIN wanted w ON b.ID = w.BookID WHERE w.Who = 'ann'", {"2"}},
        // A cross join, and an OR across tables checked per row.
        {"SELECT COUNT(*) FROM books, wanted", {"15"}},
        {"SELECT b.ID, w.BookID FROM books b, wanted w WHERE b.ID = w.BookID OR b.ID = 1",
         {"1|2", "1|4", "1|9", "2|2", "4|4"}},
        {"SELECT w.Who, COUNT(*) FROM books b JOIN wanted w ON b.ID = w.BookID GROUP BY w.Who", {"ann|1", "bob|1"}},
        {"SELECT b.ID, s.Town FROM books b JOIN wanted w ON b.ID = w.BookID JOIN shops s ON w.Who = s.Who",
         {"2|Oslo"}},
        // The wanted row 9 has no book: no row of books, so nothing of its
        // left join either.
        {"SELECT w.BookID, b.ID, s.Town FROM wanted w JOIN books b ON w.BookID = b.ID LEFT JOIN shops s "
         "ON b.Title = s.Who",
         {"2|2|-", "4|4|-"}},
        // A table listed after a left join is crossed with every row, null rows included.
        {"SELECT b.ID, w.Who, s.Town FROM books b LEFT JOIN wanted w ON b.ID = w.BookID, shops s",
         {"1|-|Oslo", "2|ann|Oslo", "3|-|Oslo", "4|bob|Oslo", "5|-|Oslo"}},
        // The inner join written before the right join belongs to its null
        // side: the shop keeps its row though no pair of it matches.
        {"SELECT s.Who, w.BookID, b.ID FROM wanted w JOIN books b ON w.BookID = b.ID AND b.ID > 2 "
         "RIGHT JOIN shops s ON w.Who = s.Who",
         {"ann|-|-"}},
        // An ON part of the preserved side naming another table than the one
        // joined from reads that table's current row, also after re-rooting
        // (the second: wanted has fewer rows than books and drives).
        {"SELECT w.BookID, b.Title, s.Town FROM wanted w JOIN books b ON w.BookID = b.ID LEFT JOIN shops s "
         "ON w.Who = s.Who AND b.Title = 'Asterix'",
         {"2|Asterix|Oslo", "4|Batman|-"}},
        {"SELECT w.BookID, b.Title, s.Town FROM books b JOIN wanted w ON b.ID = w.BookID LEFT JOIN shops s "
         "ON w.Who = s.Who AND b.Title = 'Asterix'",
         {"2|Asterix|Oslo", "4|Batman|-"}},
        // No shop matches the first book after 2, and the null row is dropped
        // by the join to s2: the next book is tried for the same wanted row.
        {"SELECT w.BookID, b.ID, s.Town FROM wanted w JOIN books b ON w.BookID < b.ID LEFT JOIN shops s "
         "ON w.Who = s.Who AND b.Title = 'Batman', shops s2 WHERE s.Town = s2.Town",
         {"2|4|Oslo"}},
        // Written after it, an inner join on the null side drops the null rows.
        {"SELECT s.Who, w.BookID FROM wanted w RIGHT JOIN shops s ON w.Who = s.Who AND w.BookID > 2 "
         "JOIN books b ON w.BookID = b.ID",
         {}},
    };
    for (const TCase& c : cases) EXPECT_EQ(Sorted(c.Text), c.Expected) << c.Text;
}

TEST_F(JoinExecution, RerootingKeepsTheRows) {
    const char* text = "SELECT b.ID, w.Who, s.Town FROM books b JOIN wanted w ON b.ID = w.BookID "
                       "JOIN shops s ON w.Who = s.Who";
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare(text, consumed);
    for (int run = 0; run < 2; ++run) {
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        EXPECT_EQ(Rows(*cursor), (Rows_{"2|ann|Oslo"}));
        // shops has the fewest rows: the tree is rooted there, the same each time.
        std::vector<std::string> order;
        for (const auto& table : statement.MainQuery().Plan().SourceTables) order.push_back(table->CorrelationName);
        EXPECT_EQ(order, (std::vector<std::string>{"s", "w", "b"}));
    }
    EXPECT_EQ(Sorted(std::string(text) + " NOJOINOPTIMIZE"), (Rows_{"2|ann|Oslo"}));
}

// Progress, abort and the row limit seen from the callback's side.
struct TProgressLog {
    std::vector<std::string> Calls;  // "row/percent"
    int AbortAt = 0;                 // the call that sets Abort, 0 for none
    std::function<void()> OnCall;
    static void Routine(void* context, std::int32_t row, std::int32_t percent, bool& abort) {
        auto* log = static_cast<TProgressLog*>(context);
        log->Calls.push_back(std::to_string(row) + "/" + std::to_string(percent));
        if (log->OnCall) log->OnCall();
        if (static_cast<int>(log->Calls.size()) == log->AbortAt) abort = true;
    }
};

TEST_F(JoinExecution, ProgressAbortAndRowLimit) {
    struct TCase {
        const char* Text;
        int AbortAt;
        std::int32_t MaxRows;
        Rows_ Expected;
        std::vector<std::string> Calls;
    } cases[] = {
        {"SELECT ID FROM books", 0, -1, {"1", "2", "3", "4", "5"}, {"1/20", "2/40", "3/60", "4/80", "5/100"}},
        // Reported per driving row that gives a combination, by its place
        // among the driving rows, and once more at the end.
        {"SELECT b.ID, w.Who FROM books b JOIN wanted w ON b.ID = w.BookID NOJOINOPTIMIZE", 0, -1,
         {"2|ann", "4|bob"}, {"2/40", "4/80", "5/100"}},
        // Abort on the first call: the enumeration ends after the current
        // combination, and the rows found so far are the result.
        {"SELECT ID FROM books", 1, -1, {"1"}, {"1/20", "5/100"}},
        {"SELECT b.ID, w.Who FROM books b, wanted w", 1, -1, {"1|ann"}, {"1/20", "5/100"}},
        {"SELECT COUNT(*) FROM books b, wanted w", 1, -1, {"1"}, {"1/20", "5/100"}},
        {"SELECT COUNT(*) FROM books b, wanted w", 2, -1, {"4"}, {"1/20", "2/40", "5/100"}},
        // With DISTINCT the limit counts rows before duplicates go: the
        // first three combinations all have book 1's price.
        {"SELECT DISTINCT b.Price FROM books b, wanted w", 0, 3, {"2.5"}, {"1/20", "2/40", "5/100"}},
        {"SELECT DISTINCT b.Price FROM books b, wanted w", 0, 4, {"2.5", "4"}, {"1/20", "2/40", "5/100"}},
        {"SELECT b.ID, w.Who FROM books b LEFT JOIN wanted w ON b.ID = w.BookID", 0, 2, {"1|-", "2|ann"},
         {"1/20", "2/40", "3/60", "5/100"}},
    };
    for (const TCase& c : cases) {
        TQueryStatement statement(directory_);
        TProgressLog log;
        log.AbortAt = c.AbortAt;
        statement.SetProgressCallback(&log, TProgressLog::Routine);
        statement.SetMaxRowCount(c.MaxRows);
        std::int32_t consumed = 0;
        statement.Prepare(c.Text, consumed);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        EXPECT_EQ(Rows(*cursor), c.Expected) << c.Text;
        EXPECT_EQ(log.Calls, c.Calls) << c.Text;
        EXPECT_EQ(statement.GetRowCount(), static_cast<std::int32_t>(c.Expected.size())) << c.Text;
    }
}

TEST_F(JoinExecution, WithLocksHoldsEveryJoinedTableUntilTheResultIsMade) {
    for (const char* text : {"SELECT b.ID, w.Who FROM books b JOIN wanted w ON b.ID = w.BookID WITH LOCKS",
                             "SELECT b.ID, s.Town FROM books b LEFT JOIN wanted w ON b.ID = w.BookID "
                             "LEFT JOIN shops s ON w.Who = s.Who WITH LOCKS",
                             "SELECT a.ID, b.ID FROM books a JOIN books b ON a.ID = b.ID WITH LOCKS",
                             "SELECT b.ID FROM books b JOIN wanted w ON b.ID = w.BookID"}) {
        const bool withLocks = std::strstr(text, "WITH LOCKS") != nullptr;
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        auto held = [&] {
            std::vector<bool> tables;
            for (const auto& table : statement.MainQuery().Plan().SourceTables)
                tables.push_back(table->Cursor->Table()->LongReadLocksHeld());
            return tables;
        };
        const std::vector<bool> all(statement.MainQuery().Plan().SourceTables.size(), true);
        const std::vector<bool> none(all.size(), false);
        TProgressLog log;
        std::vector<std::vector<bool>> seen;
        log.OnCall = [&] { seen.push_back(held()); };
        statement.SetProgressCallback(&log, TProgressLog::Routine);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        ASSERT_FALSE(seen.empty()) << text;
        for (const auto& during : seen) EXPECT_EQ(during, withLocks ? all : none) << text;
        EXPECT_EQ(held(), none) << text;

        // An error inside the enumeration lets the locks go too.
        log.OnCall = [] { throw std::runtime_error("stop"); };
        EXPECT_THROW(statement.Execute(cursor), std::runtime_error) << text;
        EXPECT_EQ(held(), none) << text;
    }
}

TEST_F(JoinExecution, BlobColumnsOfARowKeptOverSeveralCombinations) {
    MakeTable("notes", {MakeField(1, "ID", eftInteger), MakeField(2, "Note", eftBlob, 0, efsMemo)});
    const std::string notes[] = {std::string(700, 'x') + "end of two", std::string(1200, 'y') + "end of four"};
    for (int i = 0; i < 2; ++i) {
        Insert("notes", [&](TDataCursor& c, std::uint8_t* r) {
            const std::int32_t id = 2 + 2 * i;
            c.SetFieldValue(1, r, &id, false);
            ASSERT_EQ(c.OpenBlob(2, r, 2, false, true), 0);
            ASSERT_EQ(c.WriteBlob(2, r, 0, notes[i].data(), static_cast<std::int32_t>(notes[i].size()), false), 0);
        });
    }
    // Each note row stays current over the three rows of wanted; the note
    // is read for the BLOB column and for the expression alike.
    TQueryStatement statement(directory_);
    std::int32_t consumed = 0;
    statement.Prepare("SELECT n.ID, w.Who, n.Note, UPPER(n.Note) AS Loud FROM notes n, wanted w NOJOINOPTIMIZE",
                      consumed);
    TDataCursor* cursor = nullptr;
    statement.Execute(cursor);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
    int rows = 0;
    cursor->First();
    while (cursor->Next(record.data()) == 0) {
        std::int32_t id = 0;
        bool isNull = false;
        cursor->GetFieldValue(1, record.data(), &id, isNull);
        const std::string& note = notes[id == 2 ? 0 : 1];
        for (std::int32_t column : {3, 4}) {
            ASSERT_EQ(cursor->OpenBlob(column, record.data(), 1, false, true), 0);
            std::int32_t size = 0;
            cursor->GetBlobSize(column, record.data(), size, false);
            std::string value(static_cast<std::size_t>(size), '\0');
            std::int32_t read = 0;
            if (size > 0) {
                EXPECT_EQ(cursor->ReadBlob(column, record.data(), 0, value.data(), size, read, false), 0);
            }
            cursor->FreeBlob(column, record.data(), false);
            std::string expected = note;
            if (column == 4)
                for (char& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(value, expected) << "row " << rows << " column " << column;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 6);
}

TEST_F(JoinExecution, MultiTableOperandIsRefused) {
    // Against a constant it is no join: it is checked per joined row.
    EXPECT_EQ(Sorted("SELECT b.ID, w.BookID FROM books b, wanted w WHERE b.ID + w.BookID = 5"), (Rows_{"1|4", "3|2"}));
    try {
        Select("SELECT b.ID FROM books b, wanted w WHERE b.ID + w.BookID = b.Price");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("cannot contain multiple table correlation names"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace vantrel

#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <regex>

namespace vantrel {
namespace {

// Random tables loaded into this engine and into SQLite, and generated
// SELECTs whose row multisets must agree.
class SelectAgainstSqlite : public SelectExecution {
protected:
    void SetUp() override {
        SelectExecution::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // This engine's LIKE tells case apart.
        Exec("PRAGMA case_sensitive_like = ON");
    }
    void TearDown() override {
        sqlite3_close(db_);
        SelectExecution::TearDown();
    }
    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    }
    std::vector<std::string> SqliteRows(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0) row += "|";
                switch (sqlite3_column_type(statement, i)) {
                    case SQLITE_NULL: row += "-"; break;
                    case SQLITE_INTEGER: row += std::to_string(sqlite3_column_int64(statement, i)); break;
                    case SQLITE_FLOAT: {
                        char text[32];
                        std::snprintf(text, sizeof text, "%g", sqlite3_column_double(statement, i));
                        row += text;
                        break;
                    }
                    default: row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }
    void LoadTable(const std::string& name, int maxRows, std::mt19937& random) {
        MakeTable(name, {MakeField(1, "K", eftInteger), MakeField(2, "V", eftInteger), MakeField(3, "S", eftString, 5)});
        Exec("CREATE TABLE " + name + " (K INTEGER, V INTEGER, S TEXT)");
        const int rows = std::uniform_int_distribution<int>(3, maxRows)(random);
        const char* strings[] = {"a", "b", "B", "ab", "ba", nullptr};
        TDataCursor cursor(directory_);
        cursor.SetTableName(name);
        cursor.Open();
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
        for (int i = 0; i < rows; ++i) {
            const int k = std::uniform_int_distribution<int>(-1, rows / 4 + 2)(random);  // -1: NULL
            const int v = std::uniform_int_distribution<int>(-6, 5)(random);           // -6: NULL
            const char* s = strings[std::uniform_int_distribution<int>(0, 5)(random)];
            cursor.InitRecord(record.data());
            if (k >= 0) cursor.SetFieldValue(1, record.data(), &k, false);
            if (v > -6) cursor.SetFieldValue(2, record.data(), &v, false);
            if (s) cursor.SetFieldValue(3, record.data(), s, false);
            cursor.InsertRecord(record.data(), false);
            Exec("INSERT INTO " + name + " VALUES (" + (k >= 0 ? std::to_string(k) : "NULL") + ", " +
                 (v > -6 ? std::to_string(v) : "NULL") + ", " + (s ? "'" + std::string(s) + "'" : "NULL") + ")");
        }
        cursor.Close(false);
    }
    // The one place where the two dialects differ: AVG over no values is
    // 0.0 here, NULL in SQLite; and a NULL number in a WHERE comparison or
    // BETWEEN is taken as 0 here (so NOT V < 0 holds for it), where SQLite
    // makes the test unknown.
    static std::string ForSqlite(std::string sql) {
        sql = std::regex_replace(sql, std::regex("(t[0-9]\\.V) (<|>|BETWEEN)"), "COALESCE($1, 0) $2");
        for (std::size_t at = sql.find("AVG("); at != std::string::npos; at = sql.find("AVG(", at + 20)) {
            const std::size_t close = sql.find(')', at);
            sql = sql.substr(0, at) + "COALESCE(" + sql.substr(at, close + 1 - at) + ", 0.0)" + sql.substr(close + 1);
        }
        return sql;
    }
    sqlite3* db_ = nullptr;
};

// One generated SELECT over t1..tN: joins of every kind, WHERE, grouping,
// DISTINCT and ORDER BY. `orderColumns` is how many leading result columns
// ORDER BY fixes (0: the order is free).
struct TGeneratedSelect {
    std::string Text;
    int OrderColumns = 0;
};

// `crossJoins` lets a comma-listed table go without a join condition.
TGeneratedSelect GenerateSelect(int tableCount, bool crossJoins, std::mt19937& random) {
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto name = [](int i) { return "t" + std::to_string(i); };
    const int tables = 2 + pick(tableCount - 1);
    std::string from = "t1";
    int front = 1;                 // the table a right join makes preserved
    std::vector<int> neverNull{1}; // tables never on the NULL side of an outer join
    std::vector<std::string> whereJoins;
    bool rightJoinLater = false;
    std::vector<int> kinds(static_cast<std::size_t>(tables) + 1);
    for (int i = 2; i <= tables; ++i) {
        kinds[static_cast<std::size_t>(i)] = pick(5);  // 0, 1 inner; 2 left; 3 right; 4 comma
    }
    for (int i = 2; i <= tables; ++i) {
        int kind = kinds[static_cast<std::size_t>(i)];
        rightJoinLater = false;
        for (int j = i + 1; j <= tables; ++j) rightJoinLater = rightJoinLater || kinds[static_cast<std::size_t>(j)] == 3;
        // A comma binds as tightly as a join here but more loosely in
        // standard SQL: the two agree only when no right join follows.
        if (kind == 4 && rightJoinLater) kind = 0;
        const std::string t = name(i);
        const int other = kind == 3 ? front : 1 + pick(i - 1);
        const bool otherNeverNull = std::find(neverNull.begin(), neverNull.end(), other) != neverNull.end();
        std::string on = name(other) + ".K = " + t + ".K";
        // Sometimes an ON part on one side only. One on a table that an
        // earlier outer join may leave NULL filters that table's rows before
        // the join here (as WHERE does, see ForSqlite): the part names such
        // a table only where it is the preserved side of this left join.
        switch (pick(6)) {
            case 0: on += " AND " + t + ".S = 'a'"; break;
            case 1: {
                int named = kind == 3 ? front : 1 + pick(i - 1);
                if (kind != 2 && kind != 3)
                    named = neverNull[static_cast<std::size_t>(pick(static_cast<int>(neverNull.size())))];
                on += " AND " + name(named) + ".S = 'b'";
                break;
            }
            default: break;
        }
        switch (kind) {
            case 2:
                from += " LEFT JOIN " + t + " ON " + on;
                break;
            case 3:
                from += " RIGHT JOIN " + t + " ON " + on;
                front = i;
                neverNull.assign(1, i);
                break;
            case 4:
                from += ", " + t;
                neverNull.push_back(i);
                if (!crossJoins || pick(2)) whereJoins.push_back(name(other) + ".K = " + t + ".K");
                break;
            default:
                from += " JOIN " + t + " ON " + on;
                if (otherNeverNull) neverNull.push_back(i);
        }
    }
    auto column = [&](const char* field) { return name(1 + pick(tables)) + "." + field; };
    // The WHERE of this engine filters a left-joined table's rows before the
    // join (see ForSqlite): the generated WHERE names only the other tables.
    auto whereColumn = [&](const char* field) {
        return name(neverNull[static_cast<std::size_t>(pick(static_cast<int>(neverNull.size())))]) + "." + field;
    };
    const std::string predicates[] = {whereColumn("V") + " > " + std::to_string(pick(5) - 2),
                                      whereColumn("S") + " LIKE 'a%'",
                                      whereColumn("V") + " BETWEEN -2 AND 3",
                                      whereColumn("K") + " IN (1, 2, 3)",
                                      whereColumn("V") + " IS NULL",
                                      whereColumn("S") + " = 'b'",
                                      "NOT " + whereColumn("V") + " < 0"};
    std::string where;
    for (int parts = pick(3); parts > 0; --parts) {
        const std::string part = predicates[pick(7)];
        where = where.empty() ? part : "(" + where + (pick(2) ? " AND " : " OR ") + part + ")";
    }
    for (const std::string& join : whereJoins) where = where.empty() ? join : "(" + where + ") AND " + join;
    TGeneratedSelect made;
    std::string& text = made.Text;
    std::string groupBy;
    int columns = 0;
    switch (pick(3)) {
        case 0:
            text = "SELECT " + column("K") + ", " + column("S") + ", " + column("V") + " FROM " + from;
            columns = 3;
            break;
        case 1:
            text = "SELECT DISTINCT " + column("S") + ", " + column("K") + " FROM " + from;
            columns = 2;
            break;
        default: {
            const std::string key = column("K");
            const std::string highest = "MAX(" + column("V") + ")";
            text = "SELECT " + key + ", COUNT(*), COUNT(" + column("S") + "), SUM(" + column("V") + "), MIN(" +
                   column("V") + "), " + highest + ", AVG(" + column("V") + ") FROM " + from;
            groupBy = " GROUP BY " + key;
            if (pick(3) == 0) groupBy += " HAVING " + highest + " > 0";
            columns = 2;  // the key and a count order the groups
        }
    }
    if (!where.empty()) text += " WHERE " + where;
    text += groupBy;
    if (pick(2)) {
        made.OrderColumns = 1 + pick(columns);
        text += " ORDER BY";
        for (int c = 1; c <= made.OrderColumns; ++c)
            text += std::string(c > 1 ? "," : "") + " " + std::to_string(c) + (pick(3) == 0 ? " DESC" : "");
    }
    return made;
}

// The first `count` columns of each row, in the order given.
std::vector<std::string> Keys(const std::vector<std::string>& rows, int count) {
    std::vector<std::string> keys;
    for (const std::string& row : rows) {
        std::size_t end = 0;
        for (int c = 0; c < count && end != std::string::npos; ++c) end = row.find('|', c == 0 ? 0 : end + 1);
        keys.push_back(row.substr(0, end));
    }
    return keys;
}

// A few fixed seeds on small tables by default; PV_SQLITE_SEED runs one
// seed, PV_SQLITE_LONG=1 a random seed on tables of up to 200 rows with
// many more queries (both print the seed on failure).
TEST_F(SelectAgainstSqlite, GeneratedSelectsGiveTheSameRows) {
    const bool longRun = std::getenv("PV_SQLITE_LONG") != nullptr;
    std::vector<unsigned> seeds{4265615350u, 886910287u, 3312168171u};
    if (const char* given = std::getenv("PV_SQLITE_SEED"))
        seeds.assign(1, static_cast<unsigned>(std::stoul(given)));
    else if (longRun)
        seeds.assign(1, std::random_device{}());
    const int tableCount = 4;
    const int maxRows = longRun ? 200 : 12;
    const int queries = longRun ? 400 : 25;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        for (int t = 1; t <= tableCount; ++t) {
            const std::string table = "t" + std::to_string(t);
            if (directory_->TableExists(table, false)) directory_->DeleteTable(table, false);
            Exec("DROP TABLE IF EXISTS " + table);
            LoadTable(table, maxRows, random);
        }
        for (int query = 0; query < queries; ++query) {
            const TGeneratedSelect made = GenerateSelect(tableCount, !longRun, random);
            std::vector<std::string> ours;
            try {
                ours = Select(made.Text);
            } catch (const std::exception& e) {
                FAIL() << e.what() << "\n" << made.Text;
            }
            const std::vector<std::string> theirs = SqliteRows(ForSqlite(made.Text));
            if (made.OrderColumns > 0) {
                ASSERT_EQ(Keys(ours, made.OrderColumns), Keys(theirs, made.OrderColumns)) << made.Text;
            }
            std::vector<std::string> oursSorted = ours;
            std::vector<std::string> theirsSorted = theirs;
            std::sort(oursSorted.begin(), oursSorted.end());
            std::sort(theirsSorted.begin(), theirsSorted.end());
            ASSERT_EQ(oursSorted, theirsSorted) << made.Text;
        }
    }
}

}  // namespace
}  // namespace vantrel
