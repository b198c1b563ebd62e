#pragma once
// TVantrelDatabase: names one database of a session, a directory on disk or
// the engine's in-memory store, and opens it as an engine directory through
// the session's engine session. Data sets name their database; the first
// one that needs it opens it through TVantrelSession::OpenDatabase, which
// uses a declared database of that name or makes a temporary one.
//
// Owns: nothing. The engine directory belongs to the engine session; the
// database holds one reference to it while connected, also when it borrows
// the directory of another database of the same name (HandleShared), so the
// two close in either order. The data sets in its list are the ones using
// it (not owned).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dataset/component/component.h"
#include "platform/rtl/object.h"

namespace vantrel {

class TDataDirectory;
class TDatabaseBoundDataSet;
class TVantrelSession;

class TVantrelDatabase : public dataset::TComponent {
public:
    // Bound to the owner when it is a session, else to the default session.
    explicit TVantrelDatabase(dataset::TComponent* owner);
    // Closes and leaves its session.
    ~TVantrelDatabase() override;

    // Properties.
    std::string EngineVersion() const;
    void SetEngineVersion(const std::string&) {}
    bool Connected() const { return directory_ != nullptr; }
    void SetConnected(bool value);
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    // The database name itself for a temporary database named by a path.
    std::string Directory() const;
    void SetDirectory(const std::string& directory);
    bool HandleShared() const { return handleShared_; }
    void SetHandleShared(bool value) { handleShared_ = value; }
    bool KeepConnection() const { return keepConnection_; }
    void SetKeepConnection(bool value);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    rtl::TNotifyEvent BeforeConnect;

    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value) { temporary_ = value; }
    bool Borrowed() const { return borrowed_; }
    // Opens through TVantrelSession::OpenDatabase not yet closed again.
    std::int32_t RefCount() const { return refCount_; }
    TVantrelSession* Session() const { return session_; }
    TDataDirectory* EngineDirectory() const { return directory_; }
    // The folder the open database's files are in, ending in '/'.
    std::string EngineDirectoryPath() const;

    // Component overrides.
    void Loaded() override;
    void Notification(dataset::TComponent* component, dataset::TOperation operation) override;

    void Open();
    void Close();
    void CheckInactive() const;
    void CheckDatabaseName() const;
    // Binds to the session named SessionName (an unknown name raises with
    // `activate`, and is passed over without), checks the database name
    // there and, with `activate`, activates the session.
    void BindSession(bool activate);
    // Refuses a name another database of the session has, unless both are
    // shared; an unreferenced temporary database of that name is freed.
    void ValidateName(const std::string& name);

    // The data sets using the database.
    void AddDataSet(TDatabaseBoundDataSet* dataSet);
    void RemoveDataSet(TDatabaseBoundDataSet* dataSet);
    int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
    TDatabaseBoundDataSet* DataSets(int index) const { return dataSets_.at(static_cast<std::size_t>(index)); }
    void CloseDataSets();

private:
    friend class TVantrelSession;
    // Session side of the binding: an auto-session takes the databases
    // inserted beside it, and a session that goes lets its databases go.
    void BindToSession(TVantrelSession* session);
    void DetachFromSession();
    void SetBoundSession(TVantrelSession* session);
    void AddReference() { ++refCount_; }
    void DropReference() {
        if (refCount_ > 0) --refCount_;
    }

    std::vector<TDatabaseBoundDataSet*> dataSets_;  // not owned
    bool keepConnection_ = true;
    bool temporary_ = false;
    bool storedConnected_ = false;
    bool borrowed_ = false;
    bool handleShared_ = false;
    std::int32_t refCount_ = 0;
    TDataDirectory* directory_ = nullptr;  // the engine session's, one reference held
    TVantrelSession* session_ = nullptr;   // bound, not owned
    std::string sessionName_;
    std::string databaseName_;
    std::string directoryText_;
};

}  // namespace vantrel
