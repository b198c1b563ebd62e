// TDataSet: opening and closing, states, the buffer window, navigation,
// bookmarks, controls and data sources. Editing is in
// data_set_editing.cpp, fields in data_set_fields.cpp.
#include "platform/dataset/data_set/data_set.h"

#include <algorithm>

#include "platform/dataset/data_set/data_link.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/exception_handler.h"

namespace dataset {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

// The loop erases nothing itself; it ends only because each source's SetDataSet(nullptr) takes
// that source out of dataSources_.
TDataSet::~TDataSet() {
    // Closed in Destroying; the sources only lose their reference here.
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
}

void TDataSet::Destroying() {
    TComponent::Destroying();
    // When the data set is already inactive this does nothing; otherwise it closes the cursor and
    // skips BeforeClose and AfterClose whenever IsDestroying reports true.
    SetActive(false);
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
    // Persistent fields outlive the data set; they must not reach it.
    for (TField* field : fields_)
        if (field->Owner() != this) field->SetDataSet(nullptr);
}

// --- states

TDataSet::TTempState::TTempState(TDataSet& dataSet, TDataSetState state)
    : dataSet_(dataSet), prior_(dataSet.state_), modified_(dataSet.modified_) {
    // Only state_ changes; lastingState_ keeps what SetState last set, which is what LastingState
    // reports under the temporary state.
    dataSet_.state_ = state;
    dataSet_.modified_ = false;
    // A raised disableCount_ makes DataEvent hold back source notifications; unlike
    // DisableControls it records no disableState_, so nothing is replayed when it drops again.
    ++dataSet_.disableCount_;
}

TDataSet::TTempState::~TTempState() {
    // Runs on scope exit, also when an exception leaves the scope, so the prior state and Modified
    // always come back.
    dataSet_.state_ = prior_;
    dataSet_.modified_ = modified_;
    --dataSet_.disableCount_;
}

void TDataSet::SetState(TDataSetState value) {
    // Setting the same state again sends no deUpdateState.
    if (state_ == value) return;
    state_ = lastingState_ = value;
    // Every real state change starts with an unmodified record.
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

void DataSetClosedError() { rtl::DatabaseError("Cannot perform this operation on a closed dataset"); }

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) DataSetClosedError();
}

void TDataSet::CheckInactive() const {
    if (state_ != dsInactive) rtl::DatabaseError("Cannot perform this operation on an open dataset");
}

// --- opening and closing

void TDataSet::Loaded() {
    TComponent::Loaded();
    // While streaming, SetActive only stored the request; it is applied once loading is done.
    if (streamedActive_) SetActive(true);
}

void TDataSet::SetActive(bool value) {
    if (IsLoading()) {
        streamedActive_ = value;
        return;
    }
    if (Active() == value) return;
    if (value) {
        Fire(BeforeOpen);
        try {
            OpenCursor(false);
        } catch (...) {
            // Whatever the open took (a database reference, a use flag) is
            // given back before the error goes on.
            SetState(dsInactive);
            // CloseCursor is written to undo an open that failed half way, so it runs before the
            // exception is rethrown.
            CloseCursor();
            throw;
        }
        SetState(dsBrowse);
        Fire(AfterOpen);
        // The open already read the first records, so AfterScroll fires only when there is at
        // least one.
        if (!IsEmpty()) DoAfterScroll();
    } else {
        if (!IsDestroying()) Fire(BeforeClose);
        // State goes inactive first, so sources hear deUpdateState while the buffers still exist;
        // CloseCursor frees them afterwards.
        SetState(dsInactive);
        CloseCursor();
        if (!IsDestroying()) Fire(AfterClose);
    }
}

void TDataSet::OpenCursor(bool infoQuery) {
    // An info query only reads the field definitions; no cursor or buffers are made.
    if (infoQuery) InternalInitFieldDefs();
    else DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // True only when no persistent fields were registered before the open.
    defaultFields_ = fields_.empty();
    InternalOpen();
    openComplete_ = true;
    // bufferCount_ is 0 here, so any link count (at least 1) makes SetBufferCount run and read the
    // first records.
    UpdateBufferCount();
    // After the first read, ActivateBuffers cleared bof_; the data set opens at the start. An
    // empty set keeps both flags true from ClearBuffers.
    bof_ = true;
}

void TDataSet::CloseCursor() {
    openComplete_ = false;
    FreeFieldBuffers();
    ClearBuffers();
    SetBufListSize(0);
    // Zeroing the count makes the next open's UpdateBufferCount rebuild the window, even with the
    // same link sizes.
    bufferCount_ = 0;
    InternalClose();
    defaultFields_ = false;
}

void TDataSet::InternalHandleException() { rtl::HandleException(this); }

// --- the buffer window

