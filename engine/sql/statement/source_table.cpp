/*
 * Implements a source table's name handling, record buffer, field lookup and join edges, and the
 * column reader that every evaluation over source rows calls. SetTableName fixes where the table
 * lives before its cursor opens. Once the cursor is open, AllocRecordBuffer sizes the buffer that
 * each row is read into. ReadSourceColumn then reads values from that buffer through the owning
 * table's cursor; BLOB columns are read whole from a copy of the record.
 */
#include "engine/sql/statement/source_table.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/statement/statement_scope.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// The mode ReadWholeBlob opens each BLOB with.
constexpr std::int32_t kBlobReadMode = 1;

// Empty when the query has no statement or the statement has no directory, so the table then gets
// an empty directory path.
std::string StatementDirectoryPath(const TQueryScope* query) {
    const TDataDirectory* directory = query && query->Statement() ? query->Statement()->Directory() : nullptr;
    return directory ? directory->Path() : std::string();
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Three-way order for the list sort callbacks: Order(2, 5) is -1, Order(5, 5) is 0.
int Order(std::uint16_t a, std::uint16_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

TSourceTable::TSourceTable(const TQueryScope* query) : Query(query) {}

// Edges go first because each edge's destructor drops its filter from its target's cursor. A close
// error is swallowed so teardown goes on. The directory reference goes back to its session last,
// after the cursor is closed.
TSourceTable::~TSourceTable() {
    Joins.clear();
    FreeRecordBuffer();
    if (Cursor) {
        ReleaseQuietly([this] { Cursor->Close(false); });
        Cursor.reset();
    }
    if (Directory) {
        if (TDataSession* session = Directory->Session()) session->CloseDirectory(Directory);
        Directory = nullptr;
    }
}

void TSourceTable::SetTableName(const std::string& name) {
    // Ignored while the cursor is open. An unchanged name keeps the current split and correlation
    // name.
    if ((Cursor && Cursor->IsOpen()) || name == TableName) return;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A drive prefix is an ASCII letter followed by a colon at the very start: "C:x" has one,
    // "1:x" does not.
    const bool hasDrive = path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]);
    if (hasDrive) path.erase(0, 2);
    const std::size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    // An in-memory table keeps only the file name; any directory that was written is replaced by
    // the memory store's path.
    if (InMemory) {
        TableName = fileName;
        DirectoryPath = kMemoryTablePath;
    } else if (hasDrive || slash != std::string::npos) {
        TableName = fileName;
        DirectoryPath = slash == std::string::npos ? StatementDirectoryPath(Query) : path.substr(0, slash + 1);
    } else {
        TableName = name;
        DirectoryPath = StatementDirectoryPath(Query);
    }
    // Only an empty correlation name is filled, so a later rename keeps the first derived one,
    // e.g. "parts" from "parts.db".
    if (CorrelationName.empty()) CorrelationName = RemoveFileExt(TableName);
}

void TSourceTable::SetCorrelationName(const std::string& name) {
    // The same open-cursor guard as SetTableName.
    if ((Cursor && Cursor->IsOpen()) || name == CorrelationName) return;
    CorrelationName = name;
}

void TSourceTable::FreeRecordBuffer() {
    EngineFreeMem(RecordBuffer);
    RecordBuffer = nullptr;
}

// Replaces any old buffer, sized from the current cursor. Without a cursor, or with a zero record
// size, it still asks for one byte.
void TSourceTable::AllocRecordBuffer() {
    FreeRecordBuffer();
    RecordSize = Cursor ? Cursor->RecordSize() : 0;
    RecordBuffer = static_cast<std::uint8_t*>(EngineGetMem(RecordSize > 0 ? RecordSize : 1));
}

std::int32_t TSourceTable::FindField(const std::string& name) const {
    // Without a cursor the answer is 0, the same as no match.
    if (!Cursor) return 0;
    TFieldDescriptor desc{};
    // The table's own fields: a live result's cursor shows result columns.
    const std::int32_t count = FieldCount > 0 ? FieldCount : Cursor->GetFieldCount();
    for (std::int32_t i = 1; i <= count; ++i) {
        Cursor->GetTableFieldDesc(i, desc);
        if (SameTextIgnoreCase(desc.Name.Get(), name)) return i;
    }
    return 0;
}

// Unlike FindField, this counts the cursor's fields, not FieldCount. With no cursor or no fields
// it returns 0 and leaves the name empty.
std::int32_t TSourceTable::FirstField(std::string& name) const {
    name.clear();
    if (!Cursor || Cursor->GetFieldCount() < 1) return 0;
    TFieldDescriptor desc{};
    Cursor->GetTableFieldDesc(1, desc);
    name = desc.Name.Get();
    return 1;
}

