// Inserting, modifying and deleting records with every index key, the
// "Sys Deleted" entries and the record's BLOBs, and record locks. Every limit
// is checked before the first index changes; a failure after that puts back
// the keys already changed, and a failed insert also the values it saved.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_file_header.h"
#include "engine/storage/index/index_key.h"
#include "engine/storage/index/index_tree.h"
#include "engine/support/core/release_quietly.h"

namespace vantrel {
namespace {

using TKey = std::vector<std::uint8_t>;

std::string IndexNameOf(const TIndexFile& index, std::int32_t slot) {
    if (slot == kSysDeletedSlot) return "Sys Deleted";
    return slot == 0 ? "Primary" : index.Descriptor(slot).Name.Get();
}

std::int32_t RecordIdOf(const std::uint8_t* record) {
    std::int32_t id = 0;
    std::memcpy(&id, record + kRecordIdOffset, 4);
    return id;
}

void SetRecordIdOf(std::uint8_t* record, std::int32_t id) { std::memcpy(record + kRecordIdOffset, &id, 4); }

TKey SysDeletedKey(bool deleted, std::int32_t id) {
    std::uint8_t record[kRecordHeaderSize] = {};
    record[0] = deleted ? 1 : 0;
    SetRecordIdOf(record, id);
    TKey key(kSysDeletedKeySize, 0);
    BuildSysDeletedKey(record, key.data());
    return key;
}

// Index changes made so far by one record operation, undone in reverse
// order when the operation fails before Keep. The comparers must outlive
// the changes: the undo compares with them.
class TKeyChanges {
public:
    // Room for the changes of a record with a few indexes, taken once.
    explicit TKeyChanges(TIndexFile& file) : file_(file) { done_.reserve(8); }
    ~TKeyChanges() { Undo(); }
    TKeyChanges(const TKeyChanges&) = delete;
    TKeyChanges& operator=(const TKeyChanges&) = delete;

    void Add(std::int32_t slot, const TKeyComparer& cmp, const TKey& key, std::int32_t recordNo) {
        TIndexTree(file_, slot, cmp).AddKey(key.data(), recordNo);
        done_.push_back({slot, &cmp, key, recordNo, true});
    }
    void Remove(std::int32_t slot, const TKeyComparer& cmp, const TKey& key, std::int32_t recordNo) {
        TIndexTree(file_, slot, cmp).RemoveKey(key.data());
        done_.push_back({slot, &cmp, key, recordNo, false});
    }
    void Keep() { done_.clear(); }

private:
    struct TChange {
        std::int32_t Slot;
        const TKeyComparer* Cmp;
        TKey Key;
        std::int32_t RecordNo;
        bool Added;
    };
    void Undo() noexcept {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            try {
                TIndexTree tree(file_, it->Slot, *it->Cmp);
                if (it->Added) {
                    tree.RemoveKey(it->Key.data());
                } else {
                    tree.AddKey(it->Key.data(), it->RecordNo);
                }
            } catch (...) {
                // What cannot be put back is left to the table's repair.
            }
        }
        done_.clear();
    }

    TIndexFile& file_;
    std::vector<TChange> done_;
};

}  // namespace

// ---------------------------------------------------------------- locks

void TDataCursor::LockRecord(std::int32_t physicalNo) {
    const std::vector<std::uint8_t> bookmark = Bookmark();
    const std::int32_t number = physicalNo == 0 ? currentRecordNo_ : physicalNo;
    if (number <= 0) Raise(err::NoCurrentRecord);
    // Two cursors of one session exclude each other without waiting.
    if (table_->RecordMarked(number)) Raise(err::RecordInUse);
    const bool hadReadLocks = table_->ReadLocksHeld();
    bool changed = false;
    try {
        changed = table_->LockRecord(number);
    } catch (...) {
        if (!hadReadLocks && table_->ReadLocksHeld()) table_->EndRead();
        throw;
    }
    table_->MarkRecord(number);
    lockedRecords_.push_back(number);
    try {
        if (!hadReadLocks && table_->ReadLocksHeld()) table_->EndRead();
        if (changed || CheckChanged()) {
            SaveChangeCounters();
            Resynchronise(bookmark);
        }
    } catch (...) {
        // The caller sees the failure, so the record is not left locked.
        ReleaseQuietly([&] { UnlockRecord(number); });
        throw;
    }
}

