/*
 * Turns an index descriptor into a list of key segments, then uses them to build keys from record
 * buffers, decode keys back into records, compare keys in index order and pad partial keys. Load
 * or LoadPhysicalOrder must run first, because they set the segments, key size and flags that
 * every other method reads. A key is its segments laid end to end, each a presence byte plus the
 * field's physical size, followed by a 4-byte record id when the index is non-unique. BuildKey,
 * DecodeKey, Compare, PrefixLength and Pad all walk that same layout by adding PhysicalSize + 1
 * per segment.
 */
#include "engine/storage/index/index_key_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/storage/table/field_rules.h"
#include "engine/storage/index/index_file_header.h"
#include "engine/storage/index/index_key.h"
#include "engine/support/text/collation.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/text/key_encoding.h"

namespace vantrel {

// Resets every member, so a layout can be reloaded for another index. The collation map's first
// and last entries give the lowest and highest string characters that Pad writes; without a map
// these are 0 and 0xFF. Example: a non-unique index over a 4-byte integer and a 10-byte string
// gets keySize_ = (4+1) + (10+1) + 4 = 20.
void TIndexKeyLayout::Load(std::int32_t slot, const TIndexDescriptor& descriptor,
                           std::span<const TFieldDescriptor> fields, TLanguageID languageId, TSortID sortId,
                           const std::uint8_t* collationMap) {
    slot_ = slot;
    languageId_ = languageId;
    sortId_ = sortId;
    lowChar_ = collationMap ? collationMap[0] : 0;
    highChar_ = collationMap ? collationMap[255] : 0xFF;
    unique_ = descriptor.Unique != 0;
    descending_ = descriptor.Descending != 0;
    caseInsensitive_ = descriptor.CaseInsensitive != 0;
    segments_.clear();
    // Slot 31 has no segments, because its whole key comes from the record prefix; the field loop
    // is skipped, and Bytewise treats this slot as raw bytes.
    if (slot == 31) {
        // Deleted flag and record id, both taken from the record header.
        keySize_ = kSysDeletedKeySize;
        return;
    }
    std::int32_t size = 0;
    // At most kMaxIndexFields descriptor entries are read, whatever FieldCount says.
    const std::int32_t count = std::min<std::int32_t>(descriptor.FieldCount, kMaxIndexFields);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int16_t number = descriptor.FieldNumbers[i];
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [number](const TFieldDescriptor& f) { return f.FieldNumber == number; });
        // A number of zero or below, or one that no field carries, raises an error naming the
        // number before field is used.
        if (number <= 0 || field == fields.end()) {
            RaiseEngineError(err::InvalidFieldName, {}, std::to_string(number));
        }
        TSegment segment;
        segment.FieldType = field->FieldType;
        segment.PhysicalSize = field->PhysicalSize;
        segment.Offset = field->Offset;
        segment.AutoIncrement = IsAutoIncrementField(*field);
        segment.Descending = descriptor.FieldDescending[i] != 0;
        segments_.push_back(segment);
        size += segment.PhysicalSize + 1;
    }
    // A non-unique index appends the record id, so equal field values still give distinct keys.
    keySize_ = size + (unique_ ? 0 : kRecordIdKeySize);
}

// With no segments, Compare and Pad fall through to their trailing byte-range steps over the whole
// 4 bytes.
void TIndexKeyLayout::LoadPhysicalOrder() {
    slot_ = kPhysicalOrderSlot;
    segments_.clear();
    keySize_ = 4;
    unique_ = true;
    descending_ = false;
    caseInsensitive_ = false;
}

void TIndexKeyLayout::BuildKey(const std::uint8_t* record, std::uint8_t* key) const {
    // Zeroing first means any key byte that no step below writes is 0.
    std::memset(key, 0, static_cast<std::size_t>(keySize_));
    if (slot_ == 31) {
        BuildSysDeletedKey(record, key);
        return;
    }
    // An absent field is encoded from these zero bytes instead of the record's contents, so its
    // key bytes do not depend on whatever the record holds after the presence byte.
    static const std::uint8_t kNoValue[256] = {};
    std::int32_t at = 0;
    for (const TSegment& s : segments_) {
        std::uint8_t* segment = key + at;
        // A descending field is inverted in the key only where the index as
        // a whole is ascending; a descending index is ordered by the comparer.
        const bool invert = s.Descending && !descending_;
        if (s.AutoIncrement) {
            // The field's value is the record id: presence 1 and the id.
            BuildAutoIncrementKeyPart(record, segment);
            // The inversion covers the presence byte and the PhysicalSize bytes after it, and is
            // applied here only for language 0.
            if (invert && languageId_ == 0) InvertKeyBytes(segment, s.PhysicalSize + 1);
        } else {
            // The byte at Offset is the field's presence flag; the value starts one byte after it.
            const bool present = record[s.Offset] != 0;
            segment[0] = present ? 1 : 0;
            const void* value = present ? record + s.Offset + 1 : kNoValue;
            EncodeKeySegment(static_cast<TEngineFieldType>(s.FieldType), s.PhysicalSize, value, segment,
                             caseInsensitive_, invert, languageId_, sortId_);
        }
        at += s.PhysicalSize + 1;
    }
    // The record id is read from the fixed record prefix and encoded into the 4 bytes after the
    // last segment.
    if (!unique_) {
        std::int32_t id;
        std::memcpy(&id, record + kRecordIdOffset, 4);
        IntegerToKey(id, key + at);
    }
}

