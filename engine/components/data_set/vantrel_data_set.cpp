// TVantrelDataSet: opening and closing, buffers, reading, bookmarks and
// field data over the cursor; TVantrelDBDataSet: the database binding.
#include "engine/components/data_set/vantrel_data_set.h"

#include <cstring>
#include <utility>

#include "engine/components/data_set/field_type_mapping.h"
#include "engine/components/data_set/vantrel_blob_stream.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_heap.h"
#include "engine/support/core/release_quietly.h"
#include "engine/support/text/field_types.h"
#include "engine/support/text/value_forms.h"
#include "platform/dataset/fields/bcd_field.h"
#include "platform/dataset/fields/blob_fields.h"
#include "platform/rtl/database_error.h"

namespace vantrel {

using namespace dataset;

namespace {
// Room for one field's stored form: strings and bytes are at most 250 bytes
// plus their terminator, every other form at most 8.
constexpr std::size_t kFieldRoom = 256;
// Precision given to every BCD field definition built in AddFieldDefFromDescriptor; the field's
// Size still comes from the descriptor and is what DataConvert passes to CurrToBCD.
constexpr int kBCDPrecision = 20;
}  // namespace

// ---------------------------------------------------------------- engine calls

TVantrelDataSet::TEngineCall::TEngineCall(const TVantrelDataSet& dataSet) : session_(dataSet.CallSession()) {
    // A data set with no session (CallSession null, as in the base class) runs its engine calls
    // unlocked; the destructor tests the same captured pointer, so a lock taken here is always
    // matched by one unlock.
    if (session_ != nullptr) session_->Lock();
}

// Unlocks the session captured at construction, not whatever CallSession returns now, so the lock
// stays balanced even if the database binding changes during the call.
TVantrelDataSet::TEngineCall::~TEngineCall() {
    if (session_ != nullptr) session_->Unlock();
}

// ---------------------------------------------------------------- lifetime

TVantrelDataSet::TVantrelDataSet(TComponent* owner) : TDataSet(owner) {}

// Closed in Destroying, while the whole object still exists.
TVantrelDataSet::~TVantrelDataSet() = default;

void TVantrelDataSet::OpenCursor(bool infoQuery) {
    {
        // The lock covers only the cursor's creation; the error and the framework's open run after
        // it is released, and InternalOpen takes its own lock.
        TEngineCall call(*this);
        cursor_ = CreateCursor();
    }
    // The base CreateCursor always returns null, so a data set that does not override it always
    // fails to open here, before the framework sees a cursor.
    if (!cursor_) rtl::DatabaseError("Error creating table handle.");
    TDataSet::OpenCursor(infoQuery);
}

void TVantrelDataSet::CloseCursor() {
    // The framework closes first, while the cursor still exists, so InternalClose runs against an
    // open cursor; only then is the cursor destroyed under the lock.
    TDataSet::CloseCursor();
    if (cursor_) {
        TEngineCall call(*this);
        DestroyCursor();
        // Clears the pointer even when an overriding DestroyCursor leaves cursor_ set.
        cursor_.reset();
    }
}

void TVantrelDataSet::DestroyCursor() {
    // Without a cursor this is a no-op, so a second destroy or a destroy after TakeCursor does
    // nothing.
    if (!cursor_) return;
    // The cursor goes even when closing fails.
    std::unique_ptr<TDataCursor> cursor = std::move(cursor_);
    // cursor_ is already null and the local pointer frees the cursor on return or on a throw from
    // Close, so IsCursorOpen reports closed either way.
    cursor->Close(false);
}

// Out of line: the header does not see TDataCursor whole.
std::unique_ptr<TDataCursor> TVantrelDataSet::CreateCursor() { return nullptr; }
// Leaves cursor_ null: a later CloseCursor skips DestroyCursor, and the caller alone owns and
// closes the cursor.
std::unique_ptr<TDataCursor> TVantrelDataSet::TakeCursor() { return std::move(cursor_); }
// The base has no lookup cursor for Locate; descendants with an index over the fields return one.
TDataCursor* TVantrelDataSet::GetLookupCursor(const std::string&, bool) { return nullptr; }

void TVantrelDataSet::InternalOpen() {
    TEngineCall call(*this);
    // Order matters: record and bookmark sizes before ComputeLayout, field defs before
    // CreateFields, labels once fields exist, layout after fields bind (CalcFieldsSize depends on
    // them), and key buffers after the layout because the old-value buffer takes bufferSize_.
    recordSize_ = cursor_->RecordSize();
    SetBookmarkSize(cursor_->GetKeySize());
    // Read once per open; GetCanModify answers this value until InternalClose resets it.
    canModify_ = !cursor_->ReadOnly();
    InternalInitFieldDefs();
    GetIndexInfo();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetDisplayLabels();
    ComputeLayout();
    AllocateKeyBuffers();
    // Both filters are built whenever there is filter text or a handler, even with Filtered off;
    // only ActivateFilters puts them in force.
    if (!Filter().empty()) textFilter_ = CreateTextFilter(Filter(), FilterOptions());
    if (OnFilterRecord()) recordFilter_ = CreateRecordFilter();
    if (Filtered()) ActivateFilters();
    // The cursor is placed on the first record before the descendant's AfterCursorOpen hook runs.
    cursor_->First();
    AfterCursorOpen();
}

void TVantrelDataSet::InternalClose() {
    // The cursor drops its filters when it closes.
    textFilter_ = nullptr;
    recordFilter_ = nullptr;
    filterBuffer_ = nullptr;
    // Frees the six key buffers and the old-value buffer, and forgets the current key buffer that
    // pointed into them.
    FreeKeyBuffers();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    ClearIndexInfo();
    canModify_ = false;
}

void TVantrelDataSet::InternalInitFieldDefs() { InitFieldDefsFrom(*cursor_); }

void TVantrelDataSet::InitFieldDefsFrom(TDataCursor& cursor) {
    TEngineCall call(*this);
    // FieldDefs are rebuilt from scratch; engine field numbers run from 1 to the count.
    FieldDefs().Clear();
    const std::int32_t count = cursor.GetFieldCount();
    for (std::int32_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
        TFieldDescriptor descriptor;
        cursor.GetFieldDesc(fieldNo, descriptor);
        // A hidden field gets no def, but the others keep the descriptor's own field number, so
        // FieldNo still addresses the right engine field where numbering has gaps.
        if (descriptor.Hidden != 0) continue;
        AddFieldDefFromDescriptor(descriptor, descriptor.Required != 0, descriptor.FieldNumber);
    }
    // Read from the table just now: current until a property changes.
    FieldDefs().SetUpdated(true);
}

void TVantrelDataSet::AddFieldDefFromDescriptor(const TFieldDescriptor& descriptor, bool required, int fieldNo) {
    TFieldType type;
    // A field type with no framework counterpart is left out silently, with no def and no error.
    if (!FrameworkFieldType(descriptor.FieldType, descriptor.SubType, type)) return;
    const std::string base = descriptor.Name.Get();
    std::string name = base;
    // Duplicate names get a numeric suffix: two fields "Code" become "Code" and "Code_1"; if
    // "Code_1" is already taken the loop tries "Code_2", and so on.
    for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n) name = rtl::Format("%s_%d", base, n);
    TFieldDef& def = FieldDefs().Add(name, type, FieldDefSizeOf(descriptor), required);
    def.FieldNo = fieldNo;
    def.InternalCalcField = false;
    // Only BCD gets an explicit precision; other types keep the def's default.
    if (type == ftBCD) def.Precision = kBCDPrecision;
}

