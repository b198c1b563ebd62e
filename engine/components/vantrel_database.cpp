/*
 * Keeps one named database bound to a session component and connects it by opening an engine
 * directory through that session's engine session. SetBoundSession keeps the session's database
 * list in step with session_, and the session drives BindToSession and DetachFromSession from its
 * side. Open either borrows the directory of a connected HandleShared database of the same name,
 * taking a reference of its own, or opens a new one under the session lock. Close closes every
 * listed data set first, then releases the directory through its engine session. Connected is just
 * whether directory_ is set, so setters guarded by CheckInactive only run while it is null.
 */
#include "engine/components/vantrel_database.h"

#include <algorithm>
#include <utility>

#include "engine/components/component_text.h"
#include "engine/components/database_bound_data_set.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/support/text/string_utils.h"
#include "platform/rtl/database_error.h"
#include "platform/rtl/exception_handler.h"

namespace vantrel {
namespace {

// Accepts an ASCII letter, an underscore or any byte from 129 through 254 as the first character
// of a database name. For example, "Sales" passes, while "9x" and "-x" fail. The cast to unsigned
// char stops high bytes from comparing as negative values.
bool IsNameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || (byte >= 129 && byte <= 254);
}

}  // namespace

// The owner is used as the session when it is one; otherwise the default session component is
// used. The session's name is copied so that a later BindSession by name finds the same session.
TVantrelDatabase::TVantrelDatabase(dataset::TComponent* owner) : TComponent(owner) {
    // An auto-session beside it takes it over once it is inserted.
    TVantrelSession* session = dynamic_cast<TVantrelSession*>(owner);
    if (session == nullptr) session = DefaultSessionComponent();
    if (session == nullptr) rtl::DatabaseErrorFmt("Session name %s is not valid.", kDefaultSessionName);
    sessionName_ = session->SessionName();
    SetBoundSession(session);
}

// Errors from Close go to the exception handler so that destruction always goes on. Unbinding last
// takes this database out of the session's list.
TVantrelDatabase::~TVantrelDatabase() {
    try {
        Close();
    } catch (...) {
        rtl::HandleException(this);
    }
    dataSets_.clear();
    SetBoundSession(nullptr);
}

std::string TVantrelDatabase::EngineVersion() const { return kEngineVersion; }

// ---------------------------------------------------------------- binding

void TVantrelDatabase::SetBoundSession(TVantrelSession* session) {
    // Setting the same session again returns early, so the session never lists this database twice
    // or gets a second Bound event. session_ is nulled before RemoveDatabase, so during the
    // Unbound event this database already reports no session.
    if (session == session_) return;
    TVantrelSession* old = std::exchange(session_, nullptr);
    if (old != nullptr) old->RemoveDatabase(this);
    session_ = session;
    if (session_ != nullptr) session_->AddDatabase(this);
}

// Runs when an auto-session takes over this database. The name is copied after rebinding so that
// SessionName matches the new session.
void TVantrelDatabase::BindToSession(TVantrelSession* session) {
    if (session == session_) return;
    // The engine directory belongs to the old session's engine session.
    Close();
    SetBoundSession(session);
    sessionName_ = session->SessionName();
}

// The session calls this from its destructor, so the fields are cleared directly instead of
// through SetBoundSession, which would call back into the dying session. directory_ is cleared
// even when Close threw, so the database always ends up disconnected.
void TVantrelDatabase::DetachFromSession() {
    try {
        Close();
    } catch (...) {
        rtl::HandleException(this);
    }
    // The session has taken this database out of its list already.
    directory_ = nullptr;
    borrowed_ = false;
    refCount_ = 0;
    session_ = nullptr;
}

// An unknown name only raises with activate; without it, the current binding stays. If the
// database name clashes in the session it lands in, the name is cleared before the error goes on,
// so no duplicate name is kept.
void TVantrelDatabase::BindSession(bool activate) {
    TVantrelSessionList& list = SessionList();
    TVantrelSession* session = activate ? list.GetSession(sessionName_) : list.FindSession(sessionName_);
    if (session != nullptr && session != session_) SetBoundSession(session);
    try {
        ValidateName(databaseName_);
    } catch (...) {
        databaseName_.clear();
        throw;
    }
    if (activate && session_ != nullptr) session_->SetActive(true);
}

// Scans the session's databases, skipping itself and unnamed declared ones, and stops at the first
// case-insensitive match. For example, "Sales" clashes with "SALES".
void TVantrelDatabase::ValidateName(const std::string& name) {
    if (name.empty() || session_ == nullptr) return;
    TVantrelDatabase* other = nullptr;
    for (int i = 0; i < session_->DatabaseCount() && other == nullptr; ++i) {
        TVantrelDatabase* database = session_->Databases(i);
        if (database == this || (database->DatabaseName().empty() && !database->Temporary())) continue;
        if (SameTextIgnoreCase(database->DatabaseName(), name)) other = database;
    }
    // Two databases may share a name only when both have HandleShared set.
    if (other == nullptr || (other->handleShared_ && handleShared_)) return;
    // A declared database, or a temporary one still referenced through OpenDatabase, keeps its
    // name, and this name is refused.
    if (!other->temporary_ || other->refCount_ > 0) rtl::DatabaseErrorFmt("Database name %s already exists.", name);
    // An unused temporary database gives its name up to this one.
    dataset::FreeComponent(other);
}

// Only the removal of the bound session matters here. The database closes and unbinds so that it
// never points at a freed session.
void TVantrelDatabase::Notification(dataset::TComponent* component, dataset::TOperation operation) {
    TComponent::Notification(component, operation);
    // A session taken from the owner both share; the default session has no
    // owner and never goes this way.
    if (operation != dataset::opRemove || component == nullptr || component != session_) return;
    if (session_->IsDefault()) return;
    Close();
    SetBoundSession(nullptr);
}