// Sys Deleted keys decode to nothing. The segments are walked in the same order and with the same
// widths as in BuildKey.
void TIndexKeyLayout::DecodeKey(const std::uint8_t* key, std::uint8_t* record) const {
    if (slot_ == 31) return;
    std::int32_t at = 0;
    for (const TSegment& s : segments_) {
        const bool inverted = s.Descending && !descending_;
        // An auto-increment segment holds the record id, so its value goes back to the record
        // prefix rather than to a field offset. Auto-increment segments of any other size are
        // passed over.
        if (s.AutoIncrement && s.PhysicalSize == 4) {
            std::uint8_t part[5];
            std::memcpy(part, key + at, sizeof part);
            // Undoes BuildKey's inversion, so the part decodes as a plain ascending integer.
            if (inverted && languageId_ == 0) InvertKeyBytes(part, sizeof part);
            std::uint8_t id[5];
            DecodeKeySegment(eftInteger, 4, part, id, false, 0);
            // Byte 0 of the decoded form is skipped, matching the presence-byte-then-value layout
            // of record fields.
            std::memcpy(record + kRecordIdOffset, id + 1, 4);
        } else if (!s.AutoIncrement) {
            DecodeKeySegment(static_cast<TEngineFieldType>(s.FieldType), s.PhysicalSize, key + at, record + s.Offset,
                             inverted, languageId_);
        }
        at += s.PhysicalSize + 1;
    }
    if (!unique_) {
        // The key's 4-byte tail has no presence byte, so a 1 is put in front of it to give the
        // decoder the same form that field segments have.
        std::uint8_t tail[5] = {1, 0, 0, 0, 0};
        std::memcpy(tail + 1, key + at, 4);
        std::uint8_t id[5];
        DecodeKeySegment(eftInteger, 4, tail, id, false, 0);
        std::memcpy(record + kRecordIdOffset, id + 1, 4);
    }
}

// Compares at most keySize_ bytes, cutting any longer length. Bytewise layouts compare raw bytes,
// reversed for a descending index. Otherwise strings go through the language collation and other
// types compare by bytes, segment by segment. A segment's result is negated when either the index
// or that field is descending.
int TIndexKeyLayout::Compare(const std::uint8_t* a, const std::uint8_t* b, std::int32_t length) const {
    length = std::min(length, keySize_);
    if (Bytewise()) return CompareBytes(a, b, length, descending_);
    std::int32_t at = 0;
    for (const TSegment& s : segments_) {
        // A length that ends on a segment boundary compares only the prefix, so a partial key
        // equals every key that starts with it.
        if (at >= length) return 0;
        const bool down = descending_ || s.Descending;
        int c = 0;
        if (s.FieldType == eftString) {
            // Presence bytes are compared first, so an absent string and a present one differ
            // before any collation.
            c = CompareBytes(a + at, b + at, 1);
            if (c == 0) {
                // A length that cuts into the segment compares only the bytes inside it. Example:
                // length 8 with a string segment at offset 5 gives n = 8 - 5 - 1 = 2.
                const std::int32_t n = std::min(s.PhysicalSize, length - at - 1);
                if (n > 0) {
                    char x[256] = {};
                    char y[256] = {};
                    std::memcpy(x, a + at + 1, static_cast<std::size_t>(n));
                    std::memcpy(y, b + at + 1, static_cast<std::size_t>(n));
                    c = CompareLangStr(languageId_, sortId_, x, y, n, false);
                }
            }
        } else {
            c = CompareBytes(a + at, b + at, std::min(s.PhysicalSize + 1, length - at));
        }
        if (c != 0) return down ? -c : c;
        at += s.PhysicalSize + 1;
    }
    // The remaining bytes are the record-id tail of a non-unique index, ordered by bytes in the
    // index's direction.
    if (at >= length) return 0;
    return CompareBytes(a + at, b + at, length - at, descending_);
}

// Stops at the layout's segment count, so a larger count gives the length of all segments, without
// the record-id tail.
std::int32_t TIndexKeyLayout::PrefixLength(std::int32_t count) const {
    std::int32_t length = 0;
    for (std::int32_t i = 0; i < count && i < FieldCount(); ++i) length += segments_[i].PhysicalSize + 1;
    return length;
}

// Turns a partial key into the lowest or highest key with that prefix; nothing is written at or
// past keySize_.
void TIndexKeyLayout::Pad(std::uint8_t* key, std::int32_t from, bool high) const {
    if (from >= keySize_) return;
    const std::uint8_t other = high ? 0xFF : 0x00;
    if (Bytewise()) {
        std::memset(key + from, other, static_cast<std::size_t>(keySize_ - from));
        return;
    }
    // String segments take the collation's lowest or highest character.
    const std::uint8_t character = high ? highChar_ : lowChar_;
    std::int32_t at = 0;
    for (const TSegment& s : segments_) {
        const std::int32_t end = at + s.PhysicalSize + 1;
        // Starts at from, which may fall inside a segment. Presence bytes and non-string bytes get
        // 0x00 or 0xFF, and string bytes get the collation's extreme character. Example: a 3-byte
        // string segment at 0, padded high from 0, becomes FF followed by highChar_ three times.
        for (std::int32_t i = std::max(at, from); i < end; ++i) {
            key[i] = (s.FieldType == eftString && i > at) ? character : other;
        }
        at = end;
    }
    // The record-id tail, if there is one, is padded with raw bytes.
    for (std::int32_t i = std::max(at, from); i < keySize_; ++i) key[i] = other;
}

}  // namespace vantrel
