// The SQL comparison's engine side: the components' default session, as the
// collection program has it, with the tables made by CreateDataTables; each
// statement runs through the SQL engine (TQueryStatement) on the database's
// directory, its result read from the result cursor.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/session_list.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/support/text/field_types.h"
#include "result_digest.h"
#include "shared/schema/create_data_tables.h"
#include "sql_side.h"

namespace bench {
namespace {

using namespace vantrel;

// Fills the record buffer of an open cursor by field name.
class TRecordWriter {
public:
    // The one record buffer is sized once from the cursor and reused for every row; the writer
    // keeps a reference, so the cursor must stay open for as long as the writer is used.
    explicit TRecordWriter(TDataCursor& cursor) : cursor_(cursor), record_(static_cast<std::size_t>(cursor.RecordSize())) {}

    // Called at the start of each row: because the buffer is shared across rows, the cursor
    // initialises it before this row's fields are set.
    void Begin() { cursor_.InitRecord(record_.data()); }
    // Each setter looks up the field number by name on every call, and writes the value into the
    // buffer through the cursor.
    void Text(const char* field, const std::string& value) { cursor_.SetTableFieldValue(Number(field), record_.data(), value.c_str()); }
    // An absent optional text sets nothing, so the field keeps whatever Begin left in it.
    void Text(const char* field, const TText& value) {
        if (value) Text(field, *value);
    }
    // Integers and floats are passed by the address of the local copy, which the cursor reads
    // during the call.
    void Integer(const char* field, std::int32_t value) { cursor_.SetTableFieldValue(Number(field), record_.data(), &value); }
    void Float(const char* field, double value) { cursor_.SetTableFieldValue(Number(field), record_.data(), &value); }
    // Adds the record built since Begin; the next row must call Begin again before setting its
    // fields.
    void Insert() { cursor_.InsertRecord(record_.data(), false); }

private:
    // The descriptor is zero-initialised, and FindFieldDesc fills it with the named field's
    // descriptor, from which the field number is taken.
    std::int32_t Number(const char* field) const {
        TFieldDescriptor d{};
        cursor_.FindFieldDesc(field, d);
        return d.FieldNumber;
    }

    TDataCursor& cursor_;
    std::vector<std::uint8_t> record_;
};

// The engine side holds a session list scope, the opened database, that database's engine
// directory, and cursors kept open between Open and Close; both Create and Open reach the database
// through OpenDatabase.
class TEngineSql : public TSqlSide {
public:
    // Close leaves every pointer null, so calling it here after an explicit Close is harmless.
    ~TEngineSql() override { Close(); }

    // Temporary results go to dir/private; CreateDataTables makes the tables and indexes, then
    // both tables are filled through exclusive cursors. No id is written, so the ids are left to
    // the engine.
    void Create(const std::string& dir, const std::vector<TTitleRow>& titles,
                const std::vector<TCollectionIssue>& issues) override {
        OpenDatabase(dir, dir + "/private");
        panelvault::CreateDataTables(dir);
        Fill("books", [&](TRecordWriter& w) {
            for (const TTitleRow& t : titles) {
                w.Begin();
                w.Text("Books", t.Books);
                w.Text("Publisher", t.Publisher);
                w.Integer("Year", t.Year);
                w.Integer("Volume", t.Volume);
                w.Integer("StartIssue", t.StartIssue);
                w.Integer("FinalIssue", t.FinalIssue);
                w.Float("CurrentCover", t.CurrentCover);
                w.Text("DefaultThumb", t.DefaultThumb);
                w.Insert();
            }
        });
        Fill("comic", [&](TRecordWriter& w) {
            for (const TCollectionIssue& i : issues) {
                w.Begin();
                w.Integer("Index", 0);
                w.Text("Books", i.Books);
                w.Text("Publisher", i.Publisher);
                w.Integer("IssueNo", i.IssueNo);
                w.Text("Date", i.Date);
                w.Text("Title", i.Title);
                w.Text("WrittenBy", i.WrittenBy);
                w.Text("PencilsBy", i.PencilsBy);
                w.Text("InksBy", i.InksBy);
                w.Float("CoverPrice", i.CoverPrice);
                w.Float("Worth", i.Worth);
                w.Text("Type", i.Type);
                w.Text("Crossover", i.Crossover);
                // CrossNo and CrossTot are written only for issues that have a crossover, exactly
                // as the SQLite side binds them, so both sides store the same values.
                if (i.Crossover) {
                    w.Integer("CrossNo", i.CrossNo);
                    w.Integer("CrossTot", i.CrossTot);
                }
                w.Text("CoverImage", i.CoverImage);
                w.Text("IssueNoV", i.IssueNoV);
                w.Text("TypeL", i.TypeL);
                w.Integer("Volume", i.Volume);
                w.Text("CoverArtists", i.CoverArtists);
                w.Text("ColorsBy", i.ColorsBy);
                w.Text("LettersBy", i.LettersBy);
                w.Text("AsstEditor", i.AsstEditor);
                w.Text("EditsBy", i.EditsBy);
                w.Text("Reviewer1", i.Reviewer1);
                w.Text("Reviewer2", i.Reviewer2);
                w.Insert();
            }
        });
    }

