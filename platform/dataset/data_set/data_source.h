#pragma once
// TDataSource: the junction between one data set and the links that show or
// follow it (data-aware controls, master links, query parameter links). It
// mirrors the data set's state while Enabled and passes every data event on
// to its links.
//
// Neither the data set nor the links are owned. The data set and the
// source clear their references when either goes; a source that goes
// detaches its links first.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_set_types.h"

namespace dataset {

class TDataSet;
class TDataLink;
class TField;
class TDataSource;

using TDataChangeEvent = std::function<void(TDataSource& source, TField* field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource& source)>;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // A data set whose master chain leads back to this source raises
    // "Circular datalinks are not allowed".
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // A control starts editing only with AutoEdit (then Edit puts the data
    // set in the edit state).
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool value) { autoEdit_ = value; }
    TDataSetState State() const { return state_; }
    void Edit();
    // True when `dataSet`'s chain of master sources reaches this source.
    bool IsLinkedTo(TDataSet* dataSet) const;

    TDataSourceNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TDataSourceNotifyEvent OnUpdateData;

    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent event, std::intptr_t info);
    void UpdateState();
    void SetState(TDataSetState value);
    void NotifyLinks(TDataEvent event, std::intptr_t info);
    void AddLink(TDataLink& link);
    void RemoveLink(TDataLink& link);

    TDataSet* dataSet_ = nullptr;        // not owned
    std::vector<TDataLink*> links_;      // not owned
    bool enabled_ = true;
    bool autoEdit_ = true;
    TDataSetState state_ = dsInactive;
};

}  // namespace dataset
