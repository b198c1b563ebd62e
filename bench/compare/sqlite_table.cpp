#include "sqlite_table.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "result_digest.h"
#include "sqlite_statement.h"

namespace bench {
namespace {

// Every column of a result row read, as a caller of the table would.
std::int64_t ReadRow(sqlite3_stmt* stmt) {
    const std::int64_t id = sqlite3_column_int64(stmt, 0);
    const unsigned char* title = sqlite3_column_text(stmt, 1);
    const std::int64_t issueNo = sqlite3_column_int(stmt, 2);
    const unsigned char* kind = sqlite3_column_text(stmt, 3);
    const double value = sqlite3_column_double(stmt, 4);
    const std::int64_t published = sqlite3_column_int(stmt, 5);
    const unsigned char* notes = sqlite3_column_text(stmt, 6);
    // The sum depends on every column read, and callers store it in gRowSink, so each read has a
    // use.
    return id + issueNo + published + static_cast<std::int64_t>(value) + (title ? title[0] : 0) +
           (kind ? kind[0] : 0) + (notes ? 1 : 0);
}

// Every row of the statement; `weighted`: ids count by their position, so
// that the order is checked too.
void ReadAll(TStatement& statement, TWorkResult& result, bool weighted) {
    while (statement.Step()) {
        gRowSink = ReadRow(*statement);
        ++result.Rows;
        // With weighting, ids 5 then 3 give 1*5 + 2*3 = 11, while 3 then 5 give 13, so a change of
        // order changes the sum; unweighted, both give 8.
        result.Sum += (weighted ? result.Rows : 1) * sqlite3_column_int64(*statement, 0);
    }
}

// ReadRow and CheckTable read these by position, 0 to 6, so the order must stay.
constexpr const char* kColumns = "ID, Title, IssueNo, Kind, Value, Published, Notes";

class TSqliteTable : public TBenchTable {
public:
    ~TSqliteTable() override { Close(); }

    void Open(const std::string& dir, bool create, bool valueIndex) override {
        const std::string path = dir + "/issues.db";
        // A failed open throws and leaves whatever handle sqlite3_open returned in db_, which
        // Close releases.
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("SQLite: cannot open " + path);
        SetSqliteMemory(db_);
        if (create) {
            // AUTOINCREMENT keeps ids of deleted rows from being given again.
            Exec("CREATE TABLE issues (ID INTEGER PRIMARY KEY AUTOINCREMENT, Title VARCHAR(60), IssueNo INTEGER, "
                 "Kind CHAR(1), Value REAL, Published INTEGER, Notes TEXT)");
            // The same case-insensitive Title, IssueNo order that ScanByTitle asks for.
            Exec("CREATE INDEX ByTitle ON issues (Title COLLATE NOCASE, IssueNo)");
            if (valueIndex) Exec("CREATE INDEX ByValue ON issues (Value)");
        }
    }