void TVantrelDataSet::SetDisplayLabels() {
    // Query results have no descriptions, and labels are taken only when AutoDisplayLabels is on.
    if (CursorIsQueryResult() || !autoDisplayLabels_) return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields(i);
        const TFieldKind kind = field->FieldKind();
        if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
        // Calculated and lookup fields have no engine field (FieldNo of zero or below), so they
        // keep their own labels; an empty description also leaves the label as it was.
        if (field->FieldNo() <= 0) continue;
        TFieldDescriptor descriptor;
        cursor_->GetFieldDesc(field->FieldNo(), descriptor);
        const std::string description = descriptor.Description.Get();
        if (!description.empty()) field->SetDisplayLabel(description);
    }
}

void TVantrelDataSet::GetIndexInfo() {
    // Cleared first so that a query result, which has no index, reports zero index fields and key
    // size.
    ClearIndexInfo();
    if (CursorIsQueryResult()) return;
    TIndexDescriptor descriptor;
    cursor_->GetIndexDesc(cursor_->CurrentIndex(), descriptor);
    indexFieldCount_ = descriptor.FieldCount;
    keySize_ = descriptor.KeySize;
    indexCaseInsensitive_ = descriptor.CaseInsensitive != 0;
    // Copies all sixteen slots; IsIndexField reads only the first indexFieldCount_ of them.
    for (std::size_t i = 0; i < indexFieldNumbers_.size(); ++i) indexFieldNumbers_[i] = descriptor.FieldNumbers[i];
}

