#include "engine/components/session_list.h"

#include <algorithm>
#include <memory>

#include "engine/components/vantrel_session.h"
#include "engine/support/text/string_utils.h"
#include "platform/rtl/database_error.h"

namespace vantrel {
namespace {
std::unique_ptr<TVantrelSessionList> gSessionList;
}  // namespace

TVantrelSessionList::~TVantrelSessionList() { FreeSessions(); }

void TVantrelSessionList::AddSession(TVantrelSession* session) {
    std::lock_guard guard(listLock_);
    sessions_.push_back(session);
    if (sessions_.size() == 1) default_ = session;
}

void TVantrelSessionList::RemoveSession(TVantrelSession* session) {
    std::lock_guard guard(listLock_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
    if (default_ == session) default_ = nullptr;
}

bool TVantrelSessionList::Contains(const TVantrelSession* session) const {
    std::lock_guard guard(listLock_);
    return std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end();
}

TVantrelSession* TVantrelSessionList::FindSession(const std::string& name) const {
    std::lock_guard guard(listLock_);
    if (name.empty()) return default_;
    for (TVantrelSession* session : sessions_)
        if (SameTextIgnoreCase(session->SessionName(), name)) return session;
    return nullptr;
}

TVantrelSession* TVantrelSessionList::GetSession(const std::string& name) const {
    TVantrelSession* session = FindSession(name);
    if (session == nullptr) rtl::DatabaseErrorFmt("Session name %s is not valid.", name);
    return session;
}

int TVantrelSessionList::Count() const {
    std::lock_guard guard(listLock_);
    return static_cast<int>(sessions_.size());
}

TVantrelSession* TVantrelSessionList::Sessions(int index) const {
    std::lock_guard guard(listLock_);
    return sessions_.at(static_cast<std::size_t>(index));
}

void TVantrelSessionList::FreeSessions() {
    // Each session leaves the list as it is freed; the list lock is not held
    // meanwhile, since freeing closes databases and may stop the engine.
    for (;;) {
        TVantrelSession* last = nullptr;
        {
            std::lock_guard guard(listLock_);
            if (sessions_.empty()) return;
            last = sessions_.back();
        }
        dataset::FreeComponent(last);
        // A session that failed to leave is dropped, so the loop ends.
        RemoveSession(last);
    }
}

int TVantrelSessionList::TakeAutoSessionNumber() {
    auto it = std::find(autoNumbers_.begin(), autoNumbers_.end(), false);
    const auto number = static_cast<int>(it - autoNumbers_.begin());
    if (it == autoNumbers_.end())
        autoNumbers_.push_back(true);
    else
        *it = true;
    return number;
}

void TVantrelSessionList::ReleaseAutoSessionNumber(int number) {
    if (number >= 0 && static_cast<std::size_t>(number) < autoNumbers_.size())
        autoNumbers_[static_cast<std::size_t>(number)] = false;
}

void InitializeSessionList() {
    if (gSessionList) return;
    gSessionList = std::make_unique<TVantrelSessionList>();
    try {
        TVantrelSession* session = dataset::MakeComponent<TVantrelSession>().release();
        session->SetSessionName(kDefaultSessionName);
    } catch (...) {
        gSessionList.reset();
        throw;
    }
}

void FinalizeSessionList() {
    if (!gSessionList) return;
    // The sessions go while the list still answers their questions.
    gSessionList->FreeSessions();
    gSessionList.reset();
}

bool SessionListInitialized() { return gSessionList != nullptr; }

TVantrelSessionList& SessionList() {
    if (!gSessionList) rtl::DatabaseError("The session list is not initialized.");
    return *gSessionList;
}

TVantrelSession* DefaultSessionComponent() { return SessionList().DefaultSession(); }

}  // namespace vantrel