// ---------------------------------------------------------------- properties

void TVantrelDatabase::SetConnected(bool value) {
    // While loading, Connected is only stored and Loaded applies it after the name properties have
    // been read.
    if (IsLoading()) {
        storedConnected_ = value;
        return;
    }
    if (value)
        Open();
    else
        Close();
}

void TVantrelDatabase::SetDatabaseName(const std::string& name) {
    // While loading, the name is stored unchecked; BindSession in Loaded runs ValidateName later.
    if (IsLoading()) {
        databaseName_ = name;
        return;
    }
    if (name == databaseName_) return;
    CheckInactive();
    // A temporary database may take any name, including a path. A declared database needs a plain
    // name whose first character passes IsNameStart.
    const bool accepted = name.empty() || temporary_ || (!IsPathName(name) && IsNameStart(name[0]));
    if (!accepted) rtl::DatabaseErrorFmt("Database name %s is not valid.", name);
    ValidateName(name);
    databaseName_ = name;
}

std::string TVantrelDatabase::Directory() const {
    // A temporary database named by a path opens that path itself; every other database uses the
    // Directory property text.
    if (temporary_ && IsPathName(databaseName_)) return databaseName_;
    return directoryText_;
}

std::string TVantrelDatabase::EngineDirectoryPath() const {
    if (directory_ == nullptr) return {};
    std::string path = directory_->Path();
    // For example, "/data" becomes "/data/", "/data/" is left as it is, and an empty path stays
    // empty.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

void TVantrelDatabase::SetDirectory(const std::string& directory) {
    CheckInactive();
    directoryText_ = directory;
}

void TVantrelDatabase::SetKeepConnection(bool value) {
    keepConnection_ = value;
    // Turning KeepConnection off closes at once only when no OpenDatabase reference is open;
    // otherwise the last CloseDatabase does the closing.
    if (!value && refCount_ == 0) Close();
}

void TVantrelDatabase::SetSessionName(const std::string& name) {
    CheckInactive();
    if (name == sessionName_) return;
    sessionName_ = name;
    // Binds without activating, so an unknown session name leaves the current session bound.
    BindSession(false);
}

void TVantrelDatabase::Loaded() {
    TComponent::Loaded();
    // Not designing, so a failure here goes to the caller.
    if (storedConnected_)
        Open();
    else
        BindSession(false);
}

void TVantrelDatabase::CheckInactive() const {
    if (Connected()) rtl::DatabaseError("Cannot perform this operation on an open database.");
}

void TVantrelDatabase::CheckDatabaseName() const {
    if (databaseName_.empty() && !temporary_) rtl::DatabaseError("Database name is missing.");
}

// ---------------------------------------------------------------- open and close

void TVantrelDatabase::Open() {
    // BeforeConnect runs before the name check, so the handler can still set the name or the
    // directory. BindSession(true) activates the session, so an engine session exists for what
    // follows.
    if (Connected()) return;
    if (BeforeConnect) BeforeConnect(this);
    CheckDatabaseName();
    BindSession(true);
    if (handleShared_) {
        // Only another connected HandleShared database of this name can lend its directory.
        if (TDataDirectory* shared = session_->FindSharedDirectory(databaseName_)) {
            // A reference of its own, so either database may close first.
            TSessionLockGuard lock(*session_);
            shared->AddRef();
            directory_ = shared;
            borrowed_ = true;
            return;
        }
    }
    // A path name reaches the engine as an empty engine name, with the path coming in as the
    // directory. For example, a temporary "/tmp/a" gives an engine name of "" and a directory of
    // "/tmp/a".
    const std::string engineName = IsPathName(databaseName_) ? std::string() : databaseName_;
    const std::string directory = Directory();
    CheckEngineTextLength(engineName, "Database name");
    CheckEngineTextLength(directory, "The directory");
    TSessionLockGuard lock(*session_);
    // GetEngineSession makes this session's engine session current before the directory opens.
    directory_ = session_->GetEngineSession()->OpenDirectory(engineName, directory);
    session_->NotifyDatabase(TDatabaseEvent::Opened, this);
}

void TVantrelDatabase::Close() {
    if (!Connected()) return;
    // Closing fires while the database is still connected and its data sets are still open.
    if (session_ != nullptr) session_->NotifyDatabase(TDatabaseEvent::Closing, this);
    CloseDataSets();
    // Clearing directory_ first makes Connected false. Resetting refCount_ drops any OpenDatabase
    // references still outstanding.
    TDataDirectory* directory = std::exchange(directory_, nullptr);
    borrowed_ = false;
    refCount_ = 0;
    // A borrowed directory is released like an own one: this database took
    // its own reference when it borrowed it.
    if (session_ != nullptr) {
        TSessionLockGuard lock(*session_);
        directory->Session()->CloseDirectory(directory);
    }
}

// ---------------------------------------------------------------- data sets

void TVantrelDatabase::AddDataSet(TDatabaseBoundDataSet* dataSet) {
    // Adding a data set twice is ignored, so each data set appears once.
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}

void TVantrelDatabase::RemoveDataSet(TDatabaseBoundDataSet* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

// Closes data sets from last to first. Removing each one after CloseForDatabase makes the loop end
// even when a data set does not take itself out of the list; when it does, the removal does
// nothing.
void TVantrelDatabase::CloseDataSets() {
    while (!dataSets_.empty()) {
        TDatabaseBoundDataSet* last = dataSets_.back();
        last->CloseForDatabase();
        // One that stayed in the list would be closed for ever.
        RemoveDataSet(last);
    }
}

}  // namespace vantrel
