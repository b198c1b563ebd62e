// The SQL comparison's SQLite side: one database file with the collection's
// titles and issues, the same columns in the same order and the same
// indexes (a case-insensitive index as COLLATE NOCASE), LIKE made
// case-sensitive as the engine's is, the default rollback journal and
// synchronous=FULL. Each statement is prepared from its text.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "result_digest.h"
#include "sql_side.h"
#include "sqlite_statement.h"

namespace bench {
namespace {

// The issues table's columns in the collection's order, with SQLite types.
constexpr const char* kIssueColumns[][2] = {
    {"ID", "INTEGER PRIMARY KEY"}, {"Index", "INTEGER"},      {"Books", "VARCHAR(50)"},
    {"Publisher", "VARCHAR(50)"},  {"IssueNo", "INTEGER"},    {"Date", "VARCHAR(50)"},
    {"Title", "VARCHAR(250)"},     {"WrittenBy", "VARCHAR(250)"}, {"PencilsBy", "VARCHAR(250)"},
    {"InksBy", "VARCHAR(250)"},    {"Notes", "VARCHAR(250)"},  {"CoverPrice", "REAL"},
    {"Worth", "REAL"},             {"Type", "VARCHAR(50)"},    {"Crossover", "VARCHAR(250)"},
    {"CrossNo", "INTEGER"},        {"CrossTot", "INTEGER"},    {"CoverImage", "VARCHAR(250)"},
    {"IssueNoV", "VARCHAR(10)"},   {"FormatNotes", "BLOB"},    {"CoverImageBlob", "BLOB"},
    {"TypeL", "VARCHAR(1)"},       {"Volume", "INTEGER"},      {"Printing", "INTEGER"},
    {"Pages", "INTEGER"},          {"Qty", "INTEGER"},         {"PurchPrice", "REAL"},
    {"PriceGuide", "VARCHAR(50)"}, {"Condition", "VARCHAR(20)"}, {"ONE", "INTEGER"},
    {"OWL", "INTEGER"},            {"BookValue", "REAL"},      {"CurrentValue", "REAL"},
    {"HighValue", "REAL"},         {"LowValue", "REAL"},       {"PercBookVal", "REAL"},
    {"Autographed", "BOOLEAN"},    {"Autograph", "VARCHAR(250)"}, {"FirstApp", "VARCHAR(250)"},
    {"Heroes", "VARCHAR(250)"},    {"Villains", "VARCHAR(250)"}, {"Cameos", "VARCHAR(250)"},
    {"SuppCast", "VARCHAR(250)"},  {"Review1", "BLOB"},        {"Reviewer1", "VARCHAR(50)"},
    {"Review2", "BLOB"},           {"Reviewer2", "VARCHAR(50)"}, {"Review1Score", "REAL"},
    {"Review2Score", "REAL"},      {"Synopsis", "BLOB"},       {"PurchDate", "INTEGER"},
    {"CoverArtists", "VARCHAR(250)"}, {"ColorsBy", "VARCHAR(250)"}, {"LettersBy", "VARCHAR(250)"},
    {"AsstEditor", "VARCHAR(250)"}, {"EditsBy", "VARCHAR(250)"}, {"Imprint", "VARCHAR(100)"},
    {"Events", "VARCHAR(250)"}};

// Only the first column's type is replaced by idType. For example, the name "Copy" with "INTEGER
// PRIMARY KEY" gives CREATE TABLE "Copy" ("ID" INTEGER PRIMARY KEY, "Index" INTEGER, ...). Quoting
// lets a name such as Index, an SQL keyword, be used as a column name.
std::string IssueTableDefinition(const std::string& name, const char* idType) {
    std::string sql = "CREATE TABLE \"" + name + "\" (";
    for (std::size_t i = 0; i < std::size(kIssueColumns); ++i) {
        if (i > 0) sql += ", ";
        sql += std::string("\"") + kIssueColumns[i][0] + "\" " + (i == 0 ? idType : kIssueColumns[i][1]);
    }
    return sql + ")";
}

// The explicit byte length bounds the text, and SQLITE_TRANSIENT makes SQLite copy it, so the
// string need not outlive the call.
void BindText(sqlite3_stmt* stmt, int index, const std::string& value) {
    sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// For optional text, only a present value is bound.
void BindText(sqlite3_stmt* stmt, int index, const TText& value) {
    if (value) BindText(stmt, index, *value);
    // else the binding stays NULL
}

// Holds one SQLite connection; Create and Open both open it, and Close releases it.
class TSqliteSql : public TSqlSide {
public:
    ~TSqliteSql() override { Close(); }

    // The private directory is ignored, so Open receives dir twice. Every insert runs inside one
    // BEGIN/COMMIT: outside it, each insert would be its own transaction under synchronous=FULL.
    void Create(const std::string& dir, const std::vector<TTitleRow>& titles,
                const std::vector<TCollectionIssue>& issues) override {
        Open(dir, dir);
        Exec(db_, "CREATE TABLE Books (ID INTEGER PRIMARY KEY AUTOINCREMENT, Books VARCHAR(250), Publisher VARCHAR(50), "
                  "Year INTEGER, Description VARCHAR(50), Volume INTEGER, Imprint VARCHAR(50), Genre VARCHAR(50), "
                  "\"Current\" BOOLEAN, StartIssue INTEGER, FinalIssue INTEGER, Subscribed BOOLEAN, "
                  "Anthology BOOLEAN, CurrentCover REAL, DisplayTitle VARCHAR(250), Comments TEXT, "
                  "DefaultThumb VARCHAR(250))");
        Exec(db_, "CREATE INDEX BooksMain ON Books (Books COLLATE NOCASE, Volume)");
        Exec(db_, "CREATE INDEX Stats ON Books (Books, Publisher, Volume)");
        // The issues table gets AUTOINCREMENT on its id, whereas a copy gets a plain primary key.
        Exec(db_, IssueTableDefinition("Comic", "INTEGER PRIMARY KEY AUTOINCREMENT"));
        Exec(db_, "CREATE INDEX WantIndex ON Comic (Books, IssueNo, Type)");
        Exec(db_, "CREATE INDEX BookIndex ON Comic (Books COLLATE NOCASE, TypeL COLLATE NOCASE, IssueNo, "
                  "IssueNoV COLLATE NOCASE)");
        Exec(db_, "BEGIN");
        {
            TStatement insert(db_, "INSERT INTO Books (ID, Books, Publisher, Year, Volume, StartIssue, FinalIssue, "
                                   "CurrentCover, DefaultThumb) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // Title ids count up from 364, one per title in the given order.
            std::int32_t id = 364;
            for (const TTitleRow& t : titles) {
                sqlite3_bind_int(*insert, 1, id++);
                BindText(*insert, 2, t.Books);
                BindText(*insert, 3, t.Publisher);
                sqlite3_bind_int(*insert, 4, t.Year);
                sqlite3_bind_int(*insert, 5, t.Volume);
                sqlite3_bind_int(*insert, 6, t.StartIssue);
                sqlite3_bind_int(*insert, 7, t.FinalIssue);
                sqlite3_bind_double(*insert, 8, t.CurrentCover);
                BindText(*insert, 9, t.DefaultThumb);
                // Step then Reset lets the one prepared statement serve every row.
                insert.Step();
                insert.Reset();
            }
        }
        {
            TStatement insert(db_, "INSERT INTO Comic (ID, \"Index\", Books, Publisher, IssueNo, \"Date\", Title, "
                                   "WrittenBy, PencilsBy, InksBy, CoverPrice, Worth, Type, Crossover, CrossNo, "
                                   "CrossTot, CoverImage, IssueNoV, TypeL, Volume, CoverArtists, ColorsBy, "
                                   "LettersBy, AsstEditor, EditsBy, Reviewer1, Reviewer2) VALUES (?, ?, ?, ?, ?, "
                                   "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // Issue ids 3691, 3692, ... follow the issues in order, as TSqlSide requires.
            std::int32_t id = 3691;
            for (const TCollectionIssue& i : issues) {
                sqlite3_stmt* s = *insert;
                sqlite3_bind_int(s, 1, id++);
                sqlite3_bind_int(s, 2, 0);
                BindText(s, 3, i.Books);
                BindText(s, 4, i.Publisher);
                sqlite3_bind_int(s, 5, i.IssueNo);
                BindText(s, 6, i.Date);
                BindText(s, 7, i.Title);
                BindText(s, 8, i.WrittenBy);
                BindText(s, 9, i.PencilsBy);
                BindText(s, 10, i.InksBy);
                sqlite3_bind_double(s, 11, i.CoverPrice);
                sqlite3_bind_double(s, 12, i.Worth);
                BindText(s, 13, i.Type);
                BindText(s, 14, i.Crossover);
                // The crossover numbers are bound only when there is a crossover, as the engine
                // side writes them.
                if (i.Crossover) {
                    sqlite3_bind_int(s, 15, i.CrossNo);
                    sqlite3_bind_int(s, 16, i.CrossTot);
                }
                BindText(s, 17, i.CoverImage);
                BindText(s, 18, i.IssueNoV);
                BindText(s, 19, i.TypeL);
                sqlite3_bind_int(s, 20, i.Volume);
                BindText(s, 21, i.CoverArtists);
                BindText(s, 22, i.ColorsBy);
                BindText(s, 23, i.LettersBy);
                BindText(s, 24, i.AsstEditor);
                BindText(s, 25, i.EditsBy);
                BindText(s, 26, i.Reviewer1);
                BindText(s, 27, i.Reviewer2);
                insert.Step();
                insert.Reset();
            }
        }
        Exec(db_, "COMMIT");
    }

    void Open(const std::string& dir, const std::string&) override {
        const std::string path = dir + "/collection.db";
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("SQLite: cannot open " + path);
        SetSqliteMemory(db_);
        Exec(db_, "PRAGMA case_sensitive_like = ON");
        Exec(db_, "PRAGMA synchronous = FULL");
    }

    // db_ is nulled, so the destructor's Close after an explicit Close does nothing.
    void Close() override {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    // The column count is read once per statement; each value reaches the digest according to its
    // stored type, with integers converted to double so numbers compare like the engine's.
    TWorkResult Select(const std::string& text, const std::vector<int>& orderColumns) override {
        TStatement statement(db_, text.c_str());
        TResultDigest digest(orderColumns);
        const int columns = sqlite3_column_count(*statement);
        while (statement.Step()) {
            digest.BeginRow();
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(*statement, c)) {
                    case SQLITE_NULL:
                        digest.Null(c);
                        break;
                    case SQLITE_INTEGER:
                        digest.Number(c, static_cast<double>(sqlite3_column_int64(*statement, c)));
                        break;
                    case SQLITE_FLOAT:
                        digest.Number(c, sqlite3_column_double(*statement, c));
                        break;
                    case SQLITE_BLOB:
                        digest.Text(c, "BLOB");
                        break;
                    default:
                        // Text is passed with its byte length, as reported by
                        // sqlite3_column_bytes.
                        digest.Text(c, {reinterpret_cast<const char*>(sqlite3_column_text(*statement, c)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(*statement, c))});
                        break;
                }
            }
            digest.EndRow();
        }
        return digest.Result();
    }

    // The parameters are bound as text from index 1, in marker order, and the statement is stepped
    // once; sqlite3_changes gives the rows changed by the most recent statement on this
    // connection.
    std::int64_t Change(const std::string& text, const std::vector<std::string>& params) override {
        TStatement statement(db_, text.c_str());
        for (std::size_t i = 0; i < params.size(); ++i) BindText(*statement, static_cast<int>(i + 1), params[i]);
        statement.Step();
        return sqlite3_changes(db_);
    }

    // Unlike Comic, the copy's ID is a plain INTEGER PRIMARY KEY without AUTOINCREMENT.
    void CreateIssuesCopy(const std::string& name) override {
        Exec(db_, IssueTableDefinition(name, "INTEGER PRIMARY KEY"));
    }

    std::string Durability() const override {
        return "journal_mode=delete, synchronous=FULL, each statement its own transaction";
    }

    // Reports the memory settings applied in Open, as printed.
    std::string Memory() const override { return SqliteMemory(); }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace

// Returns a closed SQLite side; Create or Open opens the database file.
std::unique_ptr<TSqlSide> MakeSqliteSql() { return std::make_unique<TSqliteSql>(); }

}  // namespace bench
