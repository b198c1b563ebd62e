/*
 * Joins one data set to any number of links. The data set pushes events into DataEvent, which
 * resyncs the mirrored state on deUpdateState and otherwise forwards to each link before firing
 * OnDataChange or OnUpdateData. AddLink and RemoveLink keep links_ and each link's back pointer in
 * step, and both make the data set recount its buffers. SetDataSet registers with the data set and
 * asks to hear when it is freed. The destructor detaches the links first and then the data set.
 */
#include "platform/dataset/data_set/data_source.h"

#include <algorithm>

#include "platform/dataset/data_set/data_link.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/rtl/database_error.h"

namespace dataset {

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    while (!links_.empty()) links_.back()->SetDataSource(nullptr);
    SetDataSet(nullptr);
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
    // The chain is walked a bounded number of steps: it may already hold a
    // cycle made before this check could see it.
    for (int steps = 0; dataSet != nullptr && steps < 1000; ++steps) {
        TDataSource* source = dataSet->GetDataSource();
        if (source == nullptr) return false;
        if (source == this) return true;
        dataSet = source->DataSet();
    }
    return dataSet != nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    // Re-setting the same data set skips the cycle check and registration.
    if (dataSet == dataSet_) return;
    if (IsLinkedTo(dataSet)) rtl::DatabaseError("Circular datalinks are not allowed");
    if (dataSet_ != nullptr) {
        RemoveFreeNotification(dataSet_);
        dataSet_->RemoveDataSource(*this);
    }
    if (dataSet != nullptr) {
        dataSet->AddDataSource(*this);
        FreeNotification(dataSet);
    }
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // The data set takes itself out of the list before it goes; this only
    // covers a data set that was never closed through its owner.
    if (operation == opRemove && dataSet_ != nullptr && component == dataSet_) {
        dataSet_ = nullptr;
        UpdateState();
    }
}

void TDataSource::SetEnabled(bool value) {
    enabled_ = value;
    UpdateState();
}

void TDataSource::Edit() {
    // Only a source in browse state with AutoEdit starts an edit.
    if (autoEdit_ && state_ == dsBrowse && dataSet_ != nullptr) dataSet_->Edit();
}

void TDataSource::SetState(TDataSetState value) {
    if (state_ == value) return;
    const TDataSetState prior = state_;
    state_ = value;
    // Links get the prior state as the event's integer.
    NotifyLinks(deUpdateState, prior);
    if (OnStateChange) OnStateChange(*this);
}

void TDataSource::UpdateState() {
    if (enabled_ && dataSet_ != nullptr) SetState(dataSet_->State());
    else SetState(dsInactive);
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
    // A link may leave (or free another) while it hears the event.
    const std::vector<TDataLink*> links = links_;
    // Each link is called only if it is still registered when its turn comes.
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    // An inactive source drops every event except deUpdateState.
    if (state_ == dsInactive) return;
    NotifyLinks(event, info);
    switch (event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
            break;
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(*this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(*this);
            break;
        default: break;
    }
}

void TDataSource::AddLink(TDataLink& link) {
    links_.push_back(&link);
    link.dataSource_ = this;
    // The data set's buffer count is recomputed whenever the set of links changes.
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
    link.UpdateState();
}

void TDataSource::RemoveLink(TDataLink& link) {
    link.dataSource_ = nullptr;
    std::erase(links_, &link);
    link.UpdateState();
    // Skipped while the data set is being destroyed.
    if (dataSet_ != nullptr && !dataSet_->IsDestroying()) dataSet_->UpdateBufferCount();
}

}  // namespace dataset
