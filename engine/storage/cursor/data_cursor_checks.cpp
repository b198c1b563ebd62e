// The checks a table's files pass at the first open of a session, and the
// repair that rebuilds headers, indexes, the free-record chain and BLOB
// chains from the records, logging every problem it fixes.
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_file.h"
#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_tree.h"
#include "engine/support/text/field_types.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time_text.h"

namespace vantrel {
namespace {
// Gives the date and time stamped on the repair log's start and end lines.
std::string NowText() { return rtl::DateTimeToStr(rtl::Now()); }

// Makes the prefix that log lines append their message to; record 7 gives "physical record # 7, ",
// which is followed by text such as "error fixed".
std::string RecordText(std::int32_t recordNumber) { return "physical record # " + std::to_string(recordNumber) + ", "; }
}  // namespace

// Runs only when this cursor is the table's sole user and nothing has been written yet. The index
// header is not checked when the indexes are to be rebuilt anyway. The catch closes the read
// bracket before rethrowing, so a failed check never leaves the table inside a read.
void TDataCursor::RunFirstOpenChecks() {
    if (table_->UseCount() != 1 || table_->WrittenTo()) return;
    table_->BeginRead();
    try {
        Data().CheckHeader();
        if (!table_->IndexesMustBeRebuilt()) Index().CheckHeader(Data());
        if (TBlobFile* blob = table_->BlobFile()) blob->CheckHeader();
    } catch (...) {
        table_->EndRead();
        throw;
    }
    table_->EndRead();
}

void TDataCursor::VerifyTable() {
    CheckClosed();
    CheckExclusive();
    CheckNotReadOnly();
    // The callbacks are copied by value so that the log lambda holds its own routine and context.
    const TCallback<TLogRoutine> logTo = verifyLog_;
    const TCallback<TProgressRoutine> progress = verifyProgress_;
    const TRepairLog log = [logTo](const std::string& line) {
        if (logTo.Routine_) logTo.Routine_(logTo.Context, line);
    };
    // The flag is raised only across Open and is cleared whether Open returns or throws.
    repairing_ = true;
    try {
        Open();
    } catch (...) {
        repairing_ = false;
        throw;
    }
    repairing_ = false;
    try {
        log("Repair of table " + tableName_ + " started at " + NowText());
        TDataFile& data = Data();
        TIndexFile& index = Index();
        // The index is emptied first, so every key comes back only through RepairRecord.
        index.Empty();
        data.RepairHeader(log);
        index.RepairHeader(data, log);
        if (TBlobFile* blob = table_->BlobFile()) blob->RepairHeader(log);
        // The descriptor copies are reloaded after the header repairs, because RepairRecord and
        // RepairBlobReferences read field offsets from fieldDescriptors_.
        LoadDescriptorCopies();
        const std::int32_t count = data.RecordCount();
        // New ids for records without one go above every id in the table.
        std::int32_t largest = 0;
        // The first pass only finds the largest record id. When the header's LastRecordId is below
        // it (say 40 against 55), it is raised to 55, so the ids NextRecordId hands out in the
        // second pass go above every existing one.
        for (std::int32_t n = 1; n <= count; ++n) {
            TPinnedRecord record;
            data.GetRecord(this, n, true, false, true, record);
            largest = std::max(largest, record->RecordId());
        }
        TDataFileHeader header;
        data.GetHeader(header);
        const bool lastIdLow = header.LastRecordId < largest;
        if (lastIdLow) data.SetLastRecordId(largest);
        std::int32_t live = 0;
        // The second pass repairs each record in physical order. Each pin is released before the
        // progress callback runs. The percent is computed in 64 bits: record 3 of 12 gives 25.
        // With no records the loop never runs, so count is never a divisor.
        for (std::int32_t n = 1; n <= count; ++n) {
            TPinnedRecord record;
            data.GetRecord(this, n, true, false, true, record);
            RepairRecord(*record, log, live);
            record.Release();
            if (progress.Routine_) {
                progress.Routine_(progress.Context, n, static_cast<std::int32_t>(std::int64_t{n} * 100 / count));
            }
        }
        // The record count becomes the number of records whose keys were all added.
        index.SetRecordCount(live);
        if (lastIdLow) log("Invalid next available record ID (auto-increment), error fixed");
        log("Repair of table " + tableName_ + " completed at " + NowText());
    } catch (...) {
        try {
            Close(false);
        } catch (...) {
            // The repair's own failure is the one reported.
        }
        throw;
    }
    // The table, held exclusively, writes everything repaired as it closes.
    Close(false);
}

// Returns true, and counts the record in `live`, only when it stays live with all its keys stored.
// A zero id is first replaced by a fresh one.
bool TDataCursor::RepairRecord(TRecord& record, const TRepairLog& log, std::int32_t& live) {
    TDataFile& data = Data();
    const std::int32_t number = record.RecordNumber();
    if (record.RecordId() == 0) {
        log("Logical record ID for physical record # " + std::to_string(number) + " is invalid, error fixed");
        record.SetRecordId(data.NextRecordId());
        record.Dirty = true;
    }
    if (record.IsDeleted()) {
        // Pushed on the free chain again, which was started empty.
        record.SetDeleted(false);
        data.DeleteRecord(&record);
        record.Dirty = true;
        RepairBlobReferences(record, false, log);
        AddDeletedKeyIgnoringErrors(record.Buffer(), number);
        return false;
    }
    // A live record's BLOB references are checked before its keys are added. A key that is false
    // (an existing unique key) or that throws sends the record down the deletion path below.
    RepairBlobReferences(record, true, log);
    try {
        if (AddRecordKeys(record.Buffer(), number)) {
            ++live;
            return true;
        }
    } catch (const EVantrelEngineError&) {
        // Keys that cannot be stored leave the record out like a duplicate.
    }
    log("Error rebuilding index keys for " + RecordText(number) + "error fixed but physical record deleted");
    if (TBlobFile* blob = table_->BlobFile()) {
        for (const TFieldDescriptor& d : fieldDescriptors_) {
            if (d.FieldType != eftBlob) continue;
            std::uint8_t* value = record.Buffer() + d.Offset;
            TBlobReference reference = TBlobReference::ReadFrom(value + 1);
            // The references were already checked by RepairBlobReferences, so only fields with a
            // nonzero first byte and a first block still hold a chain to return to the free chain.
            if (value[0] == 0 || reference.FirstBlock == 0) continue;
            blob->RepairFreeChain(this, number, reference.BlobId, reference.FirstBlock, log);
            reference.WriteTo(value + 1);
        }
    }
    data.DeleteRecord(&record);
    record.Dirty = true;
    AddDeletedKeyIgnoringErrors(record.Buffer(), number);
    return false;
}

// Any BLOB field with a first block marks the record dirty. A zero first byte or a first block
// that is not a block offset is logged and the block is cleared. For a deleted record the first
// byte is also cleared, and a zero first byte clears the BLOB id too. Otherwise a live record's
// chain is checked, and a deleted record's chain goes to the free chain.
void TDataCursor::RepairBlobReferences(TRecord& record, bool live, const TRepairLog& log) {
    TBlobFile* blob = table_->BlobFile();
    if (blob == nullptr) return;
    const std::int32_t number = record.RecordNumber();
    for (const TFieldDescriptor& d : fieldDescriptors_) {
        if (d.FieldType != eftBlob) continue;
        std::uint8_t* value = record.Buffer() + d.Offset;
        TBlobReference reference = TBlobReference::ReadFrom(value + 1);
        if (reference.FirstBlock == 0) continue;
        record.Dirty = true;
        if (value[0] == 0 || !blob->IsBlockOffset(reference.FirstBlock)) {
            log("Invalid BLOB offset into BLOB file for " + RecordText(number) + "error fixed");
            reference.FirstBlock = 0;
            if (!live) value[0] = 0;
            if (value[0] == 0) reference.BlobId = 0;
            reference.WriteTo(value + 1);
            continue;
        }
        if (live) {
            blob->CheckChain(this, number, reference.BlobId, reference.FirstBlock, log);
        } else {
            blob->RepairFreeChain(this, number, reference.BlobId, reference.FirstBlock, log);
        }
        reference.WriteTo(value + 1);
    }
}

// The unique indexes are probed before anything is added, so a duplicate returns false with no key
// stored. After that, every slot's key is added and then the "Sys Deleted" key. On an engine error
// the keys already added are removed again and the error is rethrown, so the record ends up keyed
// in no slot.
bool TDataCursor::AddRecordKeys(const std::uint8_t* image, std::int32_t recordNumber) {
    TIndexFile& index = Index();
    std::vector<std::uint8_t> key(kMaxKeySize, 0);
    const std::vector<std::int32_t> slots = KeyedSlots();
    for (const std::int32_t slot : slots) {
        const TIndexKeyLayout layout = LayoutOf(slot);
        if (!layout.Unique()) continue;
        layout.BuildKey(image, key.data());
        std::int32_t found = 0;
        if (TIndexTree(index, slot, layout).FindKey(key.data(), found)) return false;
    }
    std::vector<std::int32_t> added;
    try {
        for (const std::int32_t slot : slots) {
            const TIndexKeyLayout layout = LayoutOf(slot);
            layout.BuildKey(image, key.data());
            TIndexTree(index, slot, layout).AddKey(key.data(), recordNumber);
            added.push_back(slot);
        }
        AddDeletedKey(image, recordNumber);
    } catch (const EVantrelEngineError&) {
        for (const std::int32_t slot : added) {
            const TIndexKeyLayout layout = LayoutOf(slot);
            layout.BuildKey(image, key.data());
            TIndexTree(index, slot, layout).RemoveKey(key.data());
        }
        throw;
    }
    return true;
}

void TDataCursor::AddDeletedKeyIgnoringErrors(const std::uint8_t* image, std::int32_t recordNumber) {
    try {
        AddDeletedKey(image, recordNumber);
    } catch (const EVantrelEngineError&) {
        // A deleted record whose id another one has is left out of the
        // system index; the repair goes on.
    }
}

void TDataCursor::AddDeletedKey(const std::uint8_t* image, std::int32_t recordNumber) {
    TIndexFile& index = Index();
    // The system index's layout is loaded from its stored descriptor on each call. The key is
    // built from the record image into a zeroed buffer of kMaxKeySize bytes.
    TIndexKeyLayout system;
    system.Load(kSysDeletedSlot, index.Descriptor(kSysDeletedSlot), {}, 0, 0, nullptr);
    std::vector<std::uint8_t> key(kMaxKeySize, 0);
    system.BuildKey(image, key.data());
    TIndexTree(index, kSysDeletedSlot).AddKey(key.data(), recordNumber);
}

}  // namespace vantrel
