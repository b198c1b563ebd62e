#pragma once
// TVantrelSessionList: the process's list of session components, which hands
// out sessions by name. It holds the process-wide session lock (taken around
// activation, deactivation, the auto-session numbers and every engine call a
// session makes) and the set of auto-session numbers in use.
//
// The list and its default session "Default" exist between
// InitializeSessionList and FinalizeSessionList, which the programs call
// from main (no static constructors). The list does not own its sessions in
// the component sense, but FinalizeSessionList frees every session still in
// it, last first, so the default session goes last and stops the engine.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

class TVantrelSession;

class TVantrelSessionList {
public:
    TVantrelSessionList() = default;
    TVantrelSessionList(const TVantrelSessionList&) = delete;
    TVantrelSessionList& operator=(const TVantrelSessionList&) = delete;
    ~TVantrelSessionList();

    // The first session added becomes the default session.
    void AddSession(TVantrelSession* session);
    void RemoveSession(TVantrelSession* session);
    bool Contains(const TVantrelSession* session) const;
    // An empty name gives the default session; names compare without case.
    TVantrelSession* FindSession(const std::string& name) const;
    // As FindSession; raises "Session name <name> is not valid." for none.
    TVantrelSession* GetSession(const std::string& name) const;
    int Count() const;
    TVantrelSession* Sessions(int index) const;
    TVantrelSession* DefaultSession() const { return default_; }

    // Frees every session still listed, last first.
    void FreeSessions();

    std::recursive_mutex& SessionLock() { return sessionLock_; }
    // Auto-session numbers; call with the session lock held.
    int TakeAutoSessionNumber();
    void ReleaseAutoSessionNumber(int number);

private:
    mutable std::mutex listLock_;
    std::vector<TVantrelSession*> sessions_;  // not owned
    TVantrelSession* default_ = nullptr;
    std::recursive_mutex sessionLock_;
    std::vector<bool> autoNumbers_;
};

// Makes the list and its default session; the engine does not start yet.
void InitializeSessionList();
// Frees every session (stopping the engine if it runs) and the list.
void FinalizeSessionList();
bool SessionListInitialized();

// The list; a database error when it has not been initialized.
TVantrelSessionList& SessionList();
TVantrelSession* DefaultSessionComponent();

// Initializes the session list for its lifetime, for main and tests.
class TSessionListScope {
public:
    TSessionListScope() { InitializeSessionList(); }
    ~TSessionListScope() { FinalizeSessionList(); }
    TSessionListScope(const TSessionListScope&) = delete;
    TSessionListScope& operator=(const TSessionListScope&) = delete;
};

}  // namespace vantrel