// An existing edge to the same target takes the condition when its kind matches or it is plain,
// and AddCondition then gives a plain edge this kind. A different non-plain kind gets a second
// edge to the same target.
void TSourceTable::AddJoin(TJoinKind kind, TSourceTable* target, TExpTokenPtr condition) {
    for (const auto& join : Joins) {
        if (join->Target == target && (join->Kind == kind || join->Kind == TJoinKind::Plain)) {
            join->AddCondition(kind, std::move(condition));
            return;
        }
    }
    auto join = std::make_unique<TTableJoin>(this, kind, target);
    join->Condition = std::move(condition);
    Joins.push_back(std::move(join));
}

// Plain edges are not counted, so a target reached only by a plain edge gives false.
bool TSourceTable::HasJoinTo(const TSourceTable* target) const {
    return std::any_of(Joins.begin(), Joins.end(),
                       [target](const auto& j) { return j->Target == target && j->Kind != TJoinKind::Plain; });
}

int CompareByFromNumber(void* a, void* b) {
    return Order(static_cast<TSourceTable*>(a)->FromNumber, static_cast<TSourceTable*>(b)->FromNumber);
}

int CompareByPosition(void* a, void* b) {
    return Order(static_cast<TSourceTable*>(a)->Position, static_cast<TSourceTable*>(b)->Position);
}

// Works on a copy so opening the BLOB leaves the caller's record untouched. A failing step skips
// the later ones, yet FreeBlob still runs before the error is raised with the table name. A size
// of zero or less gives an empty vector and no read.
std::vector<std::uint8_t> ReadWholeBlob(const TSourceTable& table, std::int32_t fieldNo, const std::uint8_t* record) {
    TDataCursor& cursor = *table.Cursor;
    std::vector<std::uint8_t> copy(record, record + cursor.RecordSize());
    std::uint16_t code = cursor.OpenBlob(fieldNo, copy.data(), kBlobReadMode, true, true);
    std::int32_t size = 0;
    if (code == 0) code = cursor.GetBlobSize(fieldNo, copy.data(), size, true);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(size, 0)));
    if (code == 0 && size > 0) {
        std::int32_t read = 0;
        code = cursor.ReadBlob(fieldNo, copy.data(), 0, bytes.data(), size, read, true);
    }
    cursor.FreeBlob(fieldNo, copy.data(), true);
    if (code != 0) RaiseEngineError(code, table.TableName);
    return bytes;
}

// Without a table, cursor or buffer the node becomes a zeroed NULL of at least 8 bytes. A non-BLOB
// field is copied by the cursor into a value one byte longer than its physical size, with a
// minimum of 8.
void ReadSourceColumn(void*, const void*, TExpToken* node) {
    auto* table = static_cast<TSourceTable*>(node->ColumnRef);
    if (!table || !table->Cursor || !table->RecordBuffer) {
        node->SetCapacity(std::max<std::int32_t>(node->DataSize, 8));
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        node->IsNull = 1;
        return;
    }
    TDataCursor& cursor = *table->Cursor;
    const TFieldDescriptor& field = cursor.TableFieldDescriptor(node->FieldNumber);
    const std::uint8_t* record = table->RecordBuffer;
    if (field.FieldType != eftBlob) {
        node->SetCapacity(std::max<std::int32_t>(field.PhysicalSize + 1, 8));
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        bool isNull = false;
        cursor.GetTableFieldValue(node->FieldNumber, record, node->Value, isNull);
        node->IsNull = isNull ? 1 : 0;
        return;
    }
    // A zero byte at the field's offset in the record is taken as NULL without opening the BLOB.
    if (record[field.Offset] == 0) {
        node->SetDataSize(1);
        std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
        node->IsNull = 1;
        return;
    }
    const std::vector<std::uint8_t> bytes = ReadWholeBlob(*table, node->FieldNumber, record);
    // One extra zeroed byte follows the copied bytes; a BLOB that reads back empty is NULL as
    // well.
    node->SetDataSize(static_cast<std::int32_t>(bytes.size()) + 1);
    std::memset(node->Value, 0, static_cast<std::size_t>(node->Capacity));
    if (!bytes.empty()) std::memcpy(node->Value, bytes.data(), bytes.size());
    node->IsNull = bytes.empty() ? 1 : 0;
}

}  // namespace vantrel
