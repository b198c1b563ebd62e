#pragma once
// TCursorState: what a cursor's parts share. The cursor's options, its table
// and directory links, its position in the current order, the key range,
// the record-number sets its steps test, and its copies of the field
// descriptors. TDataCursor is this state plus the calls that drive it; its
// parts (navigation, editing, BLOB values, filters, maintenance) hold a
// reference to it and read and write it directly, so a step or a filter
// scan pays no call to reach a member.
//
// Owns: the descriptor copies and the work record; the live and visible
// sets are pooled bitmaps the cursor takes and gives back. Directory and
// table are non-owning links.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/index/index_key_layout.h"
#include "engine/storage/table/field_descriptor.h"

namespace vantrel {

class TDataDirectory;
class TExpToken;
class TDataFile;
class TDataSession;
class TDataTable;
class TIndexFile;
class TRecordsBitmap;

struct TCursorState {
    explicit TCursorState(TDataDirectory* directory) : directory_(directory) {}

    TDataSession* Session() const;
    // Raise err::HeaderAccess when the cursor has no open table.
    TDataFile& Data() const;
    TIndexFile& Index() const;
    [[noreturn]] void Raise(std::uint16_t code, const std::string& field = {}, const std::string& index = {}) const;
    void RaiseResult(std::int32_t result) const;
    bool IsPhysicalOrder() const;
    std::span<const TFieldDescriptor> TableFields() const;
    const TFieldDescriptor& FieldFor(std::int32_t fieldNo, bool useTableNumbers) const;
    TIndexKeyLayout LayoutOf(std::int32_t slot) const;
    // The slots that hold a key of every record.
    std::vector<std::int32_t> KeyedSlots() const;

    TDataDirectory* directory_;
    TDataTable* table_ = nullptr;
    std::string tableName_;
    std::array<std::int32_t, 3> savedChangeCounters_{};
    bool isOpen_ = false;
    bool exclusive_ = false;
    bool ignoreExclusive_ = false;
    bool readOnly_ = false;
    bool readOnlyAsSet_ = false;
    bool filesReadOnly_ = false;
    bool inMemory_ = false;
    bool queryResult_ = false;
    bool temporary_ = false;
    bool sequentialAccess_ = false;
    bool preserveAutoInc_ = false;
    bool physicalOrder_ = false;
    bool repairing_ = false;
    // Opened for the descriptors only (TDataCursor::OpenForDescriptors).
    bool descriptorsOnly_ = false;

    // Position.
    std::int32_t currentRank_ = 0;
    std::int32_t pageOffset_ = 0;  // the current leaf page and entry
    std::int32_t entryPos_ = 0;
    std::int32_t currentRecordNo_ = 0;
    std::vector<std::uint8_t> currentKey_;
    std::string currentIndexName_;
    std::int32_t currentIndex_ = 0;
    TIndexKeyLayout layout_;
    bool atEOF_ = false;
    bool atBOF_ = false;
    bool readForward_ = true;
    // The record being read is reached by a step along the order, not by a
    // find or a jump: the records that follow are worth reading with it.
    bool stepping_ = false;
    // In index order the current record is made from the current key alone
    // (SetKeyOnlyReads).
    bool keyOnlyReads_ = false;
    std::int32_t rangeFirstRank_ = 0;
    std::int32_t rangeLastRank_ = 0;
    std::int32_t visibleCount_ = 0;
    std::vector<std::uint8_t> rangeStartKey_;
    std::vector<std::uint8_t> rangeEndKey_;
    bool rangeActive_ = false;
    bool rangeBusy_ = false;

    bool filterActive_ = false;
    TRecordsBitmap* visibleSet_ = nullptr;
    TRecordsBitmap* liveSet_ = nullptr;

    // What the cursor shows: the table's fields, or a query's result columns
    // (SetFieldDescriptors). Keys, filters, defaults and checks work on
    // tableFields_, the table's own fields, whatever the cursor shows.
    std::vector<TFieldDescriptor> fieldDescriptors_;
    std::vector<TFieldDescriptor> tableFields_;
    // The trees of the expression columns by descriptor position, not owned.
    std::vector<const TExpToken*> expressionTrees_;
    std::vector<std::uint8_t> workRecord_;
    std::uint16_t languageId_ = 0;
    std::uint16_t sortId_ = 0;
    std::array<std::uint8_t, 256> collationMap_{};
    std::int32_t tableFieldCount_ = 0;
    std::int32_t recordSize_ = 0;
    bool hasValidation_ = false;
    bool hasDefaults_ = false;
    bool hasComputedFields_ = false;
    bool hasAutoInc_ = false;
};

}  // namespace vantrel
