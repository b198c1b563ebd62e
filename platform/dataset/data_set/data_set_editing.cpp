// TDataSet: editing, posting, cancelling, deleting and their error events.
#include <algorithm>

#include "platform/dataset/fields/blob_fields.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/rtl/database_error.h"

namespace dataset {

// Raises for a read-only data set. Edit and BeginInsertAppend call this only after
// CheckBrowseMode, so a pending edit is ended before the check.
void TDataSet::CheckCanModify() {
    if (!GetCanModify()) rtl::DatabaseError("Cannot modify a read-only dataset");
}

// Ends whatever edit is pending. In edit or insert state the record is posted if modified, else
// cancelled. In set-key state it is always posted. Other states are left as they are.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // UpdateRecord sends deUpdateRecord to the links before modified_ is read.
            UpdateRecord();
            if (modified_) Post();
            else Cancel();
            break;
        case dsSetKey: Post(); break;
        default: break;
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditMode(state_)) rtl::DatabaseError("Dataset not in edit or insert mode");
    DataEvent(deUpdateRecord, 0);
}

// Runs a record operation; on a database error the error event decides:
// raise it, end silently, or try again.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent) {
    // Loops until the operation returns or the event answers daFail or daAbort. For example, an
    // event that answers daRetry twice before the operation succeeds gives three calls, each
    // preceded by UpdateCursorPos.
    for (;;) {
        try {
            UpdateCursorPos();
            (this->*operation)();
            return;
        } catch (rtl::EDatabaseError& error) {
            // With no handler, or a handler that leaves daFail, the original error is rethrown
            // unchanged.
            TDataAction action = daFail;
            if (errorEvent) errorEvent(*this, error, action);
            if (action == daFail) throw;
            if (action == daAbort) throw rtl::EAbort();
        }
    }
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    // An empty data set has no record to edit, so Edit turns into Insert.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit);
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    // Calculated fields of the active buffer are refreshed before the state becomes dsEdit and
    // links hear deRecordChange.
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Cleared after the defaults are applied, so a record holding only defaults counts as
    // unmodified, and CheckBrowseMode cancels it instead of posting it.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    Fire(AfterInsert);
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Taken before the buffers shift, so it still names the record that was active.
    const TBookmark oldCurrent = GetBookmark();
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    // The new record stands before the one that was active.
    if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
    else if (!oldCurrent.empty()) SetBookmarkData(buffer, oldCurrent.data());
    // The count grows only while the window has room; in a full window the last record drops out.
    if (recordCount_ < bufferCount_) ++recordCount_;
    // The cursor's buffer moved up by one place, or left the window.
    if (currentRecord_ >= activeRecord_) currentRecord_ = currentRecord_ + 1 < recordCount_ ? currentRecord_ + 1 : -1;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // The window is rebuilt around the new record in slot 0. It is flagged EOF so it stands after
    // the last record, and GetPriorRecords then fills the records before it.
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() {
    {
        // Defaults are set without field-change events: the record is new.
        TTempState newValue(*this, dsNewValue);
        // Only data fields with a default expression get a value. Calculated and lookup fields are
        // left alone.
        for (TField* field : fields_)
            if (field->FieldKind() == fkData && !field->DefaultExpression().empty()) field->ApplyDefaultExpression();
    }
    Fire(OnNewRecord);
}

void TDataSet::Post() {
    UpdateRecord();
    // UpdateRecord has already raised outside edit, insert or set-key. In set-key state Post stops
    // here after UpdateRecord.
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforePost);
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    Fire(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeCancel);
    // Only cancelling an insert scrolls, since the new record leaves the window.
    const bool scrolls = state_ == dsInsert;
    if (scrolls) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    Fire(AfterCancel);
    if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // Deleting an unposted insert or a set-key buffer just cancels it.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) rtl::DatabaseError("Cannot perform this operation on an empty dataset");
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeDelete);
    DoBeforeScroll();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    Fire(AfterDelete);
    DoAfterScroll();
}

// A BLOB value a stream changed during the edit is let go; every mark is
// cleared so the next edit starts clean.
void TDataSet::FreeFieldBuffers() {
    // Fields that are not BLOBs are skipped.
    for (TField* field : fields_) {
        auto* blob = dynamic_cast<TBlobField*>(field);
        if (blob == nullptr) continue;
        if (blob->Modified()) CloseBlob(*blob);
        blob->SetModified(false);
    }
}

}  // namespace dataset