void TVantrelDataSet::ClearIndexInfo() {
    indexFieldCount_ = 0;
    keySize_ = 0;
    indexCaseInsensitive_ = false;
    indexFieldNumbers_.fill(0);
}

void TVantrelDataSet::SwitchIndex(const std::string& name) {
    TEngineCall call(*this);
    // The cursor drops its range with the index; the range buffers must
    // forget it too, or the same range set again would count as in force.
    ResetRange();
    UpdateCursorPos();
    cursor_->SwitchToIndex(name);
    // Cleared before the buffers are rebuilt, so a failure below leaves no stale index
    // information; it is read again only after success.
    ClearIndexInfo();
    ResetLookupCursor();
    const int count = BufferCount();
    // All record buffers are freed before the layout changes, since buffers sized for the old
    // bookmark would be too small for a longer one.
    SetBufListSize(0);
    SetBookmarkSize(cursor_->GetKeySize());
    ComputeLayout();
    try {
        SetBufListSize(count + 1);
    } catch (...) {
        // A failed reallocation leaves no record buffers, so the data set is made inactive and its
        // cursor closed before the error propagates.
        SetState(dsInactive);
        CloseCursor();
        throw;
    }
    GetIndexInfo();
}

void TVantrelDataSet::ComputeLayout() {
    // Example: RecordSize 100, CalcFieldsSize 10 and BookmarkSize 8 give infoOffset_ 110,
    // bookmarkOffset_ 115 and bufferSize_ 123.
    infoOffset_ = recordSize_ + CalcFieldsSize();
    bookmarkOffset_ = infoOffset_ + kRecordInfoSize;
    bufferSize_ = bookmarkOffset_ + BookmarkSize();
}

void TVantrelDataSet::AllocateKeyBuffers() {
    try {
        // All or nothing: if any allocation throws, everything allocated so far is released before
        // rethrowing.
        oldValueBuffer_ = static_cast<std::uint8_t*>(EngineGetMem(bufferSize_));
        // Each key buffer is a header plus one engine record; only the old-value buffer has the
        // full record-buffer layout.
        const std::int64_t keyBufferSize = static_cast<std::int64_t>(sizeof(TKeyHeader)) + recordSize_;
        for (TKeyHeader*& key : keyBuffers_) {
            key = static_cast<TKeyHeader*>(EngineGetMem(keyBufferSize));
            ClearKeyBuffer(key);
        }
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

void TVantrelDataSet::FreeKeyBuffers() {
    for (TKeyHeader*& key : keyBuffers_) EngineFreeMem(key);
    EngineFreeMem(oldValueBuffer_);
    // It pointed into one of the freed key buffers.
    currentKeyBuffer_ = nullptr;
}

void TVantrelDataSet::ClearKeyBuffer(TKeyHeader* key) {
    key->Modified = false;
    key->FieldCount = 0;
    // Needs an open cursor: the engine decides what a cleared record holds.
    cursor_->ClearRecordBuffer(KeyRecord(key));
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TVantrelDataSet::AllocRecordBuffer() {
    // Sized by the layout in force now; SwitchIndex frees every buffer before that layout changes.
    return static_cast<TRecordBuffer>(EngineGetMem(bufferSize_));
}

void TVantrelDataSet::FreeRecordBuffer(TRecordBuffer& buffer) { EngineFreeMem(buffer); }

std::int32_t TVantrelDataSet::BufferRecordNumber(TRecordBuffer buffer) const {
    std::int32_t number;
    std::memcpy(&number, buffer + infoOffset_, sizeof number);
    return number;
}

void TVantrelDataSet::SetBufferRecordNumber(TRecordBuffer buffer, std::int32_t number) const {
    std::memcpy(buffer + infoOffset_, &number, sizeof number);
}

void TVantrelDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    std::memcpy(data, buffer + bookmarkOffset_, static_cast<std::size_t>(BookmarkSize()));
}

void TVantrelDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + bookmarkOffset_, data, static_cast<std::size_t>(BookmarkSize()));
}