void TDataSet::SetBufListSize(int size) {
    // A negative size frees every buffer, like 0.
    const auto target = static_cast<std::size_t>(std::max(size, 0));
    while (buffers_.size() > target) {
        TRecordBuffer buffer = buffers_.back();
        buffers_.pop_back();
        // calcBuffer_ must not keep pointing at a freed buffer.
        if (calcBuffer_ == buffer) calcBuffer_ = nullptr;
        FreeRecordBuffer(buffer);
    }
    buffers_.reserve(target);
    while (buffers_.size() < target) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    // With no links the window still holds one record; links asking for 1 and 5 give 5.
    int count = 1;
    for (TDataSource* source : dataSources_)
        for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
    SetBufferCount(count);
}

void TDataSet::SetBufferCount(int value) {
    if (value == bufferCount_) return;
    // The window keeps the active record; records beyond the new size go,
    // and a larger window fills itself from the cursor.
    if (recordCount_ > value) {
        // Example: 5 records, active 4, new size 2: drop = min(4, 3) = 3, buffers 0..2 rotate to
        // the back, active becomes 1 and 2 records stay. With active 0 nothing rotates and the
        // tail is cut.
        const int drop = std::min(activeRecord_, recordCount_ - value);
        for (int i = 0; i < drop; ++i) MoveBuffer(0, recordCount_);
        activeRecord_ -= drop;
        if (currentRecord_ != -1) currentRecord_ -= drop;
        recordCount_ = std::min(recordCount_ - drop, value);
        if (currentRecord_ >= recordCount_ || currentRecord_ < 0) currentRecord_ = -1;
    }
    // One extra buffer for the temporary buffer; SetBufListSize frees from the back, where the
    // dropped records were rotated.
    SetBufListSize(value + 1);
    bufferCount_ = value;
    // At open this reads the first records.
    if (state_ != dsInsert) {
        GetNextRecords();
        // When the cursor ran out going forward, earlier records fill the rest of the window from
        // the front.
        if (recordCount_ > 0) GetPriorRecords();
    }
}

void TDataSet::MoveBuffer(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    auto begin = buffers_.begin();
    // Moves one buffer and shifts the rest by one: MoveBuffer(0, 3) on [a,b,c,d] gives [b,c,d,a];
    // MoveBuffer(3, 0) gives [d,a,b,c].
    if (curIndex < newIndex) std::rotate(begin + curIndex, begin + curIndex + 1, begin + newIndex + 1);
    else std::rotate(begin + newIndex, begin + curIndex, begin + curIndex + 1);
}

void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    // Unchecked index: the caller must pass one below buffers_.size().
    TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted: InternalSetToRecord(buffer); break;
        // Buffers on a crack carry no record to go to, so the cursor goes to the matching end.
        case bfBOF: InternalFirst(); break;
        case bfEOF: InternalLast(); break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        // The cursor stands on the last buffered record, so gmNext reads the one after the window.
        SetCurrentRecord(recordCount_ - 1);
        // A new record appended at the end stands on the crack; the record
        // after it is the one the cursor is on.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    // The record lands in buffers_[recordCount_]; on failure the cursor may have moved, so no
    // buffer is taken as current.
    if (GetRecord(TempBuffer(), mode, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) ActivateBuffers();
    else if (recordCount_ < bufferCount_) ++recordCount_;
    else MoveBuffer(0, recordCount_);
    currentRecord_ = recordCount_ - 1;
    return true;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    if (GetRecord(TempBuffer(), gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else {
        // The new record goes to the front; in a full window [a,b,c,new] becomes [new,a,b,c] and c
        // is dropped into the temp slot.
        MoveBuffer(recordCount_, 0);
        if (recordCount_ < bufferCount_) {
            // Every buffer moved up one index, so the active index follows its record.
            ++recordCount_;
            ++activeRecord_;
        }
    }
    currentRecord_ = 0;
    return true;
}

int TDataSet::GetNextRecords() {
    int count = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
    return count;
}

void TDataSet::Resync(TResyncMode mode) {
    if (mode.exact) {
        CursorPosChanged();
        // The exact mode raises instead of falling back to a neighbouring record.
        if (GetRecord(TempBuffer(), gmCurrent, true) != grOK) rtl::DatabaseError("Record not found");
    } else if (GetRecord(TempBuffer(), gmCurrent, false) != grOK && GetRecord(TempBuffer(), gmNext, false) != grOK &&
               GetRecord(TempBuffer(), gmPrior, false) != grOK) {
        ClearBuffers();
        // Neither the current record nor a neighbour could be read, so the window is emptied.
        DataEvent(deDataSetChange, 0);
        return;
    }
    // How many records to place before the found one: with 5 buffers and center that is (5 - 1) /
    // 2 = 2; otherwise the active record keeps its index.
    int count = mode.center ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    // The record just read becomes the only buffered record, active and current; the other buffers
    // are refilled below.
    ActivateBuffers();
    struct Changed {
        TDataSet& dataSet;
        // The change event is sent even when a read below throws.
        ~Changed() { dataSet.DataEvent(deDataSetChange, 0); }
    } changed{*this};
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the records after run out, so earlier records fill the space left.
    GetPriorRecords();
}

// --- navigation

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    // With an empty window, GetNextRecord reads from the cursor's new position without
    // repositioning it.
    ClearBuffers();
    {
        struct Done {
            TDataSet& dataSet;
            ~Done() {
                dataSet.bof_ = true;
                // The flag and the change event come from a destructor, so they happen even if a
                // read throws; AfterScroll is then skipped.
                dataSet.DataEvent(deDataSetChange, 0);
            }
        } done{*this};
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    }
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    {
        struct Done {
            TDataSet& dataSet;
            ~Done() {
                dataSet.eof_ = true;
                dataSet.DataEvent(deDataSetChange, 0);
            }
        } done{*this};
        // A mirror of First: the window is filled backwards from the end and eof_ is set.
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
    }
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    // At Eof going forward, or Bof going back, nothing moves, but BeforeScroll and AfterScroll
    // still fire and 0 is returned.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int scrolled = 0;
        {
            struct Done {
                TDataSet& dataSet;
                int& scrolled;
                // Sends the net buffer shift as the event's info, also on an exception.
                ~Done() { dataSet.DataEvent(deDataSetScroll, scrolled); }
            } done{*this, scrolled};
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    // A full window shifts every record down one index when a new one is read; a
                    // window that is not full just grows.
                    const int shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    scrolled -= shift;
                    // A window that grew leaves the new record one past the active one; after a
                    // shift the active index already names it.
                    if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
                }
                --distance;
                ++result;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    // A mirror of the forward case: a full window shifts every record up one
                    // index, so scrolled rises by 1.
                    const int shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    scrolled += shift;
                    if (activeRecord_ > 0) --activeRecord_;
                }
                ++distance;
                --result;
            }
        }
    }
    DoAfterScroll();
    return result;
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // The cursor must stand on the active record so that Resync's gmCurrent read finds it again,
    // or a neighbour if it is gone.
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
}

