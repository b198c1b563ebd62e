#pragma once
// TVantrelSession: the component that stands for one engine session. It
// keeps the session settings (copied into the engine session at activation
// and whenever they change while active), the databases bound to it, the
// session's passwords and the password callback the engine calls for
// encrypted tables.
//
// The default session (the first one in SessionList, "Default") drives the
// engine: activating it starts the engine, deactivating it stops it. Every
// other session activates the default one first and gets an engine session
// of its own.
//
// Owns: its engine session while active (the default's belongs to the
// engine), and the temporary databases it made (as their owner). Declared
// databases are bound to it but not owned; when the session goes it unbinds
// them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/component/component.h"
#include "platform/rtl/object.h"
#include "platform/rtl/string_list.h"

namespace vantrel {

class TDataDirectory;
class TDataSession;
class TVantrelDatabase;

// Continue starts false; true asks the engine to try the password list again.
using TVantrelPasswordEvent = std::function<void(rtl::TObject* sender, bool& continueWork)>;

// What the session tells its database-event handler.
enum class TDatabaseEvent { Opened = 0, Closing = 1, Bound = 2, Unbound = 3 };
using TDatabaseEventHandler = std::function<void(TDatabaseEvent event, TVantrelDatabase* database)>;

inline constexpr const char* kEngineVersion = "2.08";
inline constexpr const char* kDefaultSessionName = "Default";

class TVantrelSession : public dataset::TComponent {
public:
    // Refuses a second auto-session of the owner (see CheckAutoSessions).
    explicit TVantrelSession(dataset::TComponent* owner);
    // Deactivates, leaves the session list and unbinds its databases.
    ~TVantrelSession() override;

    // Properties.
    std::string EngineVersion() const { return kEngineVersion; }
    void SetEngineVersion(const std::string&) {}
    bool Active() const { return engineSession_ != nullptr; }
    void SetActive(bool value);
    bool AutoSessionName() const { return autoSessionName_; }
    void SetAutoSessionName(bool value);
    bool KeepConnections() const { return keepConnections_; }
    void SetKeepConnections(bool value) { keepConnections_ = value; }
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(const std::string& name);
    const std::string& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(const std::string& dir);
    bool ForceBufferFlush() const { return forceBufferFlush_; }
    void SetForceBufferFlush(bool value);
    bool StrictChangeDetection() const { return strictChangeDetection_; }
    void SetStrictChangeDetection(bool value);
    std::uint8_t LockRetryCount() const { return lockRetryCount_; }
    void SetLockRetryCount(std::uint8_t value);
    std::uint16_t LockWaitTime() const { return lockWaitTime_; }
    void SetLockWaitTime(std::uint16_t value);
    std::uint16_t LanguageID() const { return languageID_; }
    void SetLanguageID(std::uint16_t value);
    std::uint16_t SortID() const { return sortID_; }
    void SetSortID(std::uint16_t value);
    bool IsDefault() const { return isDefault_; }
    // The bit this session holds among the auto-session numbers, or -1.
    int AutoSessionNumber() const { return autoSessionNumber_; }

    rtl::TNotifyEvent OnStartup;
    TVantrelPasswordEvent OnPassword;
    // Nothing in the programs sets it; tests and tools may.
    TDatabaseEventHandler OnDatabaseEvent;

    // Component overrides.
    void Loaded() override;
    void Notification(dataset::TComponent* component, dataset::TOperation operation) override;
    void SetName(const std::string& name) override;

    // The re-entrant session lock. The outermost Lock of a session makes its
    // engine session the engine's current one (activating it if needed);
    // nested inside another session's lock, the matching Unlock makes the
    // session that was current before current again.
    void Lock();
    void Unlock();
    void MakeCurrent();
    TDataSession* GetEngineSession();
    // The engine session while active, without activating.
    TDataSession* EngineSession() const { return engineSession_; }

    // Databases.
    TVantrelDatabase* OpenDatabase(const std::string& name, dataset::TComponent* owner = nullptr);
    void CloseDatabase(TVantrelDatabase* database);
    TVantrelDatabase* FindDatabase(const std::string& name) const;
    TVantrelDatabase* FindDatabaseFor(const std::string& name, dataset::TComponent* owner) const;
    TDataDirectory* FindSharedDirectory(const std::string& name) const;
    void AddDatabase(TVantrelDatabase* database);
    void RemoveDatabase(TVantrelDatabase* database);
    void NotifyDatabase(TDatabaseEvent event, TVantrelDatabase* database);
    int DatabaseCount() const { return static_cast<int>(databases_.size()); }
    TVantrelDatabase* Databases(int index) const { return databases_.at(static_cast<std::size_t>(index)); }
    void GetDatabaseNames(rtl::TStringList& list) const;
    void GetTableNames(const std::string& databaseName, rtl::TStringList& list);

    // The session's password list in the engine session (activating it).
    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();

    // The password routine data sets hand to their cursors, with the session
    // as context: OnPassword when set, else the password dialog.
    static bool SessionPasswordCallback(void* session);

private:
    static dataset::TComponent* CheckedOwner(dataset::TComponent* owner);
    static void CheckAutoSessions(dataset::TComponent* owner, bool activating, const TVantrelSession* self);
    void ActivateSession(bool value);
    void StartEngineSession();
    void StopEngineSession();
    void CheckInactive() const;
    void MakeAutoSessionName();
    void UpdateAutoSessionNames();
    void ReleaseAutoSessionNumber();
    // Runs `change` on the engine session under the lock when active.
    void ChangeSetting(const std::function<void(TDataSession&)>& change);

    TDataSession* engineSession_ = nullptr;
    std::vector<TVantrelDatabase*> databases_;  // bound, not owned (temporaries are owned as components)
    bool storedActive_ = false;
    bool keepConnections_ = true;
    bool isDefault_ = false;
    bool autoSessionName_ = false;
    bool namingInProgress_ = false;
    std::string sessionName_;
    int autoSessionNumber_ = -1;
    std::string privateDir_;
    int lockCount_ = 0;
    // The session that was current when this one's lock nested in another's.
    TVantrelSession* previousCurrent_ = nullptr;
    bool forceBufferFlush_ = false;
    bool strictChangeDetection_ = false;
    std::uint8_t lockRetryCount_ = 15;
    std::uint16_t lockWaitTime_ = 100;
    std::uint16_t languageID_ = 0;
    std::uint16_t sortID_ = 0;
};

// Holds a session's lock for its lifetime.
class TSessionLockGuard {
public:
    explicit TSessionLockGuard(TVantrelSession& session) : session_(session) { session_.Lock(); }
    ~TSessionLockGuard() { session_.Unlock(); }
    TSessionLockGuard(const TSessionLockGuard&) = delete;
    TSessionLockGuard& operator=(const TSessionLockGuard&) = delete;

private:
    TVantrelSession& session_;
};

}  // namespace vantrel