    void Open(const std::string& dir, const std::string& privateDir) override {
        OpenDatabase(dir, privateDir);
        // The program's main window keeps both tables open while it runs its
        // statements, so a statement finds them open.
        for (const char* table : {"books", "comic"}) {
            // The held cursors belong to held_ and are closed in Close before the database is
            // closed.
            held_.push_back(std::make_unique<TDataCursor>(directory_));
            held_.back()->SetTableName(table);
            held_.back()->Open();
        }
    }

    // Order matters here: the held cursors are closed first, then the database through the default
    // session, and the session scope is released last.
    void Close() override {
        for (const auto& cursor : held_) cursor->Close(true);
        held_.clear();
        if (database_) DefaultSessionComponent()->CloseDatabase(database_);
        database_ = nullptr;
        directory_ = nullptr;
        sessions_.reset();
    }

    // The statement is prepared from the text and executed; Execute hands back the result cursor,
    // and each visible column of each row is then read into the digest.
    TWorkResult Select(const std::string& text, const std::vector<int>& orderColumns) override {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        struct TColumn {
            std::int32_t Number;
            TFieldDescriptor Desc;
        };
        std::vector<TColumn> columns;
        // Field numbers start at 1, and hidden fields are skipped, so a digest column counts only
        // visible fields. For example, if field 2 is hidden, field 3 becomes digest column 1,
        // which matches the SQLite column index.
        for (std::int32_t i = 1; i <= cursor->GetFieldCount(); ++i) {
            TColumn column{i, {}};
            cursor->GetFieldDesc(i, column.Desc);
            if (!column.Desc.Hidden) columns.push_back(column);
        }
        TResultDigest digest(orderColumns);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()));
        char value[300];
        cursor->First();
        // First positions the cursor, and Next fills the record and returns 0 for as long as it
        // yields a row.
        while (cursor->Next(record.data()) == 0) {
            digest.BeginRow();
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const TFieldDescriptor& d = columns[c].Desc;
                const int at = static_cast<int>(c);
                if (d.FieldType == eftBlob) {
                    // The collection's BLOB columns stay empty here.
                    if (record[d.Offset] == 0) digest.Null(at); else digest.Text(at, "BLOB");
                    continue;
                }
                bool isNull = false;
                // GetFieldValue copies the field into the value buffer and reports NULL
                // separately.
                cursor->GetFieldValue(columns[c].Number, record.data(), value, isNull);
                if (isNull) {
                    digest.Null(at);
                } else if (d.FieldType == eftString) {
                    // strnlen caps the length at the field's declared size, so a 50-byte field
                    // filled to the end gives 50 characters even without a terminator.
                    digest.Text(at, std::string_view(value, strnlen(value, d.Size)));
                } else {
                    // Numbers of every width reach the digest as doubles, as the SQLite side
                    // passes them.
                    digest.Number(at, Number(d.FieldType, value));
                }
            }
            digest.EndRow();
        }
        return digest.Result();
    }

    // The statement is prepared from the text; its parameters, if any, are packed into one buffer
    // and set before it executes; the changed-row count comes from the statement.
    std::int64_t Change(const std::string& text, const std::vector<std::string>& params) override {
        TQueryStatement statement(directory_);
        std::int32_t consumed = 0;
        statement.Prepare(text, consumed);
        if (!params.empty()) {
            // Each value a terminated string after its presence byte.
            std::vector<TFieldDescriptor> descriptors(params.size());
            std::vector<std::uint8_t> values;
            for (std::size_t i = 0; i < params.size(); ++i) {
                TFieldDescriptor& d = descriptors[i];
                d.FieldNumber = static_cast<std::uint16_t>(i + 1);
                d.FieldType = eftString;
                d.PhysicalSize = static_cast<std::uint8_t>(params[i].size() + 1);
                d.Offset = static_cast<std::uint16_t>(values.size());
                values.push_back(1);
                values.insert(values.end(), params[i].begin(), params[i].end());
                values.push_back(0);
            }
            // The count, the descriptors, the packed buffer and its byte length are passed
            // together.
            statement.SetParamValues(static_cast<std::int32_t>(params.size()), descriptors.data(), values.data(),
                                     values.size());
        }
        TDataCursor* cursor = nullptr;
        statement.Execute(cursor);
        return statement.GetRowCount();
    }

    // The copy takes the comic table's field descriptors with Offset reset to 0; an auto-increment
    // integer becomes a plain integer, so the id is a plain integer as TSqlSide requires. A unique
    // single-field index on field 1 serves as the primary key.
    void CreateIssuesCopy(const std::string& name) override {
        std::vector<TFieldDescriptor> fields;
        {
            TDataCursor issues(directory_);
            issues.SetTableName("comic");
            issues.Open();
            for (std::int32_t i = 1; i <= issues.GetFieldCount(); ++i) {
                TFieldDescriptor d{};
                issues.GetTableFieldDesc(i, d);
                d.Offset = 0;
                if (d.FieldType == eftInteger && d.SubType == efsAutoIncrement) d.SubType = 0;
                fields.push_back(d);
            }
            // The comic cursor is closed at the end of its scope, before the copy is created.
            issues.Close(false);
        }
        TIndexDescriptor primary{};
        primary.Unique = 1;
        primary.FieldCount = 1;
        primary.FieldNumbers[0] = 1;
        TDataCursor copy(directory_);
        copy.SetTableName(name);
        copy.SetExclusive(true);
        copy.CreateTable({.UserMajorVersion = 4, .BlobBlockSize = 512,
                          .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                          .Indexes = &primary});
    }

    std::string Durability() const override {
        return "shared open; UPDATE, DELETE and INSERT ... SELECT each in a transaction of their own, "
               "files flushed to disk at its end";
    }

    std::string Memory() const override { return kEngineMemory; }

    // Reads the physical record size of an open table and derives the rows per commit from it
    // through EngineRowsPerCommit.
    TCommitShape CommitShape(const std::string& table) {
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.Open();
        TCommitShape shape;
        shape.RecordBytes = cursor.GetPhysicalRecordSize();
        shape.RowsPerCommit = EngineRowsPerCommit(shape.RecordBytes);
        cursor.Close(false);
        return shape;
    }