TBookmarkFlag TVantrelDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    // The flag byte follows the 4-byte record number, the last of the kRecordInfoSize bytes.
    return static_cast<TBookmarkFlag>(buffer[infoOffset_ + 4]);
}

void TVantrelDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[infoOffset_ + 4] = flag; }

void TVantrelDataSet::ClearCalcFields(TRecordBuffer buffer) {
    // Clears presence bytes too, so every calculated field reads as null until it is set again.
    std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TVantrelDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    // A new record has no sequence number: GetRecNo returns -1 for it.
    SetBufferRecordNumber(buffer, -1);
    SetBookmarkFlag(buffer, bfInserted);
}

void TVantrelDataSet::InternalInitRecord(TRecordBuffer buffer) {
    TEngineCall call(*this);
    cursor_->InitRecord(buffer);
}

// ---------------------------------------------------------------- reading

TGetResult TVantrelDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    TEngineCall call(*this);
    std::int32_t code = 0;
    switch (mode) {
        case gmCurrent: code = cursor_->GetCurrentRecord(buffer, false); break;
        case gmNext: code = cursor_->Next(buffer); break;
        case gmPrior: code = cursor_->Prior(buffer); break;
    }
    // The ends of the data are answers, never errors.
    if (code == err::BeginningOfFile) return grBOF;
    if (code == err::EndOfFile) return grEOF;
    if (code != 0) {
        // With doCheck off, an engine failure becomes grError without raising.
        if (doCheck) CheckEngineResult(code);
        return grError;
    }
    // Record number, flag and calculated fields are filled before the cursor's bookmark is copied
    // behind the info block, which InternalSetToRecord later reads.
    SetBufferRecordNumber(buffer, cursor_->GetRecordNumber());
    SetBookmarkFlag(buffer, bfCurrent);
    GetCalcFields(buffer);
    cursor_->GetBookmark(buffer + bookmarkOffset_);
    return grOK;
}

void TVantrelDataSet::InternalFirst() {
    TEngineCall call(*this);
    cursor_->First();
}

void TVantrelDataSet::InternalLast() {
    TEngineCall call(*this);
    cursor_->Last();
}

void TVantrelDataSet::InternalGotoBookmark(const void* bookmark) {
    TEngineCall call(*this);
    cursor_->GotoBookmark(static_cast<const std::uint8_t*>(bookmark), false, false);
}

void TVantrelDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmarkOffset_); }

void TVantrelDataSet::InternalRefresh() {
    TEngineCall call(*this);
    cursor_->Refresh();
}

int TVantrelDataSet::GetRecordCount() {
    CheckActive();
    TEngineCall call(*this);
    return cursor_->GetRecordCount();
}

int TVantrelDataSet::GetRecNo() {
    // While calculated fields are computed the number comes from the calculation buffer; with no
    // buffer the answer is -1.
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr) return -1;
    return BufferRecordNumber(buffer);
}

void TVantrelDataSet::SetRecNo(int value) {
    CheckBrowseMode();
    // Moving to the record already shown fires no scroll events.
    if (value == RecNo()) return;
    DoBeforeScroll();
    {
        TEngineCall call(*this);
        cursor_->MoveToRecordNumber(value);
    }
    Resync({.exact = false, .center = true});
    DoAfterScroll();
}

bool TVantrelDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (!cursor_) return false;
    // A bookmark of another size (another index) names no record here.
    if (static_cast<int>(bookmark.size()) != BookmarkSize()) return false;
    // Testing the bookmark moves the cursor off the active record, so the framework is told to
    // reposition before its next use.
    CursorPosChanged();
    TEngineCall call(*this);
    return cursor_->GotoBookmark(bookmark.data(), false, false);
}

int TVantrelDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    // No bookmark sorts after every bookmark.
    if (a.empty() || b.empty()) return static_cast<int>(a.empty()) - static_cast<int>(b.empty());
    if (!cursor_ || static_cast<int>(a.size()) != BookmarkSize() || static_cast<int>(b.size()) != BookmarkSize())
        return 0;
    return cursor_->CompareBookmarks(a.data(), b.data());
}

bool TVantrelDataSet::GetCurrentRecord(std::uint8_t* buffer) {
    // Only a buffer read from the cursor (flag bfCurrent) has a stored record; inserted and end
    // buffers answer false.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    UpdateCursorPos();
    TEngineCall call(*this);
    return cursor_->GetCurrentRecord(buffer, false) == 0;
}