void TDataCursor::UnlockRecord(std::int32_t physicalNo) {
    const std::int32_t number = physicalNo == 0 ? currentRecordNo_ : physicalNo;
    const auto held = std::find(lockedRecords_.begin(), lockedRecords_.end(), number);
    if (number <= 0 || held == lockedRecords_.end()) Raise(err::CannotUnlock);
    lockedRecords_.erase(held);
    table_->UnmarkRecord(number);
    table_->UnlockRecord(number);
}

void TDataCursor::ReleaseHeldLock(std::int32_t physicalNo) {
    if (std::find(lockedRecords_.begin(), lockedRecords_.end(), physicalNo) != lockedRecords_.end()) {
        UnlockRecord(physicalNo);
    }
}

bool TDataCursor::LockForRead() {
    const std::vector<std::uint8_t> bookmark = Bookmark();
    const bool had = table_->LongReadLocksHeld();
    try {
        if (table_->LockForRead() || CheckChanged()) {
            SaveChangeCounters();
            Resynchronise(bookmark);
            return true;
        }
    } catch (...) {
        // The caller sees the failure and holds nothing.
        if (!had) ReleaseQuietly([&] { table_->UnlockForRead(); });
        throw;
    }
    return false;
}

void TDataCursor::UnlockForRead() { table_->UnlockForRead(); }

void TDataCursor::FlushChanges(bool trimCaches, bool forceDataHeaders, bool forceIndexHeader) {
    table_->FlushBuffers(trimCaches, forceDataHeaders, forceIndexHeader);
    SaveChangeCounters();
}

// ---------------------------------------------------------------- reading

std::int32_t TDataCursor::GetCurrentRecord(std::uint8_t* record, bool lock) {
    const bool noPosition = currentRank_ == 0 || currentRecordNo_ == 0;
    // Before the first record and after the last there is nothing to lock:
    // the code below says where the cursor stands.
    if (lock && !(atBOF_ || atEOF_)) {
        if (noPosition) Raise(err::NoCurrentRecord);
        const std::int32_t number = currentRecordNo_;
        LockRecord(number);
        if (!exclusive_) {
            // The record as stored now must be the one the caller saw.
            try {
                InReadBracket([&] { ReadCurrentRecord(true); });
            } catch (...) {
                ReleaseQuietly([&] { UnlockRecord(number); });
                throw;
            }
            const auto length = static_cast<std::size_t>(Data().RecordLength());
            if (currentRecordNo_ != number || std::memcmp(workRecord_.data(), record, length) != 0) {
                UnlockRecord(number);
                Raise(err::RecordChanged);
            }
        }
    }
    if (atBOF_ && atEOF_) {
        if (lock) Raise(err::NoCurrentRecord);
        return err::NoCurrentRecord;
    }
    if (atBOF_) return err::BeginningOfFile;
    if (atEOF_ || noPosition) {
        ClearRecordBuffer(record);
        return err::EndOfFile;
    }
    if (!lock) {
        BeginRead();
        try {
            ReadCurrentRecord(true);
        } catch (...) {
            EndRead();
            throw;
        }
        EndRead();
    }
    CopyOut(record);
    return 0;
}

std::int32_t TDataCursor::CopyCurrentRecord(std::uint8_t* record) {
    if (currentRank_ == 0 || currentRecordNo_ == 0 || atBOF_ || atEOF_) return err::NoCurrentRecord;
    std::vector<std::uint8_t> source(workRecord_);
    ClearRecordBuffer(record);
    for (std::int32_t n = 1; n <= tableFieldCount_; ++n) {
        const TFieldDescriptor& field = FieldFor(n, true);
        if (!OwnsRecordBytes(field) || source[field.Offset] == 0) continue;
        if (field.FieldType != eftBlob) {
            SetTableFieldValue(n, record, source.data() + field.Offset + 1);
            continue;
        }
        // A new value with the same bytes, stored with the new record.
        std::int32_t size = 0;
        std::int32_t read = 0;
        std::uint16_t code = OpenBlob(n, source.data(), 1, true, true);
        if (code == 0) code = GetBlobSize(n, source.data(), size, true);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (code == 0 && size > 0) code = ReadBlob(n, source.data(), 0, bytes.data(), size, read, true);
        FreeBlob(n, source.data(), true);
        if (code == 0) code = OpenBlob(n, record, 2, true, false);
        if (code == 0 && size > 0) code = WriteBlob(n, record, 0, bytes.data(), size, true);
        if (code != 0) Raise(code, field.Name.Get());
    }
    if (preserveAutoInc_) SetRecordIdOf(record, RecordIdOf(source.data()));
    return 0;
}

