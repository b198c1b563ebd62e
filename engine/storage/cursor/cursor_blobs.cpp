// BLOB values through the cursor: a value is opened whole into a TBlobBuffer
// whose negative handle stands in the record's reference until the record is
// stored, read and written in memory, and written back as a chain when its
// record is inserted, modified or deleted.
#include "engine/storage/cursor/cursor_blobs.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/cursor/cursor_brackets.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/storage/cursor/cursor_state.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/field_rules.h"

namespace vantrel {
namespace {
// Caps the slots of openBlobs_. It must stay a power of two, because SlotOf masks with
// kMaxOpenBlobs - 1 and a handle multiplies the serial by it.
constexpr std::int32_t kMaxOpenBlobs = 64;

// Reads the four bytes after the field's presence byte with memcpy, since they need not be
// aligned. A stored value has its first block offset there, an open value its negative handle.
// Bytes 5 to 8 hold the BLOB id.
std::int32_t FirstWord(const std::uint8_t* record, const TFieldDescriptor& field) {
    std::int32_t word = 0;
    std::memcpy(&word, record + field.Offset + 1, 4);
    return word;
}

// Writes the word and sets the presence byte to 1 or 0, so the record shows a value only when
// there is one.
void SetFirstWord(std::uint8_t* record, const TFieldDescriptor& field, std::int32_t word, bool present) {
    std::memcpy(record + field.Offset + 1, &word, 4);
    record[field.Offset] = present ? 1 : 0;
}

// Handles are negative; the low six bits name the slot, the rest counts
// openings so that a handle left in an old buffer does not name a newer value.
std::int32_t SlotOf(std::int32_t handle) { return (-(handle + 1)) & (kMaxOpenBlobs - 1); }
}  // namespace

TCursorBlobs::TCursorBlobs(TCursorState& state, TDataCursor& cursor) : state_(state), cursor_(cursor) {}

TCursorBlobs::~TCursorBlobs() = default;

// Shares the lookup with the const overload and strips const from its result.
TCursorBlobs::TOpenBlob* TCursorBlobs::FindOpenBlob(std::int32_t handle) {
    return const_cast<TOpenBlob*>(static_cast<const TCursorBlobs*>(this)->FindOpenBlob(handle));
}

const TCursorBlobs::TOpenBlob* TCursorBlobs::FindOpenBlob(std::int32_t handle) const {
    // A word of zero or more is a block offset, not a handle. A handle whose slot has since been
    // reopened under a newer serial fails the Handle comparison.
    if (handle >= 0) return nullptr;
    const auto slot = static_cast<std::size_t>(SlotOf(handle));
    if (slot >= openBlobs_.size() || !openBlobs_[slot].Buffer || openBlobs_[slot].Handle != handle) return nullptr;
    return &openBlobs_[slot];
}

bool TCursorBlobs::OpenBlobSize(std::int32_t handle, std::int32_t& size) const {
    const TOpenBlob* blob = FindOpenBlob(handle);
    if (!blob) return false;
    size = blob->Buffer->Size();
    return true;
}

// Freed slots stay in the vector as empty entries, so the vector's size would overcount.
std::int32_t TCursorBlobs::OpenBlobCount() const {
    return static_cast<std::int32_t>(
        std::count_if(openBlobs_.begin(), openBlobs_.end(), [](const TOpenBlob& b) { return b.Buffer != nullptr; }));
}

// On InvalidBlobField or InvalidBlobHandle, blob stays nullptr. The second code also comes back
// when the value was never opened or has been freed.
std::uint16_t TCursorBlobs::BlobOf(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers,
                                  TOpenBlob*& blob) {
    blob = nullptr;
    const TFieldDescriptor& field = state_.FieldFor(fieldNo, useTableNumbers);
    if (field.FieldType != eftBlob) return err::InvalidBlobField;
    blob = FindOpenBlob(FirstWord(record, field));
    return blob ? 0 : err::InvalidBlobHandle;
}

std::uint16_t TCursorBlobs::OpenBlob(std::int32_t fieldNo, std::uint8_t* record, std::int32_t mode,
                                    bool useTableNumbers, bool freeWithRecord) {
    const TFieldDescriptor& field = state_.FieldFor(fieldNo, useTableNumbers);
    if (field.FieldType != eftBlob) return err::InvalidBlobField;
    const std::int32_t word = FirstWord(record, field);
    // A negative word means the value is already open, so only FreeWithRecord changes and no
    // second buffer is made. A negative word that names no live slot gives InvalidBlobOffset.
    if (word < 0) {
        TOpenBlob* open = FindOpenBlob(word);
        if (!open) return err::InvalidBlobOffset;
        open->FreeWithRecord = freeWithRecord;
        return 0;
    }
    // Freed slots are reused first, so the vector never holds more than kMaxOpenBlobs entries.
    auto free = std::find_if(openBlobs_.begin(), openBlobs_.end(), [](const TOpenBlob& b) { return !b.Buffer; });
    if (free == openBlobs_.end()) {
        if (openBlobs_.size() >= static_cast<std::size_t>(kMaxOpenBlobs)) return err::TooManyBlobs;
        openBlobs_.emplace_back();
        free = openBlobs_.end() - 1;
    }
    const auto slot = static_cast<std::int32_t>(free - openBlobs_.begin());
    // The serial wraps at 24 bits, so with six slot bits the largest value is 2^30 - 1. Negating
    // it and subtracting one cannot overflow.
    blobSerial_ = (blobSerial_ + 1) & 0xFFFFFF;
    TOpenBlob& open = *free;
    open.Buffer = std::make_unique<TBlobBuffer>(state_.table_->BlobFile(), cursor_.Reader());
    // For serial 3 and slot 5, the handle is -((192 | 5)) - 1 = -198, and SlotOf(-198) = 197 & 63
    // = 5. The minus one keeps even serial 0 in slot 0 at -1, apart from offset 0, which means no
    // value.
    open.Handle = -((blobSerial_ * kMaxOpenBlobs) | slot) - 1;
    open.FreeWithRecord = freeWithRecord;
    TBlobBuffer& buffer = *open.Buffer;
    buffer.FieldNumber = field.FieldNumber;
    buffer.FirstBlock = word;
    buffer.OpenMode = mode;
    // The BLOB id is taken from the field's bytes 5 to 8, and the record's number from bytes 1 to
    // 4 of the record.
    std::memcpy(&buffer.BlobId, record + field.Offset + 5, 4);
    std::memcpy(&buffer.RecordNumber, record + 1, 4);
    // A zero word means nothing is stored, so the buffer starts empty and the field's presence
    // byte becomes 0 below.
    if (word != 0) {
        try {
            // The bracket is ended by hand on success. On a throw it goes out of scope during
            // unwinding, before the slot is reset.
            TReadBracket read(cursor_);
            cursor_.ReadThroughChanges([&] { buffer.Load(); });
            read.End();
        } catch (...) {
            // A value that cannot be read keeps no slot.
            open = TOpenBlob{};
            throw;
        }
    }
    // From here on the record's field holds the handle instead of the offset. The presence byte is
    // set only when the loaded value has bytes.
    SetFirstWord(record, field, open.Handle, buffer.Size() > 0);
    return 0;
}

std::uint16_t TCursorBlobs::FreeBlob(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers) {
    TOpenBlob* blob = nullptr;
    if (const std::uint16_t code = BlobOf(fieldNo, record, useTableNumbers, blob)) return code;
    // Taken before the slot is reset, because resetting destroys the buffer.
    const std::int32_t first = blob->Buffer->FirstBlock;
    *blob = TOpenBlob{};
    SetFirstWord(record, state_.FieldFor(fieldNo, useTableNumbers), first, first != 0);
    return 0;
}

std::uint16_t TCursorBlobs::ReadBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset,
                                    void* buffer, std::int32_t count, std::int32_t& bytesRead,
                                    bool useTableNumbers) {
    bytesRead = 0;
    TOpenBlob* blob = nullptr;
    if (const std::uint16_t code = BlobOf(fieldNo, record, useTableNumbers, blob)) return code;
    const std::int64_t size = blob->Buffer->Size();
    std::uint16_t result = 0;
    if (offset < 0 || count < 0) return err::InvalidBlobOffset;
    // The sum is taken in 64 bits so that offset + count cannot overflow. With size 100, offset 90
    // and count 20, 10 bytes are copied and EndOfBlob is returned. With offset 120, nothing is
    // copied and EndOfBlob is returned too.
    if (static_cast<std::int64_t>(offset) + count > size) {
        bytesRead = offset < size ? static_cast<std::int32_t>(size - offset) : 0;
        result = err::EndOfBlob;
    } else {
        bytesRead = count;
    }
    if (bytesRead > 0) std::memcpy(buffer, blob->Buffer->GetBuffer() + offset, static_cast<std::size_t>(bytesRead));
    return result;
}

