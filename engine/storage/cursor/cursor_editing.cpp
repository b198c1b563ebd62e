// Inserting, modifying and deleting records with every index key, the
// "Sys Deleted" entries and the record's BLOBs, and record locks. Every limit
// is checked before the first index changes; a failure after that puts back
// the keys already changed, and a failed insert also the values it saved.
#include "engine/storage/cursor/cursor_editing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/cursor/cursor_blobs.h"
#include "engine/storage/cursor/cursor_brackets.h"
#include "engine/storage/cursor/cursor_filters.h"
#include "engine/storage/cursor/cursor_navigation.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/cursor/record_key_builds.h"
#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_file_header.h"
#include "engine/storage/index/index_key.h"
#include "engine/storage/index/index_tree.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"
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

void TCursorEditing::LockRecord(std::int32_t physicalNo) {
    const std::vector<std::uint8_t> bookmark = cursor_.Navigation().Bookmark();
    const std::int32_t number = physicalNo == 0 ? state_.currentRecordNo_ : physicalNo;
    if (number <= 0) state_.Raise(err::NoCurrentRecord);
    // Two cursors of one session exclude each other without waiting.
    if (state_.table_->RecordMarked(number)) state_.Raise(err::RecordInUse);
    const bool hadReadLocks = state_.table_->ReadLocksHeld();
    bool changed = false;
    try {
        changed = state_.table_->LockRecord(number);
    } catch (...) {
        if (!hadReadLocks && state_.table_->ReadLocksHeld()) state_.table_->EndRead();
        throw;
    }
    state_.table_->MarkRecord(number);
    lockedRecords_.push_back(number);
    try {
        if (!hadReadLocks && state_.table_->ReadLocksHeld()) state_.table_->EndRead();
        if (changed || cursor_.CheckChanged()) {
            cursor_.SaveChangeCounters();
            cursor_.Resynchronise(bookmark);
        }
    } catch (...) {
        // The caller sees the failure, so the record is not left locked.
        ReleaseQuietly([&] { UnlockRecord(number); });
        throw;
    }
}

void TCursorEditing::UnlockRecord(std::int32_t physicalNo) {
    const std::int32_t number = physicalNo == 0 ? state_.currentRecordNo_ : physicalNo;
    const auto held = std::find(lockedRecords_.begin(), lockedRecords_.end(), number);
    if (number <= 0 || held == lockedRecords_.end()) state_.Raise(err::CannotUnlock);
    lockedRecords_.erase(held);
    state_.table_->UnmarkRecord(number);
    state_.table_->UnlockRecord(number);
}

bool TCursorEditing::HoldsLock(std::int32_t physicalNo) const {
    return std::find(lockedRecords_.begin(), lockedRecords_.end(), physicalNo) != lockedRecords_.end();
}

void TCursorEditing::ReleaseHeldLock(std::int32_t physicalNo) {
    if (HoldsLock(physicalNo)) UnlockRecord(physicalNo);
}

void TCursorEditing::UnlockAllRecords() noexcept {
    while (!lockedRecords_.empty()) {
        try {
            UnlockRecord(lockedRecords_.back());
        } catch (...) {
            lockedRecords_.pop_back();
        }
    }
}

bool TCursorEditing::LockForRead() {
    const std::vector<std::uint8_t> bookmark = cursor_.Navigation().Bookmark();
    const bool had = state_.table_->LongReadLocksHeld();
    try {
        if (state_.table_->LockForRead() || cursor_.CheckChanged()) {
            cursor_.SaveChangeCounters();
            cursor_.Resynchronise(bookmark);
            return true;
        }
    } catch (...) {
        // The caller sees the failure and holds nothing.
        if (!had) ReleaseQuietly([&] { state_.table_->UnlockForRead(); });
        throw;
    }
    return false;
}

void TCursorEditing::UnlockForRead() { state_.table_->UnlockForRead(); }

