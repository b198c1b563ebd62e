#pragma once
// How the keys of one index of an open table are built, padded and ordered:
// the segments (one per index field) with their types, sizes and record
// offsets, and the table's collation. The cursor keeps one for its current
// index, and makes one per index when it adds or removes keys; the B-tree
// orders its entries with it. Holds copies only; owns nothing shared.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/index/key_comparer.h"
#include "engine/support/text/language_ids.h"

namespace vantrel {

// Slot number of physical record order.
inline constexpr std::int32_t kPhysicalOrderSlot = 255;

class TIndexKeyLayout : public TKeyComparer {
public:
    // The index of `slot` over the table's fields (found by field number);
    // 9985 naming the number when an index field matches no field.
    void Load(std::int32_t slot, const TIndexDescriptor& descriptor, std::span<const TFieldDescriptor> fields,
              TLanguageID languageId, TSortID sortId, const std::uint8_t* collationMap);
    // Physical order: 4-byte keys (record numbers), no segments.
    void LoadPhysicalOrder();

    // Fills KeySize() bytes of key from a record buffer.
    void BuildKey(const std::uint8_t* record, std::uint8_t* key) const;
    // The inverse of BuildKey for an index without case folding: each
    // segment's field (an auto-increment field's value as the record id) and,
    // for a non-unique index, the record id from the key's tail, written into
    // a record buffer; nothing else of the record is touched.
    void DecodeKey(const std::uint8_t* key, std::uint8_t* record) const;
    // -1, 0 or 1 over the first `length` bytes, in index order.
    int Compare(const std::uint8_t* a, const std::uint8_t* b, std::int32_t length) const override;
    // Bytes of the first `count` segments.
    std::int32_t PrefixLength(std::int32_t count) const;
    // Writes the lowest (high false) or highest possible bytes from `from` to
    // the end of the key.
    void Pad(std::uint8_t* key, std::int32_t from, bool high) const;

    std::int32_t Slot() const { return slot_; }
    std::int32_t KeySize() const { return keySize_; }
    std::int32_t FieldCount() const { return static_cast<std::int32_t>(segments_.size()); }
    bool Unique() const { return unique_; }
    bool Descending() const { return descending_; }
    bool CaseInsensitive() const { return caseInsensitive_; }
    // Whether keys order as their unsigned bytes do (reversed when
    // Descending()): language 0 and the system index.
    bool Bytewise() const { return slot_ == 31 || languageId_ == 0; }

private:
    struct TSegment {
        std::uint8_t FieldType = 0;
        std::int32_t PhysicalSize = 0;
        std::int32_t Offset = 0;  // of the presence byte in the record
        bool AutoIncrement = false;
        bool Descending = false;  // the field's own flag
    };
    std::vector<TSegment> segments_;
    std::int32_t slot_ = 0;
    std::int32_t keySize_ = 0;
    bool unique_ = true;
    bool descending_ = false;
    bool caseInsensitive_ = false;
    TLanguageID languageId_ = 0;
    TSortID sortId_ = 0;
    std::uint8_t lowChar_ = 0;
    std::uint8_t highChar_ = 0xFF;
};

}  // namespace vantrel
