// Running CREATE TABLE, CREATE INDEX, ALTER TABLE, DROP TABLE and DROP
// INDEX through the closed cursor placed at planning: the definitions become
// field and index descriptors and one table operation of the cursor. Every
// refusal of the statement itself is raised before the table changes.
//
// ALTER TABLE loses no record in silence: a record the new structure cannot
// hold (a duplicate key, a new required, minimum or maximum rule) stops it,
// the table staying as it was; values that a type change cuts or changes are
// counted in the row count.
#include "engine/sql/execution/definition_execution.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Codes of the restructure's notices about records.
enum : std::int32_t { kNoticeOther = 0, kNoticeDuplicate = 1, kNoticeValidity = 2, kNoticeLost = 4 };

[[noreturn]] void FailColumnNotFound(const std::string& name) {
    RaiseEngineError(err::SqlError, {}, {}, {}, "Column " + name + " not found");
}

// An index definition as a descriptor; `numberOf` gives the number the
// receiving call reads for a column name, 0 for none.
TIndexDescriptor IndexDescriptorOf(TCreateIndex& index, const std::string& tableName,
                                   const std::function<std::int16_t(const std::string&)>& numberOf) {
    index.BuildColumnList();
    TIndexDescriptor desc{};
    desc.Name.Set(index.IndexName);
    desc.Unique = index.Unique ? 1 : 0;
    desc.Descending = index.Descending ? 1 : 0;
    desc.CaseInsensitive = index.CaseInsensitive ? 1 : 0;
    desc.Compression = static_cast<std::uint8_t>(index.Compression);
    // The descriptor has room for so many columns and no more.
    if (index.ColumnNames.size() > static_cast<std::size_t>(kMaxIndexFields))
        RaiseEngineError(err::InvalidKeySize, tableName, {}, index.IndexName.empty() ? "Primary" : index.IndexName);
    desc.FieldCount = static_cast<std::uint8_t>(index.ColumnNames.size());
    for (std::size_t i = 0; i < index.ColumnNames.size(); ++i) {
        const std::int16_t number = numberOf(index.ColumnNames[i]);
        if (number == 0) FailColumnNotFound(index.ColumnNames[i]);
        desc.FieldNumbers[i] = number;
    }
    return desc;
}

// The field number of a descriptor whose name is `name` (any case), 0 for none.
std::int16_t NumberByName(const std::vector<TFieldDescriptor>& fields, const std::string& name) {
    for (const TFieldDescriptor& field : fields)
        if (SameTextIgnoreCase(field.Name.Get(), name)) return static_cast<std::int16_t>(field.FieldNumber);
    return 0;
}

std::size_t PositionByName(const std::vector<TFieldDescriptor>& fields, const std::string& name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameTextIgnoreCase(fields[i].Name.Get(), name)) return i;
    FailColumnNotFound(name);
}

// The definition target open for one statement: closed again however the
// statement ends, its password callback held as long as it may open.
class TOpenTarget {
public:
    TOpenTarget(TDataCursor& cursor, void* context, TQueryParts::TPasswordRoutine routine) : cursor_(cursor) {
        cursor.SetPasswordCallback(context, routine);
    }
    ~TOpenTarget() {
        ReleaseQuietly([this] { cursor_.Close(false); });
        cursor_.SetPasswordCallback(nullptr, nullptr);
    }
    TOpenTarget(const TOpenTarget&) = delete;
    TOpenTarget& operator=(const TOpenTarget&) = delete;
    void Open() { cursor_.Open(); }
    void Close() { cursor_.Close(false); }

private:
    TDataCursor& cursor_;
};

// Watches a restructure's copy of the records: the first record it would
// lose stops it; rows whose values it cut or changed are counted. Every
// record copied is reported to the progress routine after its notices.
struct TAlterWatch {
    std::int32_t RecordsDone = 0;
    bool RowChanged = false;
    std::int32_t ChangedRows = 0;
    bool Refused = false;
    std::int32_t RefusedRecord = 0;
    std::string Reason;