void TCursorEditing::FlushChanges(const TFlushParams& params) {
    state_.table_->FlushBuffers(params.TrimCaches, params.ForceDataHeaders, params.ForceIndexHeader);
    cursor_.SaveChangeCounters();
}

void TCursorEditing::AfterChange(bool keysChanged) {
    if (!state_.exclusive_ && !state_.filesReadOnly_) {
        FlushChanges({.ForceDataHeaders = true, .ForceIndexHeader = keysChanged});
    } else {
        cursor_.SaveChangeCounters();
    }
    cursor_.Navigation().RecomputeRangeRanks();
}

// ---------------------------------------------------------------- reading

std::int32_t TCursorEditing::GetCurrentRecord(std::uint8_t* record, bool lock) {
    const bool noPosition = state_.currentRank_ == 0 || state_.currentRecordNo_ == 0;
    // Before the first record and after the last there is nothing to lock:
    // the code below says where the cursor stands.
    if (lock && !(state_.atBOF_ || state_.atEOF_)) {
        if (noPosition) state_.Raise(err::NoCurrentRecord);
        const std::int32_t number = state_.currentRecordNo_;
        LockRecord(number);
        if (!state_.exclusive_) {
            // The record as stored now must be the one the caller saw.
            try {
                InReadBracket(cursor_, [&] { cursor_.Navigation().ReadCurrentRecord(true); });
            } catch (...) {
                ReleaseQuietly([&] { UnlockRecord(number); });
                throw;
            }
            const auto length = static_cast<std::size_t>(state_.Data().RecordLength());
            if (state_.currentRecordNo_ != number || std::memcmp(state_.workRecord_.data(), record, length) != 0) {
                UnlockRecord(number);
                state_.Raise(err::RecordChanged);
            }
        }
    }
    if (state_.atBOF_ && state_.atEOF_) {
        if (lock) state_.Raise(err::NoCurrentRecord);
        return err::NoCurrentRecord;
    }
    if (state_.atBOF_) return err::BeginningOfFile;
    if (state_.atEOF_ || noPosition) {
        cursor_.ClearRecordBuffer(record);
        return err::EndOfFile;
    }
    if (!lock) {
        TReadBracket read(cursor_);
        cursor_.Navigation().ReadCurrentRecord(true);
        read.End();
    }
    cursor_.Navigation().CopyOut(record);
    return 0;
}

std::int32_t TCursorEditing::CopyCurrentRecord(std::uint8_t* record) {
    if (state_.currentRank_ == 0 || state_.currentRecordNo_ == 0 || state_.atBOF_ || state_.atEOF_) {
        return err::NoCurrentRecord;
    }
    std::vector<std::uint8_t> source(state_.workRecord_);
    cursor_.ClearRecordBuffer(record);
    for (std::int32_t n = 1; n <= state_.tableFieldCount_; ++n) {
        const TFieldDescriptor& field = state_.FieldFor(n, true);
        if (!OwnsRecordBytes(field) || source[field.Offset] == 0) continue;
        if (field.FieldType != eftBlob) {
            cursor_.SetTableFieldValue(n, record, source.data() + field.Offset + 1);
            continue;
        }
        // A new value with the same bytes, stored with the new record.
        std::int32_t size = 0;
        std::int32_t read = 0;
        std::uint16_t code = cursor_.OpenBlob(n, source.data(), 1, true, true);
        if (code == 0) code = cursor_.GetBlobSize(n, source.data(), size, true);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (code == 0 && size > 0) code = cursor_.ReadBlob(n, source.data(), 0, bytes.data(), size, read, true);
        cursor_.FreeBlob(n, source.data(), true);
        if (code == 0) code = cursor_.OpenBlob(n, record, 2, true, false);
        if (code == 0 && size > 0) code = cursor_.WriteBlob(n, record, 0, bytes.data(), size, true);
        if (code != 0) state_.Raise(code, field.Name.Get());
    }
    if (state_.preserveAutoInc_) SetRecordIdOf(record, RecordIdOf(source.data()));
    return 0;
}

