// The checks a table's files pass at the first open of a session, "Sys
// Deleted" listed again from the data file, and the repair that rebuilds
// headers, indexes, the free-record chain and BLOB chains from the records,
// logging every problem it fixes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/cursor/cursor_maintenance.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/record_key_builds.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_key.h"
#include "engine/storage/index/index_tree.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/record_runs.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/field_types.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time_text.h"

namespace vantrel {
namespace {
std::string NowText() { return rtl::DateTimeToStr(rtl::Now()); }

std::string RecordText(std::int32_t recordNumber) { return "physical record # " + std::to_string(recordNumber) + ", "; }
}  // namespace

void TCursorMaintenance::RunFirstOpenChecks() {
    if (state_.table_->UseCount() != 1 || state_.table_->WrittenTo()) return;
    state_.table_->BeginRead();
    try {
        state_.Data().CheckHeader();
        if (!state_.table_->IndexesMustBeRebuilt()) state_.Index().CheckHeader(state_.Data());
        if (TBlobFile* blob = state_.table_->BlobFile()) blob->CheckHeader();
    } catch (...) {
        state_.table_->EndRead();
        throw;
    }
    state_.table_->EndRead();
}

void TCursorMaintenance::VerifyTable() {
    cursor_.CheckClosed();
    cursor_.CheckExclusive();
    cursor_.CheckNotReadOnly();
    const TDataCursor::TCallback<TDataCursor::TLogRoutine> logTo = cursor_.verifyLog_;
    const TDataCursor::TCallback<TDataCursor::TProgressRoutine> progress = cursor_.verifyProgress_;
    const TRepairLog log = [logTo](const std::string& line) {
        if (logTo.Routine_) logTo.Routine_(logTo.Context, line);
    };
    state_.repairing_ = true;
    try {
        cursor_.Open();
    } catch (...) {
        state_.repairing_ = false;
        throw;
    }
    state_.repairing_ = false;
    // A repair that cannot finish leaves a table on disk as it was: what it
    // wrote until then went through the table's journal, which puts it back.
    TDataTable& table = *state_.table_;
    try {
        log("Repair of table " + state_.tableName_ + " started at " + NowText());
        // A journal refused when the table opened left the files as they were.
        const std::string& refusal = state_.table_->Journal().Refusal();
        if (!refusal.empty()) log(refusal);
        TDataFile& data = state_.Data();
        TIndexFile& index = state_.Index();
        const TIndexRebuildScope rebuild(index);
        index.EmptyForRebuild();
        data.RepairHeader(log);
        index.RepairHeader(data, log);
        if (TBlobFile* blob = state_.table_->BlobFile()) blob->RepairHeader(log);
        cursor_.LoadDescriptorCopies();
        const std::int32_t count = data.RecordCount();
        const std::int32_t length = data.RecordLength();
        TDataFileHeader header;
        data.GetHeader(header);
        // New ids for records without one go above every id in the table:
        // the largest is known at the end of the pass, or, once a record
        // without an id comes, from reading the rest of the ids first.
        std::int32_t largest = 0;
        bool largestKnown = false;
        TRecordKeyBuilds keys(state_, state_.KeyedSlots(), true);
        keys.Reserve(count);
        TRecord work(&data);
        work.SetRecordLength(length);
        TRecordRuns records(data, cursor_.Reader(), 1, count);
        std::int32_t live = 0;
        for (std::int32_t n = 1; n <= count; ++n) {
            const std::uint8_t* image = records.Get(n);
            std::memcpy(work.Buffer(), image, static_cast<std::size_t>(length));
            work.SetRecordNumber(n);
            if (!largestKnown) {
                largest = std::max(largest, work.RecordId());
                if (work.RecordId() == 0) {
                    TRecordRuns rest(data, cursor_.Reader(), n + 1, count);
                    for (std::int32_t m = n + 1; m <= count; ++m) {
                        std::int32_t id;
                        std::memcpy(&id, rest.Get(m) + kRecordIdOffset, 4);
                        largest = std::max(largest, id);
                    }
                    largestKnown = true;
                    if (header.LastRecordId < largest) data.SetLastRecordId(largest);
                }
            }
            if (RepairRecord(work, log, keys)) ++live;
            // Only a record the repair changed is written back.
            if (std::memcmp(work.Buffer(), image, static_cast<std::size_t>(length)) != 0) {
                TPinnedRecord record;
                data.GetRecord(cursor_.Reader(), n, false, false, true, record);
                std::memcpy(record->Buffer(), work.Buffer(), static_cast<std::size_t>(length));
                record->Dirty = true;
            }
            if (progress.Routine_) {
                progress.Routine_(progress.Context, n, static_cast<std::int32_t>(std::int64_t{n} * 100 / count));
            }
        }
        const bool lastIdLow = header.LastRecordId < largest;
        if (lastIdLow && !largestKnown) data.SetLastRecordId(largest);
        keys.AddToTrees();
        index.SetRecordCount(live);
        state_.table_->SetIndexesMustBeRebuilt(false);
        if (lastIdLow) log("Invalid next available record ID (auto-increment), error fixed");
        log("Repair of table " + state_.tableName_ + " completed at " + NowText());
    } catch (...) {
        AbandonRepair(table);
        throw;
    }
    // The table, held exclusively, writes everything repaired as it closes.
    try {
        cursor_.Close(false);
    } catch (...) {
        AbandonRepair(table);
        throw;
    }
}

void TCursorMaintenance::AbandonRepair(TDataTable& table) {
    // The repair's own failure is the one reported.
    ReleaseQuietly([&] { table.AbandonChanges(); });
    bool listed = !cursor_.IsOpen();
    if (!listed) {
        try {
            cursor_.Close(false);
        } catch (...) {
            listed = true;
        }
    }
    // A table whose close failed is still listed in its directory; it has
    // nothing left to write now.
    if (listed) ReleaseQuietly([&] { cursor_.Directory()->CloseTable(&table, false); });
}

bool TCursorMaintenance::RepairRecord(TRecord& record, const TRepairLog& log, TRecordKeyBuilds& keys) {
    TDataFile& data = state_.Data();
    const std::int32_t number = record.RecordNumber();
    if (record.RecordId() == 0) {
        log("Logical record ID for physical record # " + std::to_string(number) + " is invalid, error fixed");
        record.SetRecordId(data.NextRecordId());
    }
    if (record.IsDeleted()) {
        // Pushed on the free chain again, which was started empty.
        record.SetDeleted(false);
        data.DeleteRecord(&record);
        RepairBlobReferences(record, false, log);
        // Its entry goes into the system index as a deleted one's.
        keys.AddSystemKey(record.Buffer(), number);
        return false;
    }
    RepairBlobReferences(record, true, log);
    // A record whose key a unique index already holds is a duplicate, and
    // left out. "Sys Deleted" is no unique index: a repeated id is kept.
    if (keys.HeldSlot(record.Buffer()) < 0) {
        keys.Add(record.Buffer(), number);
        return true;
    }
    log("Error rebuilding index keys for " + RecordText(number) + "error fixed but physical record deleted");
    if (TBlobFile* blob = state_.table_->BlobFile()) {
        for (const TFieldDescriptor& d : state_.fieldDescriptors_) {
            if (d.FieldType != eftBlob) continue;
            std::uint8_t* value = record.Buffer() + d.Offset;
            TBlobReference reference = TBlobReference::ReadFrom(value + 1);
            if (value[0] == 0 || reference.FirstBlock == 0) continue;
            blob->RepairFreeChain(cursor_.Reader(), number, reference.BlobId, reference.FirstBlock, log);
            reference.WriteTo(value + 1);
        }
    }
    data.DeleteRecord(&record);
    keys.AddSystemKey(record.Buffer(), number);
    return false;
}

void TCursorMaintenance::RepairBlobReferences(TRecord& record, bool live, const TRepairLog& log) {
    TBlobFile* blob = state_.table_->BlobFile();
    if (blob == nullptr) return;
    const std::int32_t number = record.RecordNumber();
    for (const TFieldDescriptor& d : state_.fieldDescriptors_) {
        if (d.FieldType != eftBlob) continue;
        std::uint8_t* value = record.Buffer() + d.Offset;
        TBlobReference reference = TBlobReference::ReadFrom(value + 1);
        if (reference.FirstBlock == 0) continue;
        if (value[0] == 0 || !blob->IsBlockOffset(reference.FirstBlock)) {
            log("Invalid BLOB offset into BLOB file for " + RecordText(number) + "error fixed");
            reference.FirstBlock = 0;
            if (!live) value[0] = 0;
            if (value[0] == 0) reference.BlobId = 0;
            reference.WriteTo(value + 1);
            continue;
        }
        if (live) {
            blob->CheckChain(cursor_.Reader(), number, reference.BlobId, reference.FirstBlock, log);
        } else {
            blob->RepairFreeChain(cursor_.Reader(), number, reference.BlobId, reference.FirstBlock, log);
        }
        reference.WriteTo(value + 1);
    }
}

void TCursorMaintenance::AddDeletedKey(const std::uint8_t* image, std::int32_t recordNumber) {
    TIndexFile& index = state_.Index();
    std::uint8_t key[kSysDeletedKeySize];
    BuildSysDeletedKey(image, key);
    TIndexTree(index, kSysDeletedSlot).AddKey(key, recordNumber);
}

void TCursorMaintenance::RebuildDeletedIndex() {
    TDataFile& data = state_.Data();
    TIndexFile& index = state_.Index();
    state_.table_->BeginWrite();
    try {
        TIndexTree system(index, kSysDeletedSlot);
        system.FreeAllPages();
        std::int32_t live = 0;
        std::uint8_t key[kSysDeletedKeySize];
        for (std::int32_t number = 1; number < data.NextRecordNumber(); ++number) {
            TPinnedRecord record;
            data.GetRecord(nullptr, number, true, false, true, record);
            BuildSysDeletedKey(record->Buffer(), key);
            record.Release();
            system.AddKey(key, number);
            if (key[0] == 0) ++live;
        }
        index.SetRecordCount(live);
        state_.table_->SetIndexesMustBeRebuilt(false);
        if (!state_.exclusive_) state_.table_->FlushBuffers(false, false, true);
    } catch (...) {
        state_.table_->EndWrite();
        throw;
    }
    state_.table_->EndWrite();
    state_.table_->PublishRebuiltIndex();
}

}  // namespace vantrel
