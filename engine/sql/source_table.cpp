/*
 * Holds one FROM-list table of a query: its name resolved against a directory path, its
 * correlation name, cursor, record buffer and joins to other tables. SetTableName and
 * SetCorrelationName take effect only while no cursor is open. AllocRecordBuffer sizes the buffer
 * from the cursor, so it must follow opening the cursor. The two comparators order tables by
 * FromNumber or Position for generic sorting.
 */
#include "engine/sql/source_table.h"

#include <algorithm>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Empty when the query, its statement or the statement's directory is null, so a table with no
// statement gets an empty DirectoryPath.
std::string StatementDirectoryPath(const TDataQuery* query) {
    const TDataDirectory* directory = query && query->Statement() ? query->Statement()->Directory() : nullptr;
    return directory ? directory->Path() : std::string();
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int Order(std::uint16_t a, std::uint16_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

TSourceTable::TSourceTable(TDataQuery* query) : Query(query) {}

// Joins go first, then the buffer; the cursor is closed through ReleaseQuietly, and last the
// directory is handed back to its session.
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
    // Ignored once the cursor is open, or when the name is unchanged.
    if ((Cursor && Cursor->IsOpen()) || name == TableName) return;
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Example: "C:\data\parts.db" becomes "C:/data/parts.db", loses "C:", leaving
    // "/data/parts.db"; the last slash is at 5, so the table is "parts.db" in "/data/". The drive
    // letter is never kept in DirectoryPath.
    const bool hasDrive = path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0]);
    if (hasDrive) path.erase(0, 2);
    const std::size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    // An in-memory table keeps only the file name; its directory is always kMemoryTablePath.
    if (InMemory) {
        TableName = fileName;
        DirectoryPath = kMemoryTablePath;
    } else if (hasDrive || slash != std::string::npos) {
        TableName = fileName;
        // "C:parts.db" has a drive but no slash, so it falls back to the statement's directory.
        DirectoryPath = slash == std::string::npos ? StatementDirectoryPath(Query) : path.substr(0, slash + 1);
    } else {
        // A bare name is kept exactly as written, backslashes included.
        TableName = name;
        DirectoryPath = StatementDirectoryPath(Query);
    }
    // Only fills an empty correlation name, so an explicit one set earlier survives; "parts.db"
    // gives "parts".
    if (CorrelationName.empty()) CorrelationName = RemoveFileExt(TableName);
}

void TSourceTable::SetCorrelationName(const std::string& name) {
    if ((Cursor && Cursor->IsOpen()) || name == CorrelationName) return;
    CorrelationName = name;
}

void TSourceTable::FreeRecordBuffer() {
    EngineFreeMem(RecordBuffer);
    RecordBuffer = nullptr;
}

void TSourceTable::AllocRecordBuffer() {
    FreeRecordBuffer();
    RecordSize = Cursor ? Cursor->RecordSize() : 0;
    // At least one byte is requested, so a table with no cursor or a zero record size still gets a
    // buffer.
    RecordBuffer = static_cast<std::uint8_t*>(EngineGetMem(RecordSize > 0 ? RecordSize : 1));
}

// Field numbers are 1-based; 0 means no cursor or no match, and names compare without case.
std::int32_t TSourceTable::FindField(const std::string& name) const {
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

std::int32_t TSourceTable::FirstField(std::string& name) const {
    name.clear();
    // Returns 0 with an empty name when there is no cursor or no field.
    if (!Cursor || Cursor->GetFieldCount() < 1) return 0;
    TFieldDescriptor desc{};
    Cursor->GetTableFieldDesc(1, desc);
    name = desc.Name.Get();
    return 1;
}

// A new condition joins an existing link to the same target when the kinds match or the existing
// link is Plain; otherwise a new link is added.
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

// Plain links are not counted as joins here.
bool TSourceTable::HasJoinTo(const TSourceTable* target) const {
    return std::any_of(Joins.begin(), Joins.end(),
                       [target](const auto& j) { return j->Target == target && j->Kind != TJoinKind::Plain; });
}

// Takes void pointers to TSourceTable for a generic sort; returns -1, 0 or 1.
int CompareByFromNumber(void* a, void* b) {
    return Order(static_cast<TSourceTable*>(a)->FromNumber, static_cast<TSourceTable*>(b)->FromNumber);
}

int CompareByPosition(void* a, void* b) {
    return Order(static_cast<TSourceTable*>(a)->Position, static_cast<TSourceTable*>(b)->Position);
}

}  // namespace vantrel