// ---------------------------------------------------------------- checks

void TCursorEditing::CheckUniqueKeys(const std::uint8_t* oldRecord, const std::uint8_t* newRecord) {
    if (state_.queryResult_ && !state_.physicalOrder_) return;
    TIndexFile& index = state_.Index();
    // The old record's key buffer only where there is an old record.
    TKey oldKey(oldRecord ? kMaxKeySize : 0, 0);
    TKey newKey(kMaxKeySize, 0);
    for (const std::int32_t slot : state_.KeyedSlots()) {
        const TIndexKeyLayout layout = state_.LayoutOf(slot);
        if (!layout.Unique()) continue;
        layout.BuildKey(newRecord, newKey.data());
        if (oldRecord) {
            layout.BuildKey(oldRecord, oldKey.data());
            if (layout.Compare(oldKey.data(), newKey.data(), layout.KeySize()) == 0) continue;
        }
        std::int32_t found = 0;
        if (TIndexTree(index, slot, layout).FindKey(newKey.data(), found)) {
            state_.Raise(err::DuplicateKey, {}, IndexNameOf(index, slot));
        }
    }
}

// ---------------------------------------------------------------- insert

void TCursorEditing::InsertRecord(const std::uint8_t* record, bool reposition) {
    cursor_.CheckNotReadOnly();
    TWriteBracket write(cursor_);
    std::int32_t locked = 0;
    try {
        TPinnedRecord stored;
        TDataFile& data = state_.Data();
        TIndexFile& index = state_.Index();
        const bool reuse = data.FirstFreeRecord() != 0 && state_.table_->HasPrimaryIndex();
        const std::int32_t target = reuse ? data.FirstFreeRecord() : data.NextRecordNumber();
        LockRecord(target);
        locked = target;
        cursor_.ValidateRecord(record);

        std::vector<std::uint8_t> image(record, record + state_.recordSize_);
        image[0] = 0;
        TDataFileHeader header;
        data.GetHeader(header);
        std::int32_t id = RecordIdOf(image.data());
        // Every limit before the first change: room, id, unique keys.
        if (!reuse) CheckRoomFor(target);
        if (state_.preserveAutoInc_) {
            std::int32_t found = 0;
            if (id <= 0 || TIndexTree(index, kSysDeletedSlot).FindKey(SysDeletedKey(false, id).data(), found)) {
                state_.Raise(err::DuplicateKey, {}, IndexNameOf(index, kSysDeletedSlot));
            }
        } else {
            if (header.LastRecordId >= kMaxRecordId) state_.Raise(err::TableFull);
            id = header.LastRecordId + 1;
        }
        SetRecordIdOf(image.data(), id);
        CheckUniqueKeys(nullptr, image.data());

        // The free record's own "Sys Deleted" entry is replaced.
        std::int32_t freeId = 0;
        bool freeDeleted = true;
        if (reuse) {
            data.GetRecord(cursor_.Reader(), target, false, false, true, stored);
            freeId = stored->RecordId();
            freeDeleted = stored->IsDeleted();
            stored.Release();
        }

        // The values first: one that cannot be saved fails the insert before
        // any key or record changed. On a later failure the key changes and
        // the saved values are undone as their holders go, layouts last.
        std::vector<TIndexKeyLayout> layouts;
        if (!(state_.queryResult_ && !state_.physicalOrder_)) {
            for (const std::int32_t slot : state_.KeyedSlots()) layouts.push_back(state_.LayoutOf(slot));
        }
        const bool hasBlobs = state_.table_->HasBlobFields();
        TCursorBlobs::TSavedBlobs blobs(cursor_.Blobs());
        if (hasBlobs) cursor_.Blobs().SaveBlobs(image.data(), target, &blobs);
        TKeyChanges changes(index);
        TKey key(kMaxKeySize, 0);
        for (const TIndexKeyLayout& layout : layouts) {
            layout.BuildKey(image.data(), key.data());
            changes.Add(layout.Slot(), layout, key, target);
        }
        if (reuse) changes.Remove(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(freeDeleted, freeId), target);
        changes.Add(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(false, id), target);

        data.AllocateRecord(cursor_.Reader(), stored);
        if (stored->RecordNumber() != target) state_.Raise(err::RecordBuffersCorrupt);
        if (hasBlobs) cursor_.WriteBlobFields(image.data(), true);
        StoreNewRecord(*stored, image.data(), id, header);
        changes.Keep();
        blobs.Keep();
        if (hasBlobs) cursor_.FreeAllBlobs(false);
        stored->Dirty = true;
        std::vector<std::uint8_t> bookmark = cursor_.Navigation().Bookmark();
        // The new record's bytes, without zeroing what they cover first.
        const std::size_t storedLength =
            std::min(state_.workRecord_.size(), static_cast<std::size_t>(stored->RecordLength()));
        std::vector<std::uint8_t> inserted(stored->Buffer(), stored->Buffer() + storedLength);
        inserted.resize(state_.workRecord_.size(), 0);
        stored.Release();
        AfterChange(true);
        cursor_.Filters().UpdateSetsForRecord(target, inserted.data(), false);
        if (reposition) {
            // The new record becomes current.
            state_.workRecord_ = inserted;
            state_.currentRecordNo_ = target;
            if (state_.IsPhysicalOrder()) {
                std::memcpy(bookmark.data(), &target, 4);
            } else {
                cursor_.BuildKey(inserted.data(), bookmark.data());
            }
            state_.atBOF_ = state_.atEOF_ = false;
            cursor_.GotoBookmark(bookmark.data(), true, true);
        } else {
            // The index position stays (found again by its key, as keys
            // moved under it), but the new record is the one the next
            // modify, delete or record read works on.
            cursor_.GotoBookmark(bookmark.data(), true, true);
            state_.workRecord_ = std::move(inserted);
            state_.currentRecordNo_ = target;
            if (state_.IsPhysicalOrder() && state_.currentRank_ != 0) {
                // In physical order the record number is the position.
                state_.currentRank_ =
                    cursor_.Navigation().VisibleBefore(target) + (cursor_.Navigation().IsVisible(target) ? 1 : 0);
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

void TCursorEditing::CheckRoomFor(std::int32_t recordNumber) {
    if (static_cast<std::int64_t>(recordNumber) + 1 > kMaxRecords ||
        static_cast<std::int64_t>(recordNumber) * state_.Data().RecordLength() > kMaxRecordBytes) {
        state_.Raise(err::TableFull);
    }
}

void TCursorEditing::StoreNewRecord(TRecord& stored, const std::uint8_t* image, std::int32_t id,
                                    const TDataFileHeader& header) {
    TDataFile& data = state_.Data();
    // Every byte is written: an appended slot comes cleared already; a
    // reused one holds its free link.
    stored.StoreOwnNumber();
    if (state_.preserveAutoInc_) {
        data.SetLastRecordId(std::max(header.LastRecordId + 1, id));
    } else {
        data.NextRecordId();
    }
    stored.SetFieldData(image);
    stored.SetDeleted(false);
    stored.SetRecordId(id);
    state_.Index().IncRecordCount();
}

// ---------------------------------------------------------------- appending to a new table

TAppendedKeys::TAppendedKeys(const TCursorState& state)
    : Keys(std::make_unique<TRecordKeyBuilds>(state, state.KeyedSlots(), true)) {}

TAppendedKeys::~TAppendedKeys() = default;

void TCursorEditing::AppendRecord(const std::uint8_t* record, TAppendedKeys& appended) {
    cursor_.CheckNotReadOnly();
    TWriteBracket write(cursor_);
    TDataFile& data = state_.Data();
    const std::int32_t target = data.NextRecordNumber();
    // The checks of InsertRecord in its order, against the keys and ids
    // appended so far instead of the trees.
    cursor_.ValidateRecord(record);
    std::vector<std::uint8_t> image(record, record + state_.recordSize_);
    image[0] = 0;
    TDataFileHeader header;
    data.GetHeader(header);
    CheckRoomFor(target);
    const std::int32_t id = RecordIdOf(image.data());
    if (id <= 0 || appended.Ids.contains(id)) {
        state_.Raise(err::DuplicateKey, {}, IndexNameOf(state_.Index(), kSysDeletedSlot));
    }
    const std::int32_t held = appended.Keys->HeldSlot(image.data());
    if (held >= 0) state_.Raise(err::DuplicateKey, {}, IndexNameOf(state_.Index(), held));

    TPinnedRecord stored;
    data.AllocateRecord(cursor_.Reader(), stored);
    if (stored->RecordNumber() != target) state_.Raise(err::RecordBuffersCorrupt);
    StoreNewRecord(*stored, image.data(), id, header);
    stored->Dirty = true;
    appended.Keys->Add(image.data(), target);
    appended.Ids.insert(id);
    stored.Release();
    write.End();
}

void TCursorEditing::MakeAppendedIndexes(TAppendedKeys& appended) {
    TWriteBracket write(cursor_);
    appended.Keys->AddToTrees();
    appended.Ids = {};
    write.End();
    AfterChange(true);
}

// ---------------------------------------------------------------- modify

void TCursorEditing::ModifyRecord(const std::uint8_t* record, bool unlock, bool reposition) {
    cursor_.CheckNotReadOnly();
    TWriteBracket write(cursor_);
    const std::int32_t number = state_.currentRecordNo_;
    TPinnedRecord stored;
    if (number == 0 || state_.currentRank_ == 0) state_.Raise(err::NoCurrentRecord);
    TDataFile& data = state_.Data();
    TIndexFile& index = state_.Index();
    cursor_.ValidateRecord(record);
    std::vector<std::uint8_t> image(record, record + state_.recordSize_);
    std::memcpy(image.data(), state_.workRecord_.data(), kRecordHeaderSize - 4);
    const std::int32_t oldId = RecordIdOf(state_.workRecord_.data());
    std::int32_t id = oldId;
    if (state_.preserveAutoInc_) {
        id = RecordIdOf(image.data());
        std::int32_t found = 0;
        if (id != oldId &&
            (id <= 0 || TIndexTree(index, kSysDeletedSlot).FindKey(SysDeletedKey(false, id).data(), found))) {
            state_.Raise(err::DuplicateKey, {}, IndexNameOf(index, kSysDeletedSlot));
        }
    }
    SetRecordIdOf(image.data(), id);
    CheckUniqueKeys(state_.workRecord_.data(), image.data());

    bool keyChanged = false;
    std::vector<TIndexKeyLayout> layouts;  // outlives the changes, whose undo compares with them
    TKeyChanges changes(index);
    if (!(state_.queryResult_ && !state_.physicalOrder_)) {
        for (const std::int32_t slot : state_.KeyedSlots()) layouts.push_back(state_.LayoutOf(slot));
        TKey oldKey(kMaxKeySize, 0);
        TKey newKey(kMaxKeySize, 0);
        for (const TIndexKeyLayout& layout : layouts) {
            layout.BuildKey(state_.workRecord_.data(), oldKey.data());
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
    if (state_.table_->HasBlobFields()) cursor_.Blobs().StoreBlobs(image.data(), number);
    data.GetRecord(cursor_.Reader(), number, false, false, true, stored);
    stored->SetFieldData(image.data());
    stored->SetRecordId(id);
    stored->Dirty = true;
    std::memcpy(state_.workRecord_.data(), stored->Buffer(),
                std::min(state_.workRecord_.size(), static_cast<std::size_t>(stored->RecordLength())));
    stored.Release();
    AfterChange(keyChanged);
    cursor_.Filters().UpdateSetsForRecord(number, state_.workRecord_.data(), false);
    if (reposition) {
        std::vector<std::uint8_t> bookmark = cursor_.Navigation().Bookmark();
        if (state_.IsPhysicalOrder()) {
            std::memcpy(bookmark.data(), &number, 4);
        } else {
            cursor_.BuildKey(state_.workRecord_.data(), bookmark.data());
        }
        cursor_.GotoBookmark(bookmark.data(), true, true);
    }
    if (unlock) ReleaseHeldLock(number);
    write.End();
}

// ---------------------------------------------------------------- delete

void TCursorEditing::DeleteRecord(const std::uint8_t* recordSeen, bool reposition) {
    cursor_.CheckNotReadOnly();
    const std::int32_t number = state_.currentRecordNo_;
    if (number == 0 || state_.currentRank_ == 0 || state_.atBOF_ || state_.atEOF_) state_.Raise(err::NoCurrentRecord);
    // The record is waited for before the write locks are taken: its holder
    // posts under those, so a wait holding them would only stall the holder.
    bool lockedHere = false;
    if (!HoldsLock(number)) {
        LockRecord(number);
        lockedHere = true;
    }
    try {
        TWriteBracket write(cursor_);
        TPinnedRecord stored;
        TDataFile& data = state_.Data();
        TIndexFile& index = state_.Index();
        cursor_.Navigation().ReadCurrentRecord(true);
        if (state_.currentRecordNo_ != number) state_.Raise(err::RecordChanged);
        if (!state_.exclusive_ && recordSeen &&
            std::memcmp(state_.workRecord_.data(), recordSeen, static_cast<std::size_t>(data.RecordLength())) != 0) {
            state_.Raise(err::RecordChanged);
        }
        std::vector<std::uint8_t> image(state_.workRecord_);
        if (image[0] != 0) state_.Raise(err::RecordChanged);
        const std::int32_t id = RecordIdOf(image.data());
        std::vector<TIndexKeyLayout> layouts;  // outlives the changes, whose undo compares with them
        TKeyChanges changes(index);
        TKey key(kMaxKeySize, 0);
        if (!(state_.queryResult_ && !state_.physicalOrder_)) {
            for (const std::int32_t slot : state_.KeyedSlots()) layouts.push_back(state_.LayoutOf(slot));
            for (const TIndexKeyLayout& layout : layouts) {
                layout.BuildKey(image.data(), key.data());
                changes.Remove(layout.Slot(), layout, key, number);
            }
        }
        changes.Remove(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(false, id), number);
        changes.Add(kSysDeletedSlot, BytewiseKeyComparer(), SysDeletedKey(true, id), number);
        changes.Keep();
        index.DecRecordCount();
        if (state_.table_->HasBlobFields()) {
            // Emptied values free their chains when stored.
            for (std::int32_t n = 1; n <= state_.tableFieldCount_; ++n) {
                const TFieldDescriptor& field = state_.FieldFor(n, true);
                if (field.FieldType != eftBlob || image[field.Offset] == 0) continue;
                if (cursor_.OpenBlob(n, image.data(), 2, true, true) == 0) {
                    cursor_.TruncateBlob(n, image.data(), 0, true);
                }
            }
            cursor_.Blobs().StoreBlobs(image.data(), number);
        }
        data.GetRecord(cursor_.Reader(), number, false, false, true, stored);
        stored->SetFieldData(image.data());
        data.DeleteRecord(stored.Get());
        stored->Dirty = true;
        stored.Release();
        AfterChange(true);
        cursor_.Filters().UpdateSetsForRecord(number, image.data(), true);
        if (reposition) {
            // The deleted record's key (or number) lands on its successor.
            if (state_.IsPhysicalOrder()) {
                cursor_.GotoBookmark(cursor_.Navigation().Bookmark().data(), true, true);
            } else {
                cursor_.Navigation().RepositionOnWorkRecord();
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
