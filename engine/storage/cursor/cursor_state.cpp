// The shared state's lookups: the session, the open files, raising with the
// table's name, the current order and the table's fields.
#include "engine/storage/cursor/cursor_state.h"

#include <string>

#include "engine/storage/index/index_file.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/table/data_table.h"
#include "engine/support/core/engine_error.h"

namespace vantrel {

// Null when the cursor has no directory link; otherwise whatever session the directory reports.
TDataSession* TCursorState::Session() const { return directory_ ? directory_->Session() : nullptr; }

TDataFile& TCursorState::Data() const {
    TDataFile* file = table_ ? table_->DataFile() : nullptr;
    // Callers always get a reference: a closed cursor (no table) or a table without its data file
    // raises HeaderAccess naming the table, instead of handing back null.
    if (file == nullptr) RaiseEngineError(err::HeaderAccess, tableName_);
    return *file;
}

TIndexFile& TCursorState::Index() const {
    TIndexFile* file = table_ ? table_->IndexFile() : nullptr;
    if (file == nullptr) RaiseEngineError(err::HeaderAccess, tableName_);
    return *file;
}

void TCursorState::Raise(std::uint16_t code, const std::string& field, const std::string& index) const {
    RaiseEngineError(code, tableName_, field, index);
}

void TCursorState::RaiseResult(std::int32_t result) const {
    // A negative result is a negated error code: -5 raises code 5 with the table's name; zero and
    // positive results pass silently.
    if (result < 0) Raise(static_cast<std::uint16_t>(-result));
}

bool TCursorState::IsPhysicalOrder() const {
    // Physical order is either the physical-order slot chosen outright, or slot 0 on an open table
    // whose index file has no primary index. isOpen_ is tested before Index() so that a closed
    // cursor on slot 0 answers false instead of raising HeaderAccess.
    return currentIndex_ == kPhysicalOrderSlot || (currentIndex_ == 0 && isOpen_ && Index().NoPrimaryIndex());
}

std::span<const TFieldDescriptor> TCursorState::TableFields() const { return tableFields_; }

const TFieldDescriptor& TCursorState::FieldFor(std::int32_t fieldNo, bool useTableNumbers) const {
    const std::int32_t count = useTableNumbers ? tableFieldCount_ : static_cast<std::int32_t>(fieldDescriptors_.size());
    // fieldNo is 1-based and bounded by the table's field count or by the shown descriptors,
    // depending on useTableNumbers; a closed cursor or a number outside 1..count raises
    // InvalidFieldName with the number as text.
    if (!isOpen_ || fieldNo < 1 || fieldNo > count) Raise(err::InvalidFieldName, std::to_string(fieldNo));
    return useTableNumbers ? Data().FieldDescriptor(fieldNo) : fieldDescriptors_[static_cast<std::size_t>(fieldNo - 1)];
}

TIndexKeyLayout TCursorState::LayoutOf(std::int32_t slot) const {
    TIndexKeyLayout layout;
    layout.Load(slot, Index().Descriptor(slot), TableFields(), languageId_, sortId_, collationMap_.data());
    return layout;
}

std::vector<std::int32_t> TCursorState::KeyedSlots() const {
    std::vector<std::int32_t> slots;
    TIndexFile& index = Index();
    // Slot 0 counts only when a primary index exists and has at least one field; every secondary
    // slot 1..SecondaryCount is listed. A primary of two fields with three secondaries gives {0,
    // 1, 2, 3}.
    if (!index.NoPrimaryIndex() && index.Descriptor(0).FieldCount > 0) slots.push_back(0);
    for (std::int32_t s = 1; s <= index.SecondaryCount(); ++s) slots.push_back(s);
    return slots;
}

}  // namespace vantrel