std::uint16_t TCursorBlobs::WriteBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t offset,
                                     const void* buffer, std::int32_t count, bool useTableNumbers) {
    TOpenBlob* blob = nullptr;
    if (const std::uint16_t code = BlobOf(fieldNo, record, useTableNumbers, blob)) return code;
    // The bound is checked in 64 bits, so offset + count below fits in int32.
    if (offset < 0 || count < 0 || static_cast<std::int64_t>(offset) + count > INT32_MAX) {
        return err::InvalidBlobOffset;
    }
    TBlobBuffer& value = *blob->Buffer;
    // A write past the end grows the value to offset + count. A zero count still does this and
    // marks the value modified.
    if (offset + count > value.Size()) value.SetSize(offset + count);
    if (count > 0) std::memcpy(value.GetBuffer() + offset, buffer, static_cast<std::size_t>(count));
    // The flag is what makes SaveBlobs write this value's chain.
    value.Modified = true;
    return 0;
}

std::uint16_t TCursorBlobs::TruncateBlob(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t newSize,
                                        bool useTableNumbers) {
    TOpenBlob* blob = nullptr;
    if (const std::uint16_t code = BlobOf(fieldNo, record, useTableNumbers, blob)) return code;
    if (newSize < 0) return err::InvalidBlobOffset;
    // SetSize both shrinks and grows the value to newSize.
    blob->Buffer->SetSize(newSize);
    return 0;
}