    static void Notice(void* context, std::int32_t code, const std::string& name, bool& continueWork, bool&) {
        auto& watch = *static_cast<TAlterWatch*>(context);
        switch (code) {
            case kNoticeLost:
                watch.RowChanged = true;
                return;
            case kNoticeDuplicate:
                watch.Reason = "duplicate key in index " + name;
                break;
            case kNoticeValidity:
                watch.Reason = "value of column " + name + " outside its validity check";
                break;
            case kNoticeOther:
                watch.Reason = "record cannot be written";
                break;
            default:
                return;  // a dropped column's value goes as the statement asked
        }
        if (!watch.Refused) {
            watch.Refused = true;
            watch.RefusedRecord = watch.RecordsDone + 1;
        }
        continueWork = false;
    }
    static void Progress(void* context, std::int32_t, std::int32_t) {
        auto& watch = *static_cast<TAlterWatch*>(context);
        ++watch.RecordsDone;
        if (watch.RowChanged) ++watch.ChangedRows;
        watch.RowChanged = false;
    }
};

}  // namespace

TDefinitionExecutor::TDefinitionExecutor(TQueryParts& query)
    : query_(query), parsed_(query.Parsed()), run_(query.Run()) {}

void TDefinitionExecutor::Execute() {
    run_.SetRowCount(0);
    TDataCursor& cursor = *run_.ResultCursor();
    cursor.SetExclusive(true);
    cursor.SetInMemory(parsed_.Memory);
    cursor.SetTemporary(false);
    cursor.SetQueryResult(false);
    switch (parsed_.Kind) {
        case TStatementKind::CreateTable: ExecuteCreateTable(); break;
        case TStatementKind::CreateIndex: ExecuteCreateIndex(); break;
        case TStatementKind::AlterTable: ExecuteAlterTable(); break;
        case TStatementKind::DropTable: ExecuteDropTable(); break;
        case TStatementKind::DropIndex: ExecuteDropIndex(); break;
        default: break;
    }
}

void TDefinitionExecutor::ExecuteCreateTable() {
    std::vector<TFieldDescriptor> fields(parsed_.CreateFields.size());
    for (std::size_t i = 0; i < parsed_.CreateFields.size(); ++i)
        parsed_.CreateFields[i]->ToFieldDescriptor(static_cast<std::uint16_t>(i + 1), fields[i]);
    TIndexDescriptor primary{};
    if (!parsed_.CreateIndexes.empty()) {
        primary = IndexDescriptorOf(*parsed_.CreateIndexes.front(), parsed_.TargetTableName,
                                    [&fields](const std::string& name) { return NumberByName(fields, name); });
    }
    run_.ResultCursor()->CreateTable({.LanguageID = parsed_.LanguageID,
                                      .SortID = parsed_.SortID,
                                      .UserMajorVersion = parsed_.UserMajorVersion,
                                      .UserMinorVersion = parsed_.UserMinorVersion,
                                      .Encrypted = parsed_.Encrypted,
                                      .Password = parsed_.Password,
                                      .Description = parsed_.Description,
                                      .BlobBlockSize = parsed_.BlobBlockSize,
                                      .FieldCount = static_cast<std::int32_t>(fields.size()),
                                      .Fields = fields.data(),
                                      .IndexCount = 0,
                                      .Indexes = &primary,
                                      .AllowNoPrimaryIndex = true,
                                      .Overwrite = false});
}

void TDefinitionExecutor::ExecuteCreateIndex() {
    TDataCursor& cursor = *run_.ResultCursor();
    TOpenTarget target(cursor, query_.PasswordContext(), query_.PasswordRoutine());
    target.Open();
    // The cursor reads an index's columns as positions among the table's
    // fields, whatever the fields' numbers.
    const TIndexDescriptor index =
        IndexDescriptorOf(*parsed_.CreateIndexes.front(), parsed_.TargetTableName, [&cursor](const std::string& name) {
            for (std::int32_t position = 1; position <= cursor.GetFieldCount(); ++position) {
                TFieldDescriptor field{};
                cursor.GetTableFieldDesc(position, field);
                if (SameTextIgnoreCase(field.Name.Get(), name)) return static_cast<std::int16_t>(position);
            }
            return std::int16_t{0};
        });
    cursor.AddIndex(index);
    target.Close();
}

