/*
 * Wraps one engine session in a component. Activation starts or creates the engine session and
 * copies the stored settings into it; deactivation closes or frees the bound databases and
 * releases the engine session. Every session is in the global SessionList: the default one starts
 * and shuts down the engine, and any other activates the default first and creates its own engine
 * session. Engine work runs between Lock and Unlock, usually through TSessionLockGuard; these take
 * the list's recursive mutex and make this engine session current, restoring the earlier one when
 * nested. OpenDatabase and CloseDatabase count references and make or free temporary databases,
 * while auto-session naming pushes the session name to the owner's data sets and databases.
 */
#include "engine/components/vantrel_session.h"

#include <algorithm>
#include <utility>

#include "engine/components/component_text.h"
#include "engine/components/database_bound_data_set.h"
#include "engine/components/locale_language.h"
#include "engine/components/password_dialog_seam.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/session/engine_startup.h"
#include "engine/support/text/string_utils.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/exception_handler.h"

namespace vantrel {
namespace {

// Sessions whose lock is held; guarded by the session lock itself.
int gLockedSessions = 0;

// The session component whose engine session the engine works on now.
TVantrelSession* CurrentSessionComponent() {
    // Returns null before the engine has started. Otherwise it returns the listed session whose
    // engine session is the engine's current default session, or null when none matches.
    if (!EngineStarted()) return nullptr;
    TDataSession* current = GetDefaultSession();
    TVantrelSessionList& list = SessionList();
    for (int i = 0; i < list.Count(); ++i) {
        TVantrelSession* session = list.Sessions(i);
        if (session->EngineSession() == current) return session;
    }
    return nullptr;
}

// Sets a flag for the lifetime of the scope.
class TFlagScope {
public:
    // The old value is saved and the flag is set to true; the destructor puts the saved value
    // back, so nested scopes unwind correctly even when an exception is thrown.
    explicit TFlagScope(bool& flag) : flag_(flag), saved_(std::exchange(flag, true)) {}
    ~TFlagScope() { flag_ = saved_; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

// Runs before the TComponent base is built, so a second auto-named session of the owner is refused
// before the new session joins the owner's components.
dataset::TComponent* TVantrelSession::CheckedOwner(dataset::TComponent* owner) {
    CheckAutoSessions(owner, false, nullptr);
    return owner;
}

// isDefault_ is fixed once, right after joining the list, from whichever session the list reports
// as default.
TVantrelSession::TVantrelSession(dataset::TComponent* owner) : TComponent(CheckedOwner(owner)) {
    languageID_ = ProcessLanguageID();
    TVantrelSessionList& list = SessionList();
    list.AddSession(this);
    isDefault_ = list.DefaultSession() == this;
}

// Errors from deactivation go to the exception handler so that destruction goes on.
TVantrelSession::~TVantrelSession() {
    try {
        if (Active()) ActivateSession(false);
    } catch (...) {
        rtl::HandleException(this);
    }
    // The databases left are declared ones; they lose their binding.
    std::vector<TVantrelDatabase*> bound;
    // Swapping the list out first means DetachFromSession never changes the vector being walked,
    // and the session lists no databases from here on.
    bound.swap(databases_);
    for (TVantrelDatabase* database : bound) database->DetachFromSession();
    // The auto-session number and the list entry are released only while the session list still
    // exists.
    if (SessionListInitialized()) {
        ReleaseAutoSessionNumber();
        SessionList().RemoveSession(this);
    }
}

// ---------------------------------------------------------------- activation

void TVantrelSession::SetActive(bool value) {
    if (IsLoading()) {
        storedActive_ = value;
        return;
    }
    if (value != Active()) ActivateSession(value);
}

// The recursive list mutex stops two activations or deactivations from running at once. The Active
// check inside it turns a call that lost the race into a no-op.
void TVantrelSession::ActivateSession(bool value) {
    std::lock_guard guard(SessionList().SessionLock());
    if (value == Active()) return;
    if (value)
        StartEngineSession();
    else
        StopEngineSession();
}

void TVantrelSession::StartEngineSession() {
    // OnStartup runs before the name check, so the handler can still set the name and the settings
    // that are copied below.
    if (OnStartup) OnStartup(this);
    if (sessionName_.empty()) rtl::DatabaseError("Session name is missing.");
    if (!isDefault_) {
        TVantrelSession* defaultSession = DefaultSessionComponent();
        if (defaultSession == nullptr) rtl::DatabaseErrorFmt("Session name %s is not valid.", kDefaultSessionName);
        // A non-default session needs the engine running, so the default session is activated
        // first; it is a no-op when that session is already active.
        defaultSession->ActivateSession(true);
    }
    if (isDefault_) {
        InitializeEngine();
        engineSession_ = GetDefaultSession();
    } else {
        engineSession_ = CreateSession();
    }
    // If copying the settings fails, StopEngineSession undoes the activation so that the session
    // stays inactive.
    try {
        CheckEngineTextLength(privateDir_, "The private directory");
        engineSession_->SetPrivateDir(privateDir_);
        engineSession_->StrictChangeDetection = strictChangeDetection_;
        engineSession_->ForceBufferFlush = forceBufferFlush_;
        engineSession_->LockRetryCount = lockRetryCount_;
        engineSession_->LockWaitTime = lockWaitTime_;
        // These IDs narrow to 16-bit signed values, so a value such as 40000 reaches the engine
        // session as a negative number.
        engineSession_->LanguageID = static_cast<std::int16_t>(languageID_);
        engineSession_->SortID = static_cast<std::int16_t>(sortID_);
    } catch (...) {
        StopEngineSession();
        throw;
    }
}

// The default session refuses to stop while any other session is active.
void TVantrelSession::StopEngineSession() {
    if (isDefault_) {
        // Stopping the engine would free what the other sessions still use.
        TVantrelSessionList& list = SessionList();
        for (int i = 0; i < list.Count(); ++i) {
            TVantrelSession* other = list.Sessions(i);
            if (other != this && other->Active())
                rtl::DatabaseErrorFmt("The default session cannot be deactivated while session %s is active.",
                                      other->SessionName());
        }
    }
    // Makes this engine session current so that the database closes below work against it.
    SetDefaultSession(engineSession_);
    // Last first; freeing a temporary database takes it out of the list.
    for (std::size_t i = databases_.size(); i-- > 0;) {
        // Skips an index made stale when freeing a database shrank the list by more than one
        // entry.
        if (i >= databases_.size()) continue;
        TVantrelDatabase* database = databases_[i];
        if (database->Temporary())
            dataset::FreeComponent(database);
        else
            database->Close();
    }
    // The default session shuts the whole engine down. Any other session frees its own engine
    // session and makes the default's current again, or null when there is no default.
    if (isDefault_) {
        ShutdownEngine();
    } else {
        FreeSession(engineSession_);
        TVantrelSession* defaultSession = DefaultSessionComponent();
        SetDefaultSession(defaultSession != nullptr ? defaultSession->engineSession_ : nullptr);
    }
    engineSession_ = nullptr;
}

void TVantrelSession::CheckInactive() const {
    if (Active()) rtl::DatabaseError("Cannot perform this operation on an active session.");
}

// ---------------------------------------------------------------- the session lock

void TVantrelSession::Lock() {
    // A nested Lock only counts. The outermost Lock records the current session when another
    // session's lock is already held, so that Unlock can restore it. If MakeCurrent fails, the
    // counters, the record and the mutex are all undone, so a failed Lock needs no Unlock.
    std::recursive_mutex& mutex = SessionList().SessionLock();
    mutex.lock();
    if (lockCount_++ > 0) return;
    try {
        if (gLockedSessions > 0) previousCurrent_ = CurrentSessionComponent();
        ++gLockedSessions;
        MakeCurrent();
    } catch (...) {
        --gLockedSessions;
        previousCurrent_ = nullptr;
        --lockCount_;
        mutex.unlock();
        throw;
    }
}

void TVantrelSession::Unlock() {
    // Unlock without a held lock does nothing. Only the outermost Unlock restores the earlier
    // session, and only when that session is still listed and active. Each call unlocks the mutex
    // once, matching its Lock.
    if (lockCount_ <= 0) return;
    TVantrelSessionList& list = SessionList();
    if (--lockCount_ == 0) {
        --gLockedSessions;
        TVantrelSession* previous = std::exchange(previousCurrent_, nullptr);
        if (previous != nullptr && previous != this && list.Contains(previous) && previous->Active())
            SetDefaultSession(previous->engineSession_);
    }
    list.SessionLock().unlock();
}

void TVantrelSession::MakeCurrent() {
    // Activates the session if it is not active, so callers always get an engine session back.
    if (!Active()) ActivateSession(true);
    SetDefaultSession(engineSession_);
}

TDataSession* TVantrelSession::GetEngineSession() {
    MakeCurrent();
    return engineSession_;
}

// ---------------------------------------------------------------- settings

void TVantrelSession::ChangeSetting(const std::function<void(TDataSession&)>& change) {
    // While inactive, only the stored field changes, and StartEngineSession copies it on
    // activation.
    if (!Active()) return;
    TSessionLockGuard lock(*this);
    change(*engineSession_);
}

// The length is checked in both states. Setting the same directory while active skips the engine
// call.
void TVantrelSession::SetPrivateDir(const std::string& dir) {
    CheckEngineTextLength(dir, "The private directory");
    if (!Active()) {
        privateDir_ = dir;
        return;
    }
    TSessionLockGuard lock(*this);
    if (dir == privateDir_) return;
    privateDir_ = dir;
    engineSession_->SetPrivateDir(dir);
}

void TVantrelSession::SetForceBufferFlush(bool value) {
    forceBufferFlush_ = value;
    ChangeSetting([value](TDataSession& s) { s.ForceBufferFlush = value; });
}

void TVantrelSession::SetStrictChangeDetection(bool value) {
    strictChangeDetection_ = value;
    ChangeSetting([value](TDataSession& s) { s.StrictChangeDetection = value; });
}

void TVantrelSession::SetLockRetryCount(std::uint8_t value) {
    lockRetryCount_ = value;
    ChangeSetting([value](TDataSession& s) { s.LockRetryCount = value; });
}

void TVantrelSession::SetLockWaitTime(std::uint16_t value) {
    lockWaitTime_ = value;
    ChangeSetting([value](TDataSession& s) { s.LockWaitTime = value; });
}

void TVantrelSession::SetLanguageID(std::uint16_t value) {
    languageID_ = value;
    ChangeSetting([value](TDataSession& s) { s.LanguageID = static_cast<std::int16_t>(value); });
}

void TVantrelSession::SetSortID(std::uint16_t value) {
    sortID_ = value;
    ChangeSetting([value](TDataSession& s) { s.SortID = static_cast<std::int16_t>(value); });
}

// ---------------------------------------------------------------- names

void TVantrelSession::SetSessionName(const std::string& name) {
    // Only MakeAutoSessionName, through namingInProgress_, may rename an auto-named session. Names
    // must be unique in the list. An empty name is allowed here, but StartEngineSession refuses to
    // activate with it.
    if (autoSessionName_ && !namingInProgress_)
        rtl::DatabaseError("Cannot perform this operation on the active auto-session.");
    CheckInactive();
    if (!name.empty()) {
        TVantrelSession* other = SessionList().FindSession(name);
        if (other != nullptr && other != this) rtl::DatabaseErrorFmt("Session name %s already exists.", name);
    }
    sessionName_ = name;
}

// With activating false, only another auto-named session of the owner raises. With activating
// true, any other session of the owner raises.
void TVantrelSession::CheckAutoSessions(dataset::TComponent* owner, bool activating, const TVantrelSession* self) {
    if (owner == nullptr) return;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        const auto* other = dynamic_cast<const TVantrelSession*>(owner->Components(i));
        if (other == nullptr || other == self) continue;
        if (activating) rtl::DatabaseError("The active auto-session can be the only active session.");
        if (other->autoSessionName_) rtl::DatabaseError("This auto-session already exists.");
    }
}

// Turning auto-naming off releases the number but keeps the current name. Turning it on takes a
// number under the list lock and then builds the name; if that fails, the flag and the number are
// rolled back.
void TVantrelSession::SetAutoSessionName(bool value) {
    if (value == autoSessionName_) return;
    if (!value) {
        autoSessionName_ = false;
        ReleaseAutoSessionNumber();
        return;
    }
    CheckInactive();
    CheckAutoSessions(Owner(), true, this);
    {
        TVantrelSessionList& list = SessionList();
        std::lock_guard guard(list.SessionLock());
        autoSessionNumber_ = list.TakeAutoSessionNumber();
    }
    autoSessionName_ = true;
    try {
        MakeAutoSessionName();
    } catch (...) {
        autoSessionName_ = false;
        ReleaseAutoSessionNumber();
        throw;
    }
}

void TVantrelSession::ReleaseAutoSessionNumber() {
    // -1 means no number is held. Resetting to it makes a second release a no-op.
    if (autoSessionNumber_ < 0) return;
    TVantrelSessionList& list = SessionList();
    std::lock_guard guard(list.SessionLock());
    list.ReleaseAutoSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
}

void TVantrelSession::MakeAutoSessionName() {
    {
        TFlagScope naming(namingInProgress_);
        // The name is the component Name plus "_" plus one more than the number. For example, Name
        // "Session1" with number 0 gives "Session1_1".
        SetSessionName(rtl::Format("%s_%d", Name(), autoSessionNumber_ + 1));
    }
    UpdateAutoSessionNames();
}

void TVantrelSession::UpdateAutoSessionNames() {
    dataset::TComponent* owner = Owner();
    if (owner == nullptr) return;
    // Only components whose session name differs case-insensitively are changed, which avoids
    // needless rebinding of databases.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        dataset::TComponent* component = owner->Components(i);
        if (auto* dataSet = dynamic_cast<TDatabaseBoundDataSet*>(component)) {
            if (!SameTextIgnoreCase(dataSet->GetSessionName(), sessionName_)) dataSet->SetSessionName(sessionName_);
        }
        if (auto* database = dynamic_cast<TVantrelDatabase*>(component)) {
            if (!SameTextIgnoreCase(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
        }
    }
}

// Renaming the component renames the auto-session and its components along with it.
void TVantrelSession::SetName(const std::string& name) {
    TComponent::SetName(name);
    if (autoSessionName_) MakeAutoSessionName();
}

void TVantrelSession::Loaded() {
    TComponent::Loaded();
    // Not designing, so a failure here goes to the caller.
    if (autoSessionName_) UpdateAutoSessionNames();
    if (storedActive_) SetActive(true);
}

void TVantrelSession::Notification(dataset::TComponent* component, dataset::TOperation operation) {
    TComponent::Notification(component, operation);
    // For an auto-named session, each newly inserted data set stores this session's name, and each
    // newly inserted database is rebound to this session.
    if (!autoSessionName_ || operation != dataset::opInsert) return;
    if (auto* dataSet = dynamic_cast<TDatabaseBoundDataSet*>(component)) dataSet->StoreSessionName(sessionName_);
    if (auto* database = dynamic_cast<TVantrelDatabase*>(component)) database->BindToSession(this);
}

// ---------------------------------------------------------------- databases

TVantrelDatabase* TVantrelSession::OpenDatabase(const std::string& name, dataset::TComponent* owner) {
    TSessionLockGuard lock(*this);
    // Prefers a HandleShared database of the same owner, then any database of this name; failing
    // both, it makes a temporary one owned by this session.
    TVantrelDatabase* database = FindDatabaseFor(name, owner);
    bool made = false;
    if (database == nullptr) {
        database = dataset::MakeOwnedComponent<TVantrelDatabase>(*this);
        made = true;
    }
    try {
        if (made) {
            database->SetTemporary(true);
            database->SetDatabaseName(name);
            database->SetKeepConnection(keepConnections_);
        }
        database->Open();
    } catch (...) {
        // A database made here is freed if its setup or Open fails.
        if (made) dataset::FreeComponent(database);
        throw;
    }
    // The reference is counted only after a successful Open, so each successful call needs a
    // matching CloseDatabase.
    database->AddReference();
    return database;
}

void TVantrelSession::CloseDatabase(TVantrelDatabase* database) {
    if (database == nullptr) return;
    database->DropReference();
    // The database stays connected while references remain or while KeepConnection is set. After
    // that, a declared database closes, and a temporary one is freed unless it is already being
    // destroyed.
    if (database->RefCount() > 0 || database->KeepConnection()) return;
    if (!database->Temporary())
        database->Close();
    else if (!database->IsDestroying())
        dataset::FreeComponent(database);
}

TVantrelDatabase* TVantrelSession::FindDatabase(const std::string& name) const {
    for (TVantrelDatabase* database : databases_) {
        // Unnamed declared databases are skipped; temporary ones are compared even when unnamed.
        // The first match in list order wins.
        if (database->DatabaseName().empty() && !database->Temporary()) continue;
        if (SameTextIgnoreCase(database->DatabaseName(), name)) return database;
    }
    return nullptr;
}

TVantrelDatabase* TVantrelSession::FindDatabaseFor(const std::string& name, dataset::TComponent* owner) const {
    if (owner != nullptr) {
        for (TVantrelDatabase* database : databases_) {
            if (database->Owner() == owner && database->HandleShared() &&
                SameTextIgnoreCase(database->DatabaseName(), name))
                return database;
        }
    }
    return FindDatabase(name);
}

TDataDirectory* TVantrelSession::FindSharedDirectory(const std::string& name) const {
    for (TVantrelDatabase* database : databases_) {
        // Only a connected HandleShared database can lend its directory.
        if (database->Connected() && database->HandleShared() && SameTextIgnoreCase(database->DatabaseName(), name))
            return database->EngineDirectory();
    }
    return nullptr;
}

void TVantrelSession::AddDatabase(TVantrelDatabase* database) {
    databases_.push_back(database);
    NotifyDatabase(TDatabaseEvent::Bound, database);
}

void TVantrelSession::RemoveDatabase(TVantrelDatabase* database) {
    databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
    NotifyDatabase(TDatabaseEvent::Unbound, database);
}

void TVantrelSession::NotifyDatabase(TDatabaseEvent event, TVantrelDatabase* database) {
    if (OnDatabaseEvent) OnDatabaseEvent(event, database);
}

void TVantrelSession::GetDatabaseNames(rtl::TStringList& list) const {
    rtl::TStringList names;
    for (const TVantrelDatabase* database : databases_) {
        // Shared databases of one name are listed once.
        if (!IsPathName(database->DatabaseName()) && names.IndexOf(database->DatabaseName()) < 0)
            names.Add(database->DatabaseName());
    }
    // Path names are left out and the rest are sorted before replacing the caller's list.
    names.Sort();
    list.Assign(names);
}

void TVantrelSession::GetTableNames(const std::string& databaseName, rtl::TStringList& list) {
    list.BeginUpdate();
    // The local guard's destructor calls EndUpdate on every exit path, including exceptions.
    struct TEndUpdate {
        rtl::TStringList& List;
        ~TEndUpdate() { List.EndUpdate(); }
    } endUpdate{list};
    list.Clear();
    TVantrelDatabase* database = OpenDatabase(databaseName);
    std::vector<std::string> names;
    try {
        // The database is opened only for this listing and is closed on both paths before the
        // names reach the list.
        database->EngineDirectory()->GetTableNames(names);
    } catch (...) {
        CloseDatabase(database);
        throw;
    }
    CloseDatabase(database);
    for (const std::string& name : names) list.Add(name);
}

// ---------------------------------------------------------------- passwords

void TVantrelSession::AddPassword(const std::string& password) {
    TSessionLockGuard lock(*this);
    // Lock activates the session when needed, so engineSession_ is set here.
    engineSession_->AddPassword(EnginePassword(password));
}

void TVantrelSession::RemovePassword(const std::string& password) {
    TSessionLockGuard lock(*this);
    engineSession_->RemovePassword(EnginePassword(password));
}

void TVantrelSession::RemoveAllPasswords() {
    TSessionLockGuard lock(*this);
    engineSession_->RemoveAllPasswords();
}

bool TVantrelSession::SessionPasswordCallback(void* session) {
    auto* self = static_cast<TVantrelSession*>(session);
    if (self->OnPassword) {
        bool continueWork = false;
        // The handler's continueWork, which starts false, becomes the result.
        self->OnPassword(self, continueWork);
        return continueWork;
    }
    // Without a handler, the password dialog decides the result.
    return RunPasswordDialog(*self);
}

}  // namespace vantrel