int TVantrelDataSet::Translate(const char* source, char* dest, bool) {
    const std::size_t length = std::strlen(source);
    // Copies the terminator too, and memmove allows overlapping buffers; toOem is ignored.
    if (dest != source) std::memmove(dest, source, length + 1);
    return static_cast<int>(length);
}

// ---------------------------------------------------------------- editing

void TVantrelDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
    TEngineCall call(*this);
    cursor_->InsertRecord(buffer, true);
}

void TVantrelDataSet::InternalPost() {
    TEngineCall call(*this);
    // Every state other than edit posts as an insert.
    if (State() == dsEdit) cursor_->ModifyRecord(ActiveBuffer(), true, true);
    else cursor_->InsertRecord(ActiveBuffer(), true);
}

void TVantrelDataSet::InternalDelete() {
    TEngineCall call(*this);
    cursor_->DeleteRecord(ActiveBuffer(), true);
}

void TVantrelDataSet::InternalEdit() {
    TEngineCall call(*this);
    // A failed read raises, so the edit state is not entered with an unread record.
    CheckEngineResult(cursor_->GetCurrentRecord(ActiveBuffer(), true));
}

void TVantrelDataSet::InternalCancel() {
    // Only an edit left a stored record to unlock; an insert has none.
    if (State() != dsEdit) return;
    TEngineCall call(*this);
    cursor_->UnlockRecord(0);  // the current record
}

// ---------------------------------------------------------------- fields

std::uint8_t* TVantrelDataSet::GetActiveRecordBuffer() {
    switch (State()) {
        // An empty data set in browse has no record, so GetFieldData answers false.
        case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert:
        case dsNewValue: return ActiveBuffer();
        case dsSetKey: return currentKeyBuffer_ != nullptr ? KeyRecord(currentKeyBuffer_) : nullptr;
        case dsCalcFields: return CalcBuffer();
        case dsFilter: return filterBuffer_;
        case dsOldValue: return GetOldRecordBuffer();
        default: return nullptr;
    }
}

std::uint8_t* TVantrelDataSet::GetOldRecordBuffer() {
    TEngineCall call(*this);
    // Without a stored record (a new one, or none at all) there is no old
    // value, rather than the last record this buffer was given.
    if (LastingState() == dsInsert) {
        cursor_->ClearRecordBuffer(oldValueBuffer_);
    } else {
        UpdateCursorPos();
        // A failed read clears the buffer rather than showing an earlier record's values.
        if (cursor_->GetCurrentRecord(oldValueBuffer_, false) != 0) cursor_->ClearRecordBuffer(oldValueBuffer_);
    }
    return oldValueBuffer_;
}

void TVantrelDataSet::SetStateFieldValue(TDataSetState state, TField& field, const rtl::Variant& value) {
    if (state == dsOldValue) rtl::DatabaseErrorFmt("Field '%s' cannot be modified", field.DisplayName());
    TDataSet::SetStateFieldValue(state, field, value);
}

bool TVantrelDataSet::IsIndexField(const TField& field) const {
    // Calculated and lookup fields (FieldNo zero or below) are never index fields.
    if (field.FieldNo() <= 0) return false;
    for (int i = 0; i < indexFieldCount_; ++i)
        if (indexFieldNumbers_[static_cast<std::size_t>(i)] == field.FieldNo()) return true;
    return false;
}

bool TVantrelDataSet::GetFieldData(TField& field, void* buffer) {
    std::uint8_t* record = GetActiveRecordBuffer();
    // No record buffer in this state means every field reads as null.
    if (record == nullptr) return false;
    if (field.FieldNo() > 0) {
        bool isNull = false;
        TEngineCall call(*this);
        // A BLOB field has no data form here (its reference word is the
        // engine's own): only whether it holds a value is answered.
        if (buffer == nullptr || field.IsBlob()) {
            // A null destination asks only whether the field holds a value.
            cursor_->GetFieldValue(field.FieldNo(), record, nullptr, isNull);
        } else {
            std::uint8_t stored[kFieldRoom] = {};
            cursor_->GetFieldValue(field.FieldNo(), record, stored, isNull);
            // A null value leaves the caller's buffer untouched.
            if (!isNull) DataConvert(field, stored, buffer, false);
        }
        return !isNull;
    }
    const TDataSetState state = State();
    // Outside these states calculated and lookup fields read as null.
    if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields) return false;
    const std::uint8_t* at = record + recordSize_ + field.Offset();
    // Byte 0 at the field's offset is its presence flag; the value follows it.
    if (at[0] != 0 && buffer != nullptr) std::memcpy(buffer, at + 1, static_cast<std::size_t>(field.DataSize()));
    return at[0] != 0;
}

