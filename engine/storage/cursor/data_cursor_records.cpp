// Storing and removing a record with its keys in every index, so that the
// cursor's position, counts and record-number sets follow its own changes.
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_key.h"
#include "engine/storage/index/index_tree.h"

namespace vantrel {

// Lists the index slots whose keys follow a record change: slot 0 only when a primary index exists
// and has fields, then every secondary slot from 1 to SecondaryCount. For example, with no primary
// index and two secondaries the result is {1, 2}.
std::vector<std::int32_t> TDataCursor::KeyedSlots() const {
    std::vector<std::int32_t> slots;
    TIndexFile& index = Index();
    if (!index.NoPrimaryIndex() && index.Descriptor(0).FieldCount > 0) slots.push_back(0);
    for (std::int32_t s = 1; s <= index.SecondaryCount(); ++s) slots.push_back(s);
    return slots;
}

// Brings the cursor back in step after its own change. Shared buffers are flushed only when the
// table is not held exclusively, and the range ranks and filter sets are recomputed before
// repositioning because positioning reads them. An empty bookmark falls back to the work record's
// key.
void TDataCursor::AfterRecordChange(const std::vector<std::uint8_t>& bookmark) {
    if (!exclusive_) table_->FlushBuffers(false, true, true);
    SaveChangeCounters();
    RecomputeRangeRanks();
    if (filterActive_) RecomputeSets();
    if (!bookmark.empty()) {
        GotoBookmark(bookmark.data(), true, true);
    } else {
        RepositionOnWorkRecord();
    }
}

// Rebuilds the system deleted index from scratch by keying every record number from 1 up to below
// NextRecordNumber. EndWrite runs on both the normal and the exception path, and the exception is
// rethrown.
void TDataCursor::RebuildDeletedIndex() {
    TDataFile& data = Data();
    TIndexFile& index = Index();
    table_->BeginWrite();
    try {
        TIndexTree system(index, kSysDeletedSlot);
        system.FreeAllPages();
        std::int32_t live = 0;
        std::uint8_t key[kSysDeletedKeySize];
        for (std::int32_t number = 1; number < data.NextRecordNumber(); ++number) {
            TPinnedRecord record;
            data.GetRecord(nullptr, number, true, false, true, record);
            BuildSysDeletedKey(record->Buffer(), key);
            // The key is already copied into the local buffer, so the pin is dropped before the
            // tree write.
            record.Release();
            system.AddKey(key, number);
            // Only records whose key starts with a zero byte are counted into the record count set
            // below.
            if (key[0] == 0) ++live;
        }
        index.SetRecordCount(live);
        table_->SetIndexesMustBeRebuilt(false);
        if (!exclusive_) table_->FlushBuffers(false, false, true);
    } catch (...) {
        table_->EndWrite();
        throw;
    }
    table_->EndWrite();
}


}  // namespace vantrel
