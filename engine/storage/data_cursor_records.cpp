// Storing and removing a record with its keys in every index, so that the
// cursor's position, counts and record-number sets follow its own changes.
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/data_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_key.h"
#include "engine/storage/index_tree.h"

namespace vantrel {
namespace {
// Slot 0 is reported as "Primary" in DuplicateKey errors, and any other slot by its descriptor's
// name.
std::string IndexName(std::int32_t slot, const TIndexDescriptor& d) { return slot == 0 ? "Primary" : d.Name.Get(); }
}  // namespace

// Slot 0 counts only when the primary index exists and has fields. Sys Deleted is never included,
// so callers maintain it separately.
std::vector<std::int32_t> TDataCursor::KeyedSlots() const {
    std::vector<std::int32_t> slots;
    TIndexFile& index = Index();
    if (!index.NoPrimaryIndex() && index.Descriptor(0).FieldCount > 0) slots.push_back(0);
    for (std::int32_t s = 1; s <= index.SecondaryCount(); ++s) slots.push_back(s);
    return slots;
}

// A fresh layout is built on each call, from the table's first tableFieldCount_ field descriptors
// and the cursor's collation settings.
TIndexKeyLayout TDataCursor::LayoutOf(std::int32_t slot) const {
    TIndexKeyLayout layout;
    layout.Load(slot, Index().Descriptor(slot),
                std::span<const TFieldDescriptor>(fieldDescriptors_.data(), static_cast<std::size_t>(tableFieldCount_)),
                languageId_, sortId_, collationMap_.data());
    return layout;
}

// Buffers are flushed only for a shared table. A non-empty bookmark is gone to; an empty one makes
// the cursor reposition on its work record.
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

void TDataCursor::InsertRecord(const std::uint8_t* record, bool reposition) {
    CheckNotReadOnly();
    InWriteBracket([&] {
        TIndexFile& index = Index();
        TDataFile& data = Data();
        std::vector<std::uint8_t> image(record, record + recordSize_);
        // Clearing byte 0 stores the record live; DeleteRecord sets the same byte to 1 before
        // building the Sys Deleted key.
        image[0] = 0;
        std::int32_t givenId;
        std::memcpy(&givenId, image.data() + kRecordIdOffset, 4);
        // Without a kept id, the uniqueness checks use LastRecordId plus one, e.g. 41 after 40.
        const bool keepId = preserveAutoInc_ && givenId > 0;
        if (!keepId) {
            TDataFileHeader header;
            data.GetHeader(header);
            givenId = header.LastRecordId + 1;
        }
        std::memcpy(image.data() + kRecordIdOffset, &givenId, 4);
        // Every unique index is checked before anything changes.
        const std::vector<std::int32_t> slots = KeyedSlots();
        std::vector<std::uint8_t> key(kMaxKeySize, 0);
        for (const std::int32_t slot : slots) {
            const TIndexKeyLayout layout = LayoutOf(slot);
            // Non-unique indexes may hold equal keys, so only unique ones are probed.
            if (!layout.Unique()) continue;
            layout.BuildKey(image.data(), key.data());
            std::int32_t found = 0;
            if (TIndexTree(index, slot, layout).FindKey(key.data(), found)) {
                Raise(err::DuplicateKey, {}, IndexName(slot, index.Descriptor(slot)));
            }
        }
        TRecord* stored = nullptr;
        // Retries while GetRecord gives up because the table changed before its read.
        while (!data.AllocateRecord(this, stored)) {
        }
        const std::int32_t number = stored->RecordNumber();
        // On any failure the allocated record is released before the exception goes on.
        try {
            if (keepId) {
                TDataFileHeader header;
                data.GetHeader(header);
                // A kept id only ever raises the last id: with 10 stored, 15 makes it 15, while 7
                // leaves it 10.
                if (givenId > header.LastRecordId) data.SetLastRecordId(givenId);
            } else {
                givenId = data.NextRecordId();
            }
            stored->SetFieldData(image.data());
            stored->SetDeleted(false);
            stored->SetRecordId(givenId);
            stored->Dirty = true;
            // The keys below are built from the header bytes actually stored, not from the
            // caller's.
            std::memcpy(image.data(), stored->Buffer(), kRecordHeaderSize);
            for (const std::int32_t slot : slots) {
                const TIndexKeyLayout layout = LayoutOf(slot);
                layout.BuildKey(image.data(), key.data());
                TIndexTree(index, slot, layout).AddKey(key.data(), number);
            }
            TIndexKeyLayout system;
            system.Load(kSysDeletedSlot, index.Descriptor(kSysDeletedSlot), {}, 0, 0, nullptr);
            system.BuildKey(image.data(), key.data());
            TIndexTree(index, kSysDeletedSlot).AddKey(key.data(), number);
            index.IncRecordCount();
        } catch (...) {
            data.ReleaseRecord(stored);
            throw;
        }
        data.ReleaseRecord(stored);
        // The bookmark stays at the old position unless reposition is set. Then it becomes the new
        // record's number in physical order, or else its key.
        std::vector<std::uint8_t> bookmark = Bookmark();
        if (reposition) {
            // The new record becomes current.
            if (IsPhysicalOrder()) {
                std::memcpy(bookmark.data(), &number, 4);
            } else {
                BuildKey(image.data(), bookmark.data());
            }
            atBOF_ = atEOF_ = false;
        }
        AfterRecordChange(bookmark);
    });
}

void TDataCursor::DeleteRecord() {
    CheckNotReadOnly();
    InWriteBracket([&] {
        // A current record needs a non-zero rank and a position at neither end.
        if (currentRank_ == 0 || atBOF_ || atEOF_) Raise(err::NoCurrentRecord);
        TIndexFile& index = Index();
        TDataFile& data = Data();
        TRecord* stored = nullptr;
        while (!data.GetRecord(this, currentRecordNo_, false, false, true, stored)) {
        }
        try {
            // An already deleted record raises RecordChanged rather than being unlinked and freed
            // twice.
            if (stored->IsDeleted()) Raise(err::RecordChanged);
            std::vector<std::uint8_t> image(stored->Buffer(), stored->Buffer() + stored->RecordLength());
            std::vector<std::uint8_t> key(kMaxKeySize, 0);
            for (const std::int32_t slot : KeyedSlots()) {
                const TIndexKeyLayout layout = LayoutOf(slot);
                layout.BuildKey(image.data(), key.data());
                TIndexTree(index, slot, layout).RemoveKey(key.data());
            }
            TIndexKeyLayout system;
            system.Load(kSysDeletedSlot, index.Descriptor(kSysDeletedSlot), {}, 0, 0, nullptr);
            system.BuildKey(image.data(), key.data());
            // The live Sys Deleted key is swapped for one with byte 0 set, under the same record
            // number, so the deleted record stays listed there.
            TIndexTree(index, kSysDeletedSlot).RemoveKey(key.data());
            image[0] = 1;
            system.BuildKey(image.data(), key.data());
            TIndexTree(index, kSysDeletedSlot).AddKey(key.data(), currentRecordNo_);
            data.DeleteRecord(stored);
            stored->Dirty = true;
            index.DecRecordCount();
        } catch (...) {
            data.ReleaseRecord(stored);
            throw;
        }
        data.ReleaseRecord(stored);
        // The cursor moves to the record that followed.
        AfterRecordChange(IsPhysicalOrder() ? Bookmark() : std::vector<std::uint8_t>{});
    });
}

// Every record number from 1 to NextRecordNumber minus 1 is read without a cursor and keyed in the
// emptied Sys Deleted tree. Keys starting with 0 are counted live, so 5 records with 2 deleted
// give a count of 3. EndWrite runs on both the normal and the failing path.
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
            TRecord* record = nullptr;
            while (!data.GetRecord(nullptr, number, true, false, true, record)) {
            }
            BuildSysDeletedKey(record->Buffer(), key);
            // Released before AddKey, since the key has already been copied out.
            data.ReleaseRecord(record);
            system.AddKey(key, number);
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