void TVantrelDataSet::SetFieldData(TField& field, const void* buffer) {
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
        state != dsNewValue && state != dsInternalCalc)
        rtl::DatabaseError("Dataset not in edit or insert mode");
    // In the key state only index fields may be set; a query result, with no index fields, accepts
    // any data field.
    if (state == dsSetKey && (field.FieldNo() < 0 || (indexFieldCount_ > 0 && !IsIndexField(field))))
        rtl::DatabaseErrorFmt("Field '%s' is not indexed and cannot be modified", field.DisplayName());
    std::uint8_t* record = GetActiveRecordBuffer();
    if (field.FieldNo() <= 0) {
        std::uint8_t* at = record + recordSize_ + field.Offset();
        // Setting null clears only the presence byte and leaves the old bytes behind it.
        at[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr) std::memcpy(at + 1, buffer, static_cast<std::size_t>(field.DataSize()));
    } else {
        // Data fields cannot change while calculated fields are being computed.
        if (state == dsCalcFields) rtl::DatabaseError("Dataset not in edit or insert mode");
        // Read-only fields may still be set as search keys and in filter records.
        if (field.ReadOnly() && state != dsSetKey && state != dsFilter)
            rtl::DatabaseErrorFmt("Field '%s' cannot be modified", field.DisplayName());
        // Validation runs before any write, so a rejected value leaves the record as it was.
        field.Validate(buffer);
        // Internal calculated fields are validated here but never written to the engine record.
        if (field.FieldKind() != fkInternalCalc) {
            TEngineCall call(*this);
            if (buffer == nullptr) {
                cursor_->SetFieldValue(field.FieldNo(), record, nullptr, false);
            } else {
                std::uint8_t stored[kFieldRoom] = {};
                DataConvert(field, buffer, stored, true);
                cursor_->SetFieldValue(field.FieldNo(), record, stored, false);
            }
        }
    }
    // Computed, filter and new-value writes raise no field-change event.
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue) FieldChanged(field);
}

void TVantrelDataSet::FieldChanged(TField& field) { DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field)); }

void TVantrelDataSet::DataConvert(TField& field, const void* source, void* dest, bool toNative) {
    if (field.DataType() != ftBCD) {
        TDataSet::DataConvert(field, source, dest, toNative);
        return;
    }
    std::int64_t value;
    std::memcpy(&value, source, sizeof value);
    // Example: to the native form the value's raw currency is turned into the engine's BCD of the
    // field's Size; the other way yields raw currency.
    if (toNative) value = CurrToBCD(field.Size(), rtl::Currency::FromRaw(value));
    else value = BCDToCurr(value).Raw();
    std::memcpy(dest, &value, sizeof value);
}

std::unique_ptr<rtl::TStream> TVantrelDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
    auto* blob = dynamic_cast<TBlobField*>(&field);
    // Any other field raises before a stream is made.
    if (blob == nullptr) rtl::DatabaseErrorFmt("Field '%s' is not a BLOB field", field.DisplayName());
    return std::make_unique<TVantrelBlobStream>(*blob, mode);
}

void TVantrelDataSet::CloseBlob(TField& field) {
    if (!cursor_ || ActiveBuffer() == nullptr) return;
    TEngineCall call(*this);
    // Lets go of the value a BLOB stream left open for the active record; a no-op without a cursor
    // or active buffer.
    cursor_->FreeBlob(field.FieldNo(), ActiveBuffer(), false);
}

// ---------------------------------------------------------------- TVantrelDBDataSet

TVantrelDBDataSet::TVantrelDBDataSet(TComponent* owner) : TVantrelDataSet(owner) {}

TVantrelDBDataSet::~TVantrelDBDataSet() = default;

TVantrelSession* TVantrelDBDataSet::CallSession() const {
    // Engine calls lock the database's session; with no database held they run unlocked.
    return database_ != nullptr ? database_->Session() : nullptr;
}