// --- bookmarks

bool TDataSet::BookmarkAvailable() {
    // Records on a crack or not yet posted (bfInserted) have no bookmark to give.
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
           GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    TBookmark bookmark;
    // An empty bookmark means none; GotoBookmark ignores it.
    if (!BookmarkAvailable() || bookmarkSize_ <= 0) return bookmark;
    bookmark.resize(static_cast<std::size_t>(bookmarkSize_));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    // Raises "Record not found" when the cursor cannot read the bookmarked record, and centres it
    // in the window.
    Resync({.exact = true, .center = true});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// --- searching

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const std::string&, const rtl::Variant&, TLocateOptions) { return false; }

rtl::Variant TDataSet::Lookup(const std::string&, const rtl::Variant&, const std::string&) {
    return rtl::Variant::Null();
}

bool TDataSet::DoFilterRecord() {
    bool accept = true;
    // With no handler every record passes.
    if (!onFilterRecord_) return accept;
    TTempState filtering(*this, dsFilter);
    try {
        onFilterRecord_(*this, accept);
    } catch (...) {
        // The handler's exception does not reach the caller; accept keeps whatever value it held
        // when the exception was thrown.
        InternalHandleException();
    }
    return accept;
}

// --- controls and data sources

void TDataSet::DisableControls() {
    // Only the outermost call records the state and resets the event to be replayed.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ != 0) return;
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    // deDataSetChange is replayed, or deLayoutChange if DataEvent recorded one while the data set
    // was disabled; nothing is replayed if the data set was closed on either side.
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
    switch (event) {
        case deFieldChange: {
            // For deFieldChange the caller must pass the field's address in info.
            auto& field = *reinterpret_cast<TField*>(info);
            field.Change();
            if (field.FieldKind() == fkData || field.FieldKind() == fkInternalCalc) modified_ = true;
            // The active buffer's calculated fields follow each field change, except while key
            // values are edited.
            if (state_ != dsSetKey && autoCalcFields_ && (calcFieldsSize_ > 0 || internalCalcFields_) && ActiveBuffer() != nullptr)
                GetCalcFields(ActiveBuffer());
            break;
        }
        case dePropertyChange: fieldDefs_.SetUpdated(false); break;
        default: break;
    }
    if (disableCount_ == 0) {
        // A source may leave the list while it hears the event.
        const std::vector<TDataSource*> sources = dataSources_;
        for (TDataSource* source : sources)
            if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
                source->DataEvent(event, info);
    } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
        // Only a close or a layout change is remembered, so that EnableControls sends
        // deLayoutChange.
        enableEvent_ = deLayoutChange;
    }
}

void TDataSet::AddDataSource(TDataSource& source) {
    dataSources_.push_back(&source);
    source.dataSet_ = this;
    // The new source's links may ask for a larger window.
    UpdateBufferCount();
    source.DataEvent(deUpdateState, 0);
}

void TDataSet::RemoveDataSource(TDataSource& source) {
    source.dataSet_ = nullptr;
    std::erase(dataSources_, &source);
    source.DataEvent(deUpdateState, 0);
    // Skipped while destroying, when the data set is closed anyway.
    if (!IsDestroying()) UpdateBufferCount();
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // Only the address is compared: the component is half gone.
    std::erase_if(fields_, [component](TField* field) { return static_cast<TComponent*>(field) == component; });
}

}  // namespace dataset
