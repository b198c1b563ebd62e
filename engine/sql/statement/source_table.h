#pragma once
// One table a query reads or changes: an item of FROM or JOIN, or the target
// of INSERT, UPDATE and DELETE. It knows where the table lives and how the
// statement calls it; the planner opens it and links it to the tables joined
// to it. Owned by its query; owns its join edges, its cursor (with the
// record buffer of the current row) and a reference to its directory.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement/table_join.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TDataCursor;
class TDataDirectory;
class TQueryScope;

// The directory path of a table in the in-memory store.
inline constexpr const char* kMemoryTablePath = "Memory";

class TSourceTable : public TEngineObject {
public:
    explicit TSourceTable(const TQueryScope* query);
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;
    // Frees the edges and the record buffer, closes the cursor and releases
    // the directory.
    ~TSourceTable();

    // Splits a written table name into directory path and table name. "\"
    // and "/" both separate directories and a drive prefix ("C:") is
    // ignored; without a directory part the table is in the statement's
    // database. An unset correlation name becomes the table name without
    // extension. Ignored while the cursor is open.
    void SetTableName(const std::string& name);
    void SetCorrelationName(const std::string& name);
    // A buffer of the cursor's record size for the current row.
    void AllocRecordBuffer();
    // 1-based number of the first field of that name (any case), 0 for none.
    std::int32_t FindField(const std::string& name) const;
    // Number and name of the table's first field; 0 without an open cursor.
    std::int32_t FirstField(std::string& name) const;
    // ANDs the condition onto the edge to the target whose kind is `kind` or
    // plain, or makes a new edge.
    void AddJoin(TJoinKind kind, TSourceTable* target, TExpTokenPtr condition);
    // True when an edge with a kind leads to the target.
    bool HasJoinTo(const TSourceTable* target) const;

    const TQueryScope* const Query;
    TDataDirectory* Directory = nullptr;  // a reference taken from the session
    std::unique_ptr<TDataCursor> Cursor;
    bool InMemory = false;
    std::uint16_t Position = 0;    // 1-based place in the planned join order
    std::uint16_t FromNumber = 0;  // 1-based order in which it was written
    std::string DirectoryPath;
    std::string TableName;
    std::string CorrelationName;
    std::int32_t FieldCount = 0;  // of the table itself, read at open
    std::int32_t RecordSize = 0;
    std::uint8_t* RecordBuffer = nullptr;  // engine heap
    std::vector<std::unique_ptr<TTableJoin>> Joins;
    std::int32_t CurrentJoin = 0;
    // Rows read since the enumeration last started on this table: the
    // 1-based ordinal of the current row, reported as progress.
    std::int32_t RowsRead = 0;
    // Rows read from this table in the current execution, over every restart.
    std::int64_t RowsReadInExecution = 0;

private:
    void FreeRecordBuffer();
};

// A BLOB value of a record buffer of the table read whole; the buffer
// itself is left as it was (the open value goes with a copy).
std::vector<std::uint8_t> ReadWholeBlob(const TSourceTable& table, std::int32_t fieldNo, const std::uint8_t* record);
// Reads a column of a source table's current row into the node; the column
// value routine of every evaluation over source rows (the context is unused).
void ReadSourceColumn(void* context, const void* record, TExpToken* node);

// Source-table orders for the engine's list sort: -1, 0 or 1.
int CompareByFromNumber(void* a, void* b);
int CompareByPosition(void* a, void* b);

}  // namespace vantrel
