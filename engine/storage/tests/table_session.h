#pragma once
// One session with its directory on a test's folder (lock retries short), and
// a record with a memo appended as the cursor appends it, for the tests of
// open tables and their locks.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/data_table.h"

namespace vantrel::storage_tests {

struct TableSession {
    explicit TableSession(const std::string& path) {
        session.LockRetryCount = 2;
        session.LockWaitTime = 1;
        directory = std::make_unique<TDataDirectory>(&session);
        directory->SetIdentity("db", path, path);
    }
    TDataTable* Open(bool exclusive = false) {
        TDataTable* table = nullptr;
        TTableOpenOptions options;
        options.Exclusive = exclusive;
        EXPECT_EQ(directory->OpenTable("books", table, options), 0);
        return table;
    }
    TDataSession session;
    std::unique_ptr<TDataDirectory> directory;
};

// Appends a record under the write bracket, with a memo when one is given,
// written back at once unless the table is held exclusively. A record
// without a memo leaves the BLOB file with nothing to write.
inline void InsertRecord(TDataTable* table, const std::string* memo) {
    table->BeginWrite();
    TRecord* record = nullptr;
    table->DataFile()->AllocateRecord(nullptr, record);
    std::uint8_t* b = record->Buffer();
    std::memset(b, 0, static_cast<std::size_t>(record->RecordLength()));
    const std::int32_t number = record->RecordNumber();
    const std::int32_t id = table->DataFile()->NextRecordId();
    std::memcpy(b + 1, &number, 4);
    std::memcpy(b + 5, &id, 4);
    if (memo != nullptr) {
        TBlobBuffer blob(table->BlobFile(), nullptr);
        blob.BlobId = table->DataFile()->NextBlobId();
        blob.SetSize(static_cast<std::int32_t>(memo->size()));
        std::memcpy(blob.GetBuffer(), memo->data(), memo->size());
        blob.Save();
        std::memcpy(b + 10, &blob.FirstBlock, 4);
        std::memcpy(b + 14, &blob.BlobId, 4);
    }
    record->Dirty = true;
    table->DataFile()->ReleaseRecord(record);
    table->IndexFile()->IncRecordCount();
    if (!table->Exclusive) table->FlushBuffers(false, true, true);
    table->EndWrite();
}

inline void InsertWithMemo(TDataTable* table, const std::string& memo) { InsertRecord(table, &memo); }

}  // namespace vantrel::storage_tests
