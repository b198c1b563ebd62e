/*
 * Turns a data source's events into the link's virtual calls and keeps the link's window over the
 * data set's record buffers. SetDataSource does not assign dataSource_ itself; that is left to
 * TDataSource, a friend, through AddLink and RemoveLink. UpdateState derives active_ and editing_
 * from the source on each deUpdateState, and every other event is dropped while the link is
 * inactive. firstRecord_ is the window's start in the data set's buffers, and ActiveRecord and
 * SetActiveRecord translate between the two numberings.
 */
#include "platform/dataset/data_set/data_link.h"

#include <algorithm>

#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"

namespace dataset {

// Leaving the source here keeps it from holding the address of a destroyed link.
TDataLink::~TDataLink() {
    if (dataSource_ != nullptr) dataSource_->RemoveLink(*this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_ != nullptr) dataSource_->RemoveLink(*this);
    if (source != nullptr) source->AddLink(*this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool value) {
    if (readOnly_ == value) return;
    readOnly_ = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int value) {
    // Counts below 1 become 1.
    value = std::max(value, 1);
    if (bufferCount_ == value) return;
    bufferCount_ = value;
    if (active_) {
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::ActiveRecord() const {
    // While a key is being set the link sees one record at index 0, matching RecordCount.
    if (!active_ || dataSource_->State() == dsSetKey) return 0;
    return DataSet()->ActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
    // The data set's active record is written directly, the window offset added back; ignored when
    // inactive or setting a key.
    if (active_ && dataSource_->State() != dsSetKey) DataSet()->activeRecord_ = value + firstRecord_;
}

int TDataLink::RecordCount() const {
    if (!active_) return 0;
    if (dataSource_->State() == dsSetKey) return 1;
    // With 10 buffered records, firstRecord_ 8 and bufferCount_ 5, the count is clamp(2, 0, 5) =
    // 2.
    return std::clamp(DataSet()->BufferedRecordCount() - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit() {
    if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
    // A read-only link never asks; the result is editing_, which only UpdateState changes.
    return editing_;
}

void TDataLink::UpdateRecord() {
    updating_ = true;
    // The guard clears updating_ even if UpdateData throws; while it is set, change events from
    // the link's own write do not reach RecordChanged.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updating_};
    UpdateData();
}

// Keeps the data set's active record inside this link's window.
void TDataLink::UpdateRange() {
    TDataSet* dataSet = DataSet();
    // Active record 7, bufferCount_ 3, 10 data set buffers: low 5, high min(7, 7) = 7, so
    // firstRecord_ 2 becomes 5 and the window 5..7 holds 7.
    int low = dataSet->ActiveRecord() - bufferCount_ + 1;
    low = std::max(low, 0);
    int high = dataSet->BufferCount() - bufferCount_;
    high = std::min(high, dataSet->ActiveRecord());
    // max(low, high) keeps clamp's bounds ordered when the data set has fewer buffers than the
    // link's window.
    firstRecord_ = std::clamp(firstRecord_, low, std::max(low, high));
}

void TDataLink::SetActive(bool value) {
    if (active_ == value) return;
    active_ = value;
    if (value) UpdateRange();
    else firstRecord_ = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (editing_ == value) return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::UpdateState() {
    const bool active = dataSource_ != nullptr && dataSource_->Enabled() && dataSource_->State() != dsInactive;
    SetActive(active);
    SetEditing(active && IsEditMode(dataSource_->State()) && !readOnly_);
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_) return;
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange: {
            int count = 0;
            if (dataSource_->State() != dsSetKey) {
                const int active = DataSet()->ActiveRecord();
                // For a scroll, info is added to the window's start before the check.
                const int first = firstRecord_ + static_cast<int>(event == deDataSetScroll ? info : 0);
                const int last = first + bufferCount_ - 1;
                // With first 4 and bufferCount_ 3 (last 6): active 8 gives count 2 and first 6;
                // active 2 gives count -2 and first 2. The count is what DataSetScrolled receives.
                if (active > last) count = active - last;
                else if (active < first) count = active - first;
                firstRecord_ = first + count;
            }
            if (event == deDataSetChange) DataSetChanged();
            else if (event == deDataSetScroll) DataSetScrolled(count);
            else LayoutChanged();
            break;
        }
        case deUpdateRecord: UpdateRecord(); break;
        case deCheckBrowseMode: CheckBrowseMode(); break;
        case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
        default: break;
    }
}

}  // namespace dataset