// ---------------------------------------------------------------- checks

void TDataCursor::CheckUniqueKeys(const std::uint8_t* oldRecord, const std::uint8_t* newRecord) {
    if (queryResult_ && !physicalOrder_) return;
    TIndexFile& index = Index();
    // The old record's key buffer only where there is an old record.
    TKey oldKey(oldRecord ? kMaxKeySize : 0, 0);
    TKey newKey(kMaxKeySize, 0);
    for (const std::int32_t slot : KeyedSlots()) {
        const TIndexKeyLayout layout = LayoutOf(slot);
        if (!layout.Unique()) continue;
        layout.BuildKey(newRecord, newKey.data());
        if (oldRecord) {
            layout.BuildKey(oldRecord, oldKey.data());
            if (layout.Compare(oldKey.data(), newKey.data(), layout.KeySize()) == 0) continue;
        }
        std::int32_t found = 0;
        if (TIndexTree(index, slot, layout).FindKey(newKey.data(), found)) {
            Raise(err::DuplicateKey, {}, IndexNameOf(index, slot));
        }
    }
}

// ---------------------------------------------------------------- insert

void TDataCursor::InsertRecord(const std::uint8_t* record, bool reposition) {
    CheckNotReadOnly();
    TWriteBracket write(*this);
    std::int32_t locked = 0;
    try {
        TPinnedRecord stored;
        TDataFile& data = Data();
        TIndexFile& index = Index();
        const bool reuse = data.FirstFreeRecord() != 0 && table_->HasPrimaryIndex();
        const std::int32_t target = reuse ? data.FirstFreeRecord() : data.NextRecordNumber();
        LockRecord(target);
        locked = target;
        ValidateRecord(record);

        std::vector<std::uint8_t> image(record, record + recordSize_);
        image[0] = 0;
        TDataFileHeader header;
        data.GetHeader(header);
        std::int32_t id = RecordIdOf(image.data());
        // Every limit before the first change: room, id, unique keys.
        if (!reuse && (static_cast<std::int64_t>(target) + 1 > kMaxRecords ||
                       static_cast<std::int64_t>(target) * data.RecordLength() > kMaxRecordBytes)) {
            Raise(err::TableFull);
        }
        if (preserveAutoInc_) {
            std::int32_t found = 0;
            if (id <= 0 || TIndexTree(index, kSysDeletedSlot).FindKey(SysDeletedKey(false, id).data(), found)) {
                Raise(err::DuplicateKey, {}, IndexNameOf(index, kSysDeletedSlot));
            }
        } else {
            if (header.LastRecordId >= kMaxRecordId) Raise(err::TableFull);
            id = header.LastRecordId + 1;
        }
        SetRecordIdOf(image.data(), id);
        CheckUniqueKeys(nullptr, image.data());

        // The free record's own "Sys Deleted" entry is replaced.
        std::int32_t freeId = 0;
        bool freeDeleted = true;
        if (reuse) {
            data.GetRecord(this, target, false, false, true, stored);
            freeId = stored->RecordId();
            freeDeleted = stored->IsDeleted();
            stored.Release();
        }

        // The values first: one that cannot be saved fails the insert before
        // any key or record changed. On a later failure the key changes and
        // the saved values are undone as their holders go, layouts last.
        std::vector<TIndexKeyLayout> layouts;
        if (!(queryResult_ && !physicalOrder_)) {
            for (const std::int32_t slot : KeyedSlots()) layouts.push_back(LayoutOf(slot));
        }
        const bool hasBlobs = table_->HasBlobFields();
        TSavedBlobs blobs(*this);
        if (hasBlobs) SaveBlobs(image.data(), target, &blobs);
        TKeyChanges changes(index);
        TKey key(kMaxKeySize, 0);
        for (const TIndexKeyLayout& layout : layouts) {
            layout.BuildKey(image.data(), key.data());
            changes.Add(layout.Slot(), layout, key, target);
        }
        if (reuse) changes.Remove(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(freeDeleted, freeId), target);
        changes.Add(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(false, id), target);

        data.AllocateRecord(this, stored);
        if (stored->RecordNumber() != target) Raise(err::RecordBuffersCorrupt);
        stored->Clear();
        if (preserveAutoInc_) {
            data.SetLastRecordId(std::max(header.LastRecordId + 1, id));
        } else {
            data.NextRecordId();
        }
        if (hasBlobs) WriteBlobFields(image.data(), true);
        stored->SetFieldData(image.data());
        stored->SetDeleted(false);
        stored->SetRecordId(id);
        index.IncRecordCount();
        changes.Keep();
        blobs.Keep();
        if (hasBlobs) FreeAllBlobs(false);
        stored->Dirty = true;
        std::vector<std::uint8_t> bookmark = Bookmark();
        std::vector<std::uint8_t> inserted(workRecord_.size(), 0);
        std::memcpy(inserted.data(), stored->Buffer(), std::min(inserted.size(), static_cast<std::size_t>(stored->RecordLength())));
        stored.Release();
        if (!exclusive_ && !filesReadOnly_) FlushChanges(false, true, true);
        else SaveChangeCounters();
        RecomputeRangeRanks();
        UpdateSetsForRecord(target, inserted.data(), false);
        if (reposition) {
            // The new record becomes current.
            workRecord_ = inserted;
            currentRecordNo_ = target;
            if (IsPhysicalOrder()) {
                std::memcpy(bookmark.data(), &target, 4);
            } else {
                BuildKey(inserted.data(), bookmark.data());
            }
            atBOF_ = atEOF_ = false;
            GotoBookmark(bookmark.data(), true, true);
        } else {
            // The index position stays (found again by its key, as keys
            // moved under it), but the new record is the one the next
            // modify, delete or record read works on.
            GotoBookmark(bookmark.data(), true, true);
            workRecord_ = inserted;
            currentRecordNo_ = target;
            if (IsPhysicalOrder() && currentRank_ != 0) {
                // In physical order the record number is the position.
                currentRank_ = visibleSet_->CountBefore(target) + (IsVisible(target) ? 1 : 0);
            }
        }
    } catch (...) {
        try {
            if (locked) ReleaseHeldLock(locked);
        } catch (...) {
        }
        throw;
    }
    if (locked) ReleaseHeldLock(locked);
    write.End();
}

