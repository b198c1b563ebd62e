#pragma once
// TDataLink: what a data-aware control, a master link or a parameter link
// derives from to follow a data source. It turns the source's data events
// into the virtual calls below, and keeps its own window of BufferCount
// records inside the data set's buffers (a grid shows several records;
// most links show one). The data set keeps at least as many buffers as its
// largest link asks for.
//
// The link does not own its data source; a source that goes detaches it.
#include <cstdint>

#include "platform/dataset/data_set/data_set_types.h"

namespace dataset {

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    // True while the source is enabled and its data set open.
    bool Active() const { return active_; }
    // True while the data set edits and the link is not read-only.
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);

    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int value);
    // The data set's active record within this link's window.
    int ActiveRecord() const;
    void SetActiveRecord(int value);
    // Records in this link's window.
    int RecordCount() const;

    // Asks the source to edit (with AutoEdit); true when the link edits.
    bool Edit();
    // Hands the control's pending value to its field (UpdateData).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField*) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    // A field's value changed (field given) or the whole record did (null).
    virtual void RecordChanged(TField*) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;

    void DataEvent(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);
    void UpdateRange();

    TDataSource* dataSource_ = nullptr;  // not owned
    int bufferCount_ = 1;
    int firstRecord_ = 0;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
};

}  // namespace dataset
