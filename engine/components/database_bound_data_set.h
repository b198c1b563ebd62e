#pragma once
// What the session and database components need of a data set that works
// through a database (the data-set component derives from this as well as
// from its data-set base): its session name, and closing it when its
// database closes.
#include <string>

namespace vantrel {

class TDatabaseBoundDataSet {
public:
    virtual ~TDatabaseBoundDataSet() = default;

    virtual const std::string& GetSessionName() const = 0;
    // Through the data set's setter, with its checks.
    virtual void SetSessionName(const std::string& name) = 0;
    // Stored as it is: an auto-session names the data sets of its owner so.
    virtual void StoreSessionName(const std::string& name) = 0;
    // Closes the data set; a closing data set leaves its database's list
    // (TVantrelDatabase::RemoveDataSet).
    virtual void CloseForDatabase() = 0;
};

}  // namespace vantrel