// ---------------------------------------------------------------- modify

void TDataCursor::ModifyRecord(const std::uint8_t* record, bool unlock, bool reposition) {
    CheckNotReadOnly();
    TWriteBracket write(*this);
    const std::int32_t number = currentRecordNo_;
    TPinnedRecord stored;
    if (number == 0 || currentRank_ == 0) Raise(err::NoCurrentRecord);
    TDataFile& data = Data();
    TIndexFile& index = Index();
    ValidateRecord(record);
    std::vector<std::uint8_t> image(record, record + recordSize_);
    std::memcpy(image.data(), workRecord_.data(), kRecordHeaderSize - 4);
    const std::int32_t oldId = RecordIdOf(workRecord_.data());
    std::int32_t id = oldId;
    if (preserveAutoInc_) {
        id = RecordIdOf(image.data());
        std::int32_t found = 0;
        if (id != oldId &&
            (id <= 0 || TIndexTree(index, kSysDeletedSlot).FindKey(SysDeletedKey(false, id).data(), found))) {
            Raise(err::DuplicateKey, {}, IndexNameOf(index, kSysDeletedSlot));
        }
    }
    SetRecordIdOf(image.data(), id);
    CheckUniqueKeys(workRecord_.data(), image.data());

    bool keyChanged = false;
    std::vector<TIndexKeyLayout> layouts;  // outlives the changes, whose undo compares with them
    TKeyChanges changes(index);
    if (!(queryResult_ && !physicalOrder_)) {
        for (const std::int32_t slot : KeyedSlots()) layouts.push_back(LayoutOf(slot));
        TKey oldKey(kMaxKeySize, 0);
        TKey newKey(kMaxKeySize, 0);
        for (const TIndexKeyLayout& layout : layouts) {
            layout.BuildKey(workRecord_.data(), oldKey.data());
            layout.BuildKey(image.data(), newKey.data());
            if (layout.Compare(oldKey.data(), newKey.data(), layout.KeySize()) == 0 &&
                std::memcmp(oldKey.data(), newKey.data(), static_cast<std::size_t>(layout.KeySize())) == 0) {
                continue;
            }
            changes.Remove(layout.Slot(), layout, oldKey, number);
            changes.Add(layout.Slot(), layout, newKey, number);
            keyChanged = true;
        }
    }
    if (id != oldId) {
        changes.Remove(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(false, oldId), number);
        changes.Add(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(false, id), number);
        TDataFileHeader header;
        data.GetHeader(header);
        if (id > header.LastRecordId) data.SetLastRecordId(id);
        keyChanged = true;
    }
    changes.Keep();
    if (table_->HasBlobFields()) StoreBlobs(image.data(), number);
    data.GetRecord(this, number, false, false, true, stored);
    stored->SetFieldData(image.data());
    stored->SetRecordId(id);
    stored->Dirty = true;
    std::memcpy(workRecord_.data(), stored->Buffer(), std::min(workRecord_.size(), static_cast<std::size_t>(stored->RecordLength())));
    stored.Release();
    if (!exclusive_ && !filesReadOnly_) FlushChanges(false, true, keyChanged);
    else SaveChangeCounters();
    RecomputeRangeRanks();
    UpdateSetsForRecord(number, workRecord_.data(), false);
    if (reposition) {
        std::vector<std::uint8_t> bookmark = Bookmark();
        if (IsPhysicalOrder()) {
            std::memcpy(bookmark.data(), &number, 4);
        } else {
            BuildKey(workRecord_.data(), bookmark.data());
        }
        GotoBookmark(bookmark.data(), true, true);
    }
    if (unlock) ReleaseHeldLock(number);
    write.End();
}