void TVantrelDBDataSet::SetDatabaseName(const std::string& name) {
    // Setting the same name skips the checks and the change event.
    if (name == databaseName_) return;
    CheckInactive();
    // A use flag such as dbfPrepared can keep the database held while the data set is inactive.
    if (database_ != nullptr) rtl::DatabaseError("Cannot perform this operation on an open database.");
    databaseName_ = name;
    DataEvent(dePropertyChange, 0);
}

void TVantrelDBDataSet::SetSessionName(const std::string& name) {
    CheckInactive();
    sessionName_ = name;
    DataEvent(dePropertyChange, 0);
}

void TVantrelDBDataSet::OpenCursor(bool infoQuery) {
    // The flag is set first, so the database is open when CreateCursor runs.
    SetDBFlag(dbfOpened, true);
    TVantrelDataSet::OpenCursor(infoQuery);
}

void TVantrelDBDataSet::CloseCursor() {
    try {
        TVantrelDataSet::CloseCursor();
    } catch (...) {
        // The cursor is gone even when closing it fails (a full disk), and
        // so is the hold on the database: a data set left in the
        // database's list would be reached there after it was freed.
        ReleaseQuietly([this] { SetDBFlag(dbfOpened, false); });
        throw;
    }
    SetDBFlag(dbfOpened, false);
}

void TVantrelDBDataSet::CloseForDatabase() {
    // Kept before Close, which clears database_ through SetDBFlag.
    TVantrelDatabase* database = database_;
    // The database is closing: it takes back every reference itself, and
    // giving ours back here would close it again from inside its own Close.
    closingForDatabase_ = true;
    try {
        Close();
    } catch (...) {
        closingForDatabase_ = false;
        throw;
    }
    closingForDatabase_ = false;
    // Drops every flag at once without the per-flag path, so no flag left set triggers
    // CloseDatabase.
    dbFlags_ = 0;
    database_ = nullptr;
    if (database != nullptr) database->RemoveDataSet(this);
}

TVantrelDatabase* TVantrelDBDataSet::OpenDatabase() {
    TVantrelSession* session = SessionList().GetSession(sessionName_);
    return session->OpenDatabase(databaseName_, Owner());
}

void TVantrelDBDataSet::CheckDBSessionName() {
    // Nothing to check without both names.
    if (sessionName_.empty() || databaseName_.empty()) return;
    TVantrelSession* session = SessionList().FindSession(sessionName_);
    // Stops when the named session is unknown or already has this database for the owner;
    // otherwise the default session's database of that name, if any, is bound.
    if (session == nullptr || session->FindDatabaseFor(databaseName_, Owner()) != nullptr) return;
    TVantrelSession* fallback = DefaultSessionComponent();
    if (fallback == nullptr) return;
    TVantrelDatabase* database = fallback->FindDatabaseFor(databaseName_, Owner());
    if (database != nullptr) database->BindSession(true);
}

void TVantrelDBDataSet::SetDBFlag(TDBFlag flag, bool value) {
    // Example: dbfPrepared (1) gives bit 2 and dbfExecSQL (2) gives bit 4.
    const auto bit = static_cast<std::uint16_t>(1u << flag);
    if (value) {
        if ((dbFlags_ & bit) != 0) return;
        // Only the first flag opens and registers the database; if OpenDatabase throws, no bit is
        // set and the flags stay zero.
        if (dbFlags_ == 0) {
            CheckDBSessionName();
            database_ = OpenDatabase();
            database_->AddDataSet(this);
        }
        dbFlags_ |= bit;
        return;
    }
    if ((dbFlags_ & bit) == 0) return;
    dbFlags_ &= static_cast<std::uint16_t>(~bit);
    // Example: setting dbfOpened then dbfPrepared opens the database once; clearing dbfOpened
    // keeps it, and clearing dbfPrepared too lets it go.
    if (dbFlags_ != 0) return;
    // database_ is null before the calls below, so anything they reach sees the data set as
    // unbound.
    TVantrelDatabase* database = std::exchange(database_, nullptr);
    if (database == nullptr) return;
    database->RemoveDataSet(this);
    // Inside the database's own close, the session is not asked to close it again.
    if (!closingForDatabase_ && database->Session() != nullptr) database->Session()->CloseDatabase(database);
}

}  // namespace vantrel
