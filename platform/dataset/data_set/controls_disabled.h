#pragma once
// TControlsDisabled: a data set's controls disabled for the scope's
// lifetime, for a walk over its records that the windows showing it should
// not follow; enabled again however the scope ends.
#include "platform/dataset/data_set/data_set.h"

namespace dataset {

class TControlsDisabled {
public:
    explicit TControlsDisabled(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
    ~TControlsDisabled() { dataSet_.EnableControls(); }
    TControlsDisabled(const TControlsDisabled&) = delete;
    TControlsDisabled& operator=(const TControlsDisabled&) = delete;

private:
    TDataSet& dataSet_;
};

}  // namespace dataset