void TDefinitionExecutor::ExecuteAlterTable() {
    TDataCursor& cursor = *run_.ResultCursor();
    TOpenTarget target(cursor, query_.PasswordContext(), query_.PasswordRoutine());
    target.Open();

    // 1. What the statement does not name stays as the table has it. A new
    //    language without a sort takes that language's default order.
    bool encrypted = parsed_.Encrypted;
    std::string password = parsed_.Password;
    if (!parsed_.EncryptedGiven) {
        encrypted = cursor.IsEncrypted();
        password.clear();
        if (encrypted) cursor.GetTablePassword(password);
    }
    const auto languageId =
        parsed_.LanguageGiven ? parsed_.LanguageID : static_cast<std::int16_t>(cursor.GetLanguageID());
    const auto sortId =
        parsed_.SortGiven || parsed_.LanguageGiven ? parsed_.SortID : static_cast<std::int16_t>(cursor.GetSortID());
    const std::uint32_t blockSize = parsed_.BlobBlockSizeGiven ? parsed_.BlobBlockSize : cursor.GetBlobBlockSize();
    std::string description = parsed_.Description;
    if (!parsed_.DescriptionGiven) cursor.GetDescription(description);
    const std::uint16_t major = parsed_.UserMajorVersionGiven ? parsed_.UserMajorVersion : cursor.GetUserMajorVersion();
    const std::uint16_t minor = parsed_.UserMinorVersionGiven ? parsed_.UserMinorVersion : cursor.GetUserMinorVersion();
    // New rows would take ids that rows of the table have.
    const std::int32_t lastId = cursor.GetLastRecordId();
    if (parsed_.LastAutoInc != -1 && parsed_.LastAutoInc < lastId)
        FailSql("LAST AUTOINC specified (" + std::to_string(parsed_.LastAutoInc) + ") is invalid, it must be at least " +
             std::to_string(lastId));

    // 2. The table's fields in order.
    std::vector<TFieldDescriptor> fields(static_cast<std::size_t>(cursor.GetFieldCount()));
    std::uint16_t largest = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        cursor.GetTableFieldDesc(static_cast<std::int32_t>(i + 1), fields[i]);
        largest = std::max(largest, fields[i].FieldNumber);
    }

    // 3. The column definitions in statement order.
    struct TDropped {
        std::uint16_t Number;
        std::string Name;
    };
    std::vector<TDropped> dropped;
    for (const auto& item : parsed_.CreateFields) {
        const TCreateField& def = *item;
        const std::size_t count = fields.size();
        if (def.AtPosition != 0 && def.AtPosition > count)
            FailSql("AT column position must be between 1 and " + std::to_string(count));
        if (def.Add) {
            TFieldDescriptor field{};
            def.ToFieldDescriptor(++largest, field);
            const std::size_t at = def.AtPosition != 0 ? def.AtPosition - 1u : count;
            fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), field);
        } else if (def.Redefine) {
            std::size_t at = PositionByName(fields, def.ColumnName);
            if (def.AtPosition != 0) {
                const TFieldDescriptor moved = fields[at];
                fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
                at = def.AtPosition - 1u;
                fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), moved);
            }
            // Only what the statement names changes; the number stays, and
            // with it the column's data.
            TFieldDescriptor& field = fields[at];
            if (def.TypeGiven) def.SetType(field);
            if (!def.NewName.empty()) field.Name.Set(def.NewName);
            if (def.DescriptionGiven) field.Description.Set(def.Description);
            if (def.CharCaseGiven) field.CharCase = static_cast<std::uint8_t>(def.CharCase);
            if (def.RequiredGiven) field.Required = def.Required ? 1 : 0;
            if (def.DefaultGiven) field.DefaultValue.Set(def.DefaultText);
            if (def.MinimumGiven) field.MinValue.Set(def.MinimumText);
            if (def.MaximumGiven) field.MaxValue.Set(def.MaximumText);
        } else if (def.Drop) {
            const std::size_t at = PositionByName(fields, def.ColumnName);
            dropped.push_back({fields[at].FieldNumber, fields[at].Name.Get()});
            fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

    // 4. The indexes: a new primary index or none; the secondary ones as they are.
    std::vector<TIndexDescriptor> indexes(static_cast<std::size_t>(cursor.GetIndexCount()) + 1);
    const bool hadPrimary = !cursor.HasNoPrimaryIndex();
    for (std::size_t slot = 0; slot < indexes.size(); ++slot)
        if (slot > 0 || hadPrimary) cursor.GetIndexDesc(static_cast<std::int32_t>(slot), indexes[slot]);
    bool primaryReplaced = false;
    for (const auto& item : parsed_.CreateIndexes) {
        TCreateIndex& def = *item;
        primaryReplaced = true;
        if (def.Drop) {
            indexes[0] = TIndexDescriptor{};
            continue;
        }
        if (def.Add && hadPrimary) FailSql("Cannot REDEFINE the primary key using the ADD keyword");
        indexes[0] = IndexDescriptorOf(def, parsed_.TargetTableName,
                                       [&fields](const std::string& name) { return NumberByName(fields, name); });
    }
    // A key keeps every column it has: a dropped one is refused by name.
    for (std::size_t slot = primaryReplaced ? 1 : 0; slot < indexes.size(); ++slot) {
        const TIndexDescriptor& index = indexes[slot];
        for (std::int32_t k = 0; k < index.FieldCount && k < kMaxIndexFields; ++k)
            for (const TDropped& column : dropped)
                if (index.FieldNumbers[k] == column.Number) FailColumnNotFound(column.Name);
    }

    // 5. Closed for the restructure, which opens the table itself.
    target.Close();

    // 6. The restructure, watched record by record.
    TAlterWatch watch;
    cursor.SetAlterNoticeCallback(&watch, &TAlterWatch::Notice);
    cursor.SetAlterProgressCallback(&watch, &TAlterWatch::Progress);
    struct TCallbacks {
        TDataCursor& Cursor;
        ~TCallbacks() {
            Cursor.SetAlterNoticeCallback(nullptr, nullptr);
            Cursor.SetAlterProgressCallback(nullptr, nullptr);
        }
    } reset{cursor};
    cursor.AlterTable({.LanguageID = languageId,
                       .SortID = sortId,
                       .UserMajorVersion = major,
                       .UserMinorVersion = minor,
                       .Encrypted = encrypted,
                       .Password = password,
                       .Description = description,
                       .BlobBlockSize = blockSize,
                       .FieldCount = static_cast<std::int32_t>(fields.size()),
                       .Fields = fields.data(),
                       .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                       .Indexes = indexes.data(),
                       .AllowNoPrimaryIndex = true,
                       .LastAutoInc = parsed_.LastAutoInc,
                       .NoBackup = parsed_.NoBackup});
    if (watch.Refused)
        RaiseEngineError(err::SqlError, parsed_.TargetTableName, {}, {},
                         "ALTER TABLE would lose record " + std::to_string(watch.RefusedRecord) + " (" + watch.Reason +
                             "); the table is unchanged");
    run_.SetRowCount(watch.ChangedRows);
}

void TDefinitionExecutor::ExecuteDropTable() { run_.ResultCursor()->DeleteTable(); }

void TDefinitionExecutor::ExecuteDropIndex() {
    TDataCursor& cursor = *run_.ResultCursor();
    TOpenTarget target(cursor, query_.PasswordContext(), query_.PasswordRoutine());
    target.Open();
    // The primary index has no name of its own.
    cursor.DeleteIndex(SameTextIgnoreCase(parsed_.IndexName, "PRIMARY") ? std::string() : parsed_.IndexName, true);
    target.Close();
}

}  // namespace vantrel
