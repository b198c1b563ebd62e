#pragma once
// A table password added to a session for the length of one operation on
// an encrypted table (creation, restructure, clone), and removed again at
// the end of the scope, also when the operation fails. Borrows the session.
#include <string>

#include "engine/storage/session/data_session.h"

namespace vantrel {

class TTemporaryPassword {
public:
    TTemporaryPassword(TDataSession* session, bool needed, const std::string& password)
        : session_(session), password_(password) {
        added_ = needed && session_ != nullptr && !session_->HasPassword(password);
        if (added_) session_->AddPassword(password);
    }
    ~TTemporaryPassword() {
        if (added_) session_->RemovePassword(password_);
    }
    TTemporaryPassword(const TTemporaryPassword&) = delete;
    TTemporaryPassword& operator=(const TTemporaryPassword&) = delete;

private:
    TDataSession* session_;
    std::string password_;
    bool added_ = false;
};

}  // namespace vantrel
