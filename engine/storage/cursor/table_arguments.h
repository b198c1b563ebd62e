#pragma once
// The arguments of TDataCursor::CreateTable, TDataCursor::AlterTable and
// TDataCursor::FlushChanges, one named member per argument. Every member has a default so that callers name
// only what they set.
#include <cstdint>
#include <string>

#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/table/field_descriptor.h"

namespace vantrel {

// A new table: its header properties, its fields and its indexes.
// Indexes[0] is the primary index (no fields for none), Indexes[1..IndexCount]
// the secondary ones. CreateTable checks the descriptors and completes them
// in place, so they are not const.
struct TCreateTableParams {
    std::int16_t LanguageID = 0;
    std::int16_t SortID = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password{};
    std::string Description{};
    std::uint32_t BlobBlockSize = 0;
    std::int32_t FieldCount = 0;
    TFieldDescriptor* Fields = nullptr;
    std::int32_t IndexCount = 0;
    TIndexDescriptor* Indexes = nullptr;
    bool AllowNoPrimaryIndex = false;
    // Replaces a table of that name instead of raising err::TableExists.
    bool Overwrite = false;
    // An unencrypted in-memory table outside a transaction is left open on
    // the creating cursor, instead of closed and opened again (it has no
    // files to reach the disk); otherwise the cursor stays closed.
    bool OpenAfter = false;
};

// The new definition of a closed table; the descriptors are copied.
struct TAlterTableParams {
    std::int16_t LanguageID = 0;
    std::int16_t SortID = 0;
    std::uint16_t UserMajorVersion = 0;
    std::uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password{};
    std::string Description{};
    std::uint32_t BlobBlockSize = 0;
    std::int32_t FieldCount = 0;
    const TFieldDescriptor* Fields = nullptr;
    std::int32_t IndexCount = 0;
    const TIndexDescriptor* Indexes = nullptr;
    bool AllowNoPrimaryIndex = false;
    // -1 keeps the table's last auto-increment value.
    std::int32_t LastAutoInc = 0;
    bool NoBackup = false;
};

// What TDataCursor::FlushChanges writes besides the changed records, pages
// and blocks.
struct TFlushParams {
    // The caches shrink to their least size afterwards.
    bool TrimCaches = false;
    // The data and BLOB file headers are written even when unchanged.
    bool ForceDataHeaders = false;
    bool ForceIndexHeader = false;
};

}  // namespace vantrel