private:
    // The session scope is created only once and survives a reopen; the private directory is set
    // before the database opens.
    void OpenDatabase(const std::string& dir, const std::string& privateDir) {
        if (!sessions_) sessions_ = std::make_unique<TSessionListScope>();
        DefaultSessionComponent()->SetPrivateDir(privateDir);
        database_ = DefaultSessionComponent()->OpenDatabase(dir);
        directory_ = database_->EngineDirectory();
    }

    // The raw value bytes are decoded with memcpy, so alignment does not matter: float as a
    // double, smallint and boolean as 16 bits, and any other type as 32 bits.
    static double Number(std::uint8_t type, const char* value) {
        switch (type) {
            case eftFloat: {
                double v;
                std::memcpy(&v, value, sizeof v);
                return v;
            }
            case eftSmallInt:
            case eftBoolean: {
                std::int16_t v;
                std::memcpy(&v, value, sizeof v);
                return v;
            }
            default: {
                std::int32_t v;
                std::memcpy(&v, value, sizeof v);
                return v;
            }
        }
    }

    // Inserts through an exclusive cursor, outside any transaction: the
    // filling is not what is measured.
    void Fill(const char* table, const std::function<void(TRecordWriter&)>& rows) {
        // The exclusive cursor is opened, the rows are written through a writer bound to it, and
        // then it is closed.
        TDataCursor cursor(directory_);
        cursor.SetTableName(table);
        cursor.SetExclusive(true);
        cursor.Open();
        TRecordWriter writer(cursor);
        rows(writer);
        cursor.Close(true);
    }

    // The session scope outlives the database and cursors; Close resets it last.
    std::unique_ptr<TSessionListScope> sessions_;
    std::vector<std::unique_ptr<TDataCursor>> held_;
    TVantrelDatabase* database_ = nullptr;
    TDataDirectory* directory_ = nullptr;
};

}  // namespace

// Returns a closed engine side; Create or Open must be called before any statement.
std::unique_ptr<TSqlSide> MakeEngineSql() { return std::make_unique<TEngineSql>(); }

// The interval comes from TDataQuery's default for records of that size.
std::int32_t EngineRowsPerCommit(std::int32_t recordBytes) { return TDataQuery::DefaultCommitInterval(recordBytes); }

// The database must already exist in dir; a side of its own is opened (holding both tables), the
// shape is read, and the side is closed again.
TCommitShape EngineCommitShape(const std::string& dir, const std::string& privateDir, const std::string& table) {
    TEngineSql engine;
    engine.Open(dir, privateDir);
    const TCommitShape shape = engine.CommitShape(table);
    engine.Close();
    return shape;
}

}  // namespace bench