std::uint16_t TCursorBlobs::GetBlobSize(std::int32_t fieldNo, const std::uint8_t* record, std::int32_t& size,
                                       bool useTableNumbers) {
    // Size stays 0 on any error.
    size = 0;
    TOpenBlob* blob = nullptr;
    if (const std::uint16_t code = BlobOf(fieldNo, record, useTableNumbers, blob)) return code;
    size = blob->Buffer->Size();
    return 0;
}

void TCursorBlobs::FreeAllBlobs(bool all) {
    for (auto it = openBlobs_.rbegin(); it != openBlobs_.rend(); ++it) {
        // When all is false, only values opened with freeWithRecord go. The slots stay as empty
        // entries for reuse.
        if (it->Buffer && (all || it->FreeWithRecord)) *it = TOpenBlob{};
    }
}

void TCursorBlobs::WriteBlobFields(std::uint8_t* record, bool useTableNumbers) {
    // Field numbers run from 1 to count. Fields that are not BLOBs, or for which OwnsRecordBytes
    // is false, are skipped. A word that is no live handle is left as it stands.
    const std::int32_t count =
        useTableNumbers ? state_.tableFieldCount_ : static_cast<std::int32_t>(state_.fieldDescriptors_.size());
    for (std::int32_t n = 1; n <= count; ++n) {
        const TFieldDescriptor& field = state_.FieldFor(n, useTableNumbers);
        if (field.FieldType != eftBlob || !OwnsRecordBytes(field)) continue;
        const TOpenBlob* blob = FindOpenBlob(FirstWord(record, field));
        if (!blob) continue;
        const std::int32_t first = blob->Buffer->FirstBlock;
        // Puts the chain's first block offset and BLOB id in place of the handle, which must
        // happen after the save has set them.
        SetFirstWord(record, field, first, first != 0);
        std::memcpy(record + field.Offset + 5, &blob->Buffer->BlobId, 4);
    }
}

std::int32_t TCursorBlobs::GetBlobLink(std::int32_t fieldNo, const std::uint8_t* record, bool useTableNumbers) const {
    const TFieldDescriptor& field = state_.FieldFor(fieldNo, useTableNumbers);
    std::int32_t id = 0;
    // Gives 0 for a field that is not a BLOB.
    if (field.FieldType == eftBlob) std::memcpy(&id, record + field.Offset + 5, 4);
    return id;
}