    void Close() override {
        // db_ is set to null so that a second Close, such as the one in the destructor, does
        // nothing.
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    TWorkResult Insert(const std::vector<TIssueRow>& rows, bool oneTransaction) override {
        // Autocommit posts run with synchronous OFF, batches in one transaction with FULL.
        Synchronous(oneTransaction);
        TStatement insert(db_,
                          "INSERT INTO issues (Title, IssueNo, Kind, Value, Published, Notes) "
                          "VALUES (?, ?, ?, ?, ?, NULL)");
        if (oneTransaction) Exec("BEGIN");
        TWorkResult result;
        for (const TIssueRow& row : rows) {
            // SQLITE_STATIC lets SQLite use the row's bytes without copying; they stay alive until
            // Step below has used them.
            sqlite3_bind_text(*insert, 1, row.Title.data(), static_cast<int>(row.Title.size()), SQLITE_STATIC);
            sqlite3_bind_int(*insert, 2, row.IssueNo);
            sqlite3_bind_text(*insert, 3, &row.Kind, 1, SQLITE_STATIC);
            sqlite3_bind_double(*insert, 4, row.Value);
            sqlite3_bind_int(*insert, 5, row.Published);
            insert.Step();
            // TStatement::Reset also clears the bindings, so Notes stays NULL and nothing carries
            // over to the next row.
            insert.Reset();
            ++result.Rows;
        }
        if (oneTransaction) Exec("COMMIT");
        // The last rowid: 1,000 rows posted into an empty table give 1000.
        result.Sum = sqlite3_last_insert_rowid(db_);
        return result;
    }

    TWorkResult FindByIds(const std::vector<std::int32_t>& ids) override {
        Synchronous(true);
        TStatement find(db_, (std::string("SELECT ") + kColumns + " FROM issues WHERE ID = ?").c_str());
        TWorkResult result;
        for (const std::int32_t id : ids) {
            sqlite3_bind_int(*find, 1, id);
            // An id with no row adds nothing; Sum adds the IssueNo (column 2) of each one found.
            if (find.Step()) {
                gRowSink = ReadRow(*find);
                ++result.Rows;
                result.Sum += sqlite3_column_int(*find, 2);
            }
            find.Reset();
        }
        return result;
    }

    TWorkResult ScanByTitle() override {
        Synchronous(true);
        TStatement scan(db_, (std::string("SELECT ") + kColumns +
                              " FROM issues ORDER BY Title COLLATE NOCASE, IssueNo, ID")
                                 .c_str());
        TWorkResult result;
        // Weighted, so a row out of the title order changes the sum.
        ReadAll(scan, result, true);
        return result;
    }

    TWorkResult RangeScans(const std::vector<double>& starts, double width) override {
        Synchronous(true);
        TStatement range(db_, (std::string("SELECT ") + kColumns +
                               " FROM issues WHERE Value BETWEEN ? AND ? ORDER BY Value")
                                  .c_str());
        TWorkResult result;
        for (const double start : starts) {
            sqlite3_bind_double(*range, 1, start);
            // BETWEEN includes both ends: start 2.5 and width 1 select 2.5 to 3.5; all ranges add
            // to the one result.
            sqlite3_bind_double(*range, 2, start + width);
            ReadAll(range, result, false);
            range.Reset();
        }
        return result;
    }

    TWorkResult FilteredScans(const std::vector<double>& limits) override {
        Synchronous(true);
        // No order asked: SQLite serves the condition from the index on Value
        // when there is one (with an order by id it would scan the table).
        TStatement scan(db_, (std::string("SELECT ") + kColumns + " FROM issues WHERE Value < ?").c_str());
        TWorkResult result;
        for (const double limit : limits) {
            sqlite3_bind_double(*scan, 1, limit);
            ReadAll(scan, result, false);
            scan.Reset();
        }
        return result;
    }

    TWorkResult Modify(const std::vector<std::int32_t>& ids, const std::vector<double>& values) override {
        Synchronous(true);
        TStatement update(db_, "UPDATE issues SET Value = ?, Kind = 'X' WHERE ID = ?");
        // The whole batch commits as one transaction.
        Exec("BEGIN");
        TWorkResult result;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sqlite3_bind_double(*update, 1, values[i]);
            sqlite3_bind_int(*update, 2, ids[i]);
            update.Step();
            update.Reset();
            // sqlite3_changes is 0 for an id that has no row, so Rows counts only rows changed
            // while Sum adds every requested id.
            result.Rows += sqlite3_changes(db_);
            result.Sum += ids[i];
        }
        Exec("COMMIT");
        return result;
    }

    TWorkResult Delete(const std::vector<std::int32_t>& ids) override {
        Synchronous(true);
        TStatement remove(db_, "DELETE FROM issues WHERE ID = ?");
        Exec("BEGIN");
        TWorkResult result;
        for (const std::int32_t id : ids) {
            sqlite3_bind_int(*remove, 1, id);
            remove.Step();
            remove.Reset();
            result.Rows += sqlite3_changes(db_);
            result.Sum += id;
        }
        Exec("COMMIT");
        return result;
    }

    TWorkResult CheckTable() override {
        TStatement all(db_, (std::string("SELECT ") + kColumns + " FROM issues").c_str());
        TResultDigest digest;
        while (all.Step()) {
            sqlite3_stmt* row = *all;
            digest.BeginRow();
            // Every number is read as a double, whatever its column type.
            digest.Number(0, sqlite3_column_double(row, 0));
            digest.Text(1, Text(row, 1));
            digest.Number(2, sqlite3_column_double(row, 2));
            digest.Text(3, Text(row, 3));
            digest.Number(4, sqlite3_column_double(row, 4));
            digest.Number(5, sqlite3_column_double(row, 5));
            // Notes is digested only as null or present.
            if (sqlite3_column_type(row, 6) == SQLITE_NULL) digest.Null(6);
            else digest.Number(6, 1);
            digest.EndRow();
        }
        TStatement count(db_, "SELECT count(*) FROM issues");
        count.Step();
        const TWorkResult result = digest.Result();
        // A table whose full read meets a different number of rows than count(*) reports raises an
        // error.
        if (sqlite3_column_int64(*count, 0) != result.Rows) {
            throw std::runtime_error("SQLite: count(*) says " + std::to_string(sqlite3_column_int64(*count, 0)) +
                                     " rows, reading the table met " + std::to_string(result.Rows));
        }
        return result;
    }

    std::string Durability(bool transactional) const override {
        // Matches Synchronous: FULL for transactional work, OFF otherwise; the rollback journal is
        // SQLite's default.
        return std::string("journal_mode=delete, synchronous=") + (transactional ? "FULL" : "OFF");
    }

    std::string Memory() const override { return SqliteMemory(); }

private:
    static std::string_view Text(sqlite3_stmt* row, int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        // The length is taken after sqlite3_column_text, so it is that of the text form; a NULL
        // gives an empty view.
        return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)))
                    : std::string_view();
    }
    void Exec(const std::string& sql) { bench::Exec(db_, sql); }
    void Synchronous(bool full) { Exec(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF"); }

    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<TBenchTable> MakeSqliteTable() { return std::make_unique<TSqliteTable>(); }

}  // namespace bench