// ---------------------------------------------------------------- delete

void TDataCursor::DeleteRecord(const std::uint8_t* recordSeen, bool reposition) {
    CheckNotReadOnly();
    const std::int32_t number = currentRecordNo_;
    if (number == 0 || currentRank_ == 0 || atBOF_ || atEOF_) Raise(err::NoCurrentRecord);
    // The record is waited for before the write locks are taken: its holder
    // posts under those, so a wait holding them would only stall the holder.
    bool lockedHere = false;
    if (std::find(lockedRecords_.begin(), lockedRecords_.end(), number) == lockedRecords_.end()) {
        LockRecord(number);
        lockedHere = true;
    }
    try {
        TWriteBracket write(*this);
        TPinnedRecord stored;
        TDataFile& data = Data();
        TIndexFile& index = Index();
        ReadCurrentRecord(true);
        if (currentRecordNo_ != number) Raise(err::RecordChanged);
        if (!exclusive_ && recordSeen &&
            std::memcmp(workRecord_.data(), recordSeen, static_cast<std::size_t>(data.RecordLength())) != 0) {
            Raise(err::RecordChanged);
        }
        std::vector<std::uint8_t> image(workRecord_);
        if (image[0] != 0) Raise(err::RecordChanged);
        const std::int32_t id = RecordIdOf(image.data());
        std::vector<TIndexKeyLayout> layouts;  // outlives the changes, whose undo compares with them
        TKeyChanges changes(index);
        TKey key(kMaxKeySize, 0);
        if (!(queryResult_ && !physicalOrder_)) {
            for (const std::int32_t slot : KeyedSlots()) layouts.push_back(LayoutOf(slot));
            for (const TIndexKeyLayout& layout : layouts) {
                layout.BuildKey(image.data(), key.data());
                changes.Remove(layout.Slot(), layout, key, number);
            }
        }
        changes.Remove(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(false, id), number);
        changes.Add(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(true, id), number);
        changes.Keep();
        index.DecRecordCount();
        if (table_->HasBlobFields()) {
            // Emptied values free their chains when stored.
            for (std::int32_t n = 1; n <= tableFieldCount_; ++n) {
                const TFieldDescriptor& field = FieldFor(n, true);
                if (field.FieldType != eftBlob || image[field.Offset] == 0) continue;
                if (OpenBlob(n, image.data(), 2, true, true) == 0) TruncateBlob(n, image.data(), 0, true);
            }
            StoreBlobs(image.data(), number);
        }
        data.GetRecord(this, number, false, false, true, stored);
        stored->SetFieldData(image.data());
        data.DeleteRecord(stored.Get());
        stored->Dirty = true;
        stored.Release();
        if (!exclusive_ && !filesReadOnly_) FlushChanges(false, true, true);
        else SaveChangeCounters();
        RecomputeRangeRanks();
        UpdateSetsForRecord(number, image.data(), true);
        if (reposition) {
            // The deleted record's key (or number) lands on its successor.
            if (IsPhysicalOrder()) {
                GotoBookmark(Bookmark().data(), true, true);
            } else {
                RepositionOnWorkRecord();
            }
        }
        if (lockedHere) ReleaseHeldLock(number);
        write.End();
    } catch (...) {
        if (lockedHere) ReleaseQuietly([&] { ReleaseHeldLock(number); });
        throw;
    }
}

}  // namespace vantrel