void TCursorBlobs::SetBlobLink(std::int32_t fieldNo, std::uint8_t* record, bool useTableNumbers, std::int32_t id) {
    const TFieldDescriptor& field = state_.FieldFor(fieldNo, useTableNumbers);
    // Does nothing for a field that is not a BLOB.
    if (field.FieldType == eftBlob) std::memcpy(record + field.Offset + 5, &id, 4);
}

void TCursorBlobs::SaveBlobs(std::uint8_t* record, std::int32_t physicalNo, TSavedBlobs* saved) {
    // The values of this record: those whose handles stand in its fields.
    std::vector<TOpenBlob*> values;
    for (const TFieldDescriptor& field : state_.TableFields()) {
        if (field.FieldType != eftBlob || !OwnsRecordBytes(field)) continue;
        if (TOpenBlob* blob = FindOpenBlob(FirstWord(record, field))) values.push_back(blob);
    }
    // Owner stays -1 until the first modified value is seen. Every modified value must then carry
    // the same record number, checked before any chain is written, or the buffers are reported
    // corrupt.
    std::int32_t owner = -1;
    for (TOpenBlob* blob : values) {
        TBlobBuffer& value = *blob->Buffer;
        if (!value.Modified) continue;
        if (owner >= 0 && value.RecordNumber != owner) state_.Raise(err::BlobBuffersCorrupt);
        owner = value.RecordNumber;
    }
    for (TOpenBlob* blob : values) {
        TBlobBuffer& value = *blob->Buffer;
        if (!value.Modified) continue;
        // Noted first, so that a save that fails part way is undone too.
        if (saved) saved->saved_.push_back({blob->Handle, value.FirstBlock, value.BlobId, value.RecordNumber});
        // Each save takes a fresh BLOB id. The previous id is kept in saved for Undo.
        value.BlobId = state_.Data().NextBlobId();
        value.RecordNumber = physicalNo;
        // An empty value keeps no chain, so its blocks are freed instead of saved.
        if (value.Size() == 0) {
            value.FreeBlocks();
        } else {
            value.Save();
        }
        // The flag is cleared only after a save that did not throw. A failed value is therefore
        // still seen as changed.
        value.Modified = false;
    }
}

// The order matters. Saving sets the first block offsets, writing the fields copies them into the
// record, and only then are values opened with freeWithRecord dropped. Dropping them first would
// lose the offsets. No undo is recorded here.
void TCursorBlobs::StoreBlobs(std::uint8_t* record, std::int32_t physicalNo) {
    SaveBlobs(record, physicalNo, nullptr);
    WriteBlobFields(record, true);
    FreeAllBlobs(false);
}

void TCursorBlobs::TSavedBlobs::Undo() noexcept {
    // Entries are walked newest first. Values freed since the save are skipped.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        TOpenBlob* blob = blobs_.FindOpenBlob(it->Handle);
        if (!blob) continue;
        TBlobBuffer& value = *blob->Buffer;
        // Only a value that had no chain before gets its new chain freed and its old BLOB id back.
        // A value with an older chain keeps the id and first block the save gave it.
        if (it->FirstBlock == 0) {
            // A new value's chain, whole or as far as it got, is free again.
            TBlobFile* file = blobs_.state_.table_->BlobFile();
            // A first block of 0 means the save wrote nothing for this value.
            if (value.FirstBlock != 0 && file != nullptr) {
                try {
                    file->FreeChain(blobs_.cursor_.Reader(), false, value.BlobId, value.FirstBlock);
                } catch (...) {
                    // Blocks that cannot be freed are lost rather than
                    // handed out twice; the table's repair finds them.
                }
            }
            value.FirstBlock = 0;
            value.BlobId = it->BlobId;
        }
        // An older chain was written over in place and is written again by
        // the next save.
        value.RecordNumber = it->RecordNumber;
        // Marked modified again, so the next SaveBlobs writes the value anew.
        value.Modified = true;
    }
    // Emptied, so a second Undo does nothing.
    saved_.clear();
}

}  // namespace vantrel
