#pragma once
// One engine session: the settings every table operation consults, the
// passwords that open encrypted tables, and the database directories it has
// opened. The session owns its directories (and, through them, their
// tables); directories are shared by reference count within the session.
// Sessions are not locked: one thread uses a session at a time.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/support/core/engine_heap.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

class TDataDirectory;

class TDataSession : public TEngineObject {
public:
    TDataSession();
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;
    ~TDataSession();

    const std::string& StartDir() const { return startDir_; }
    // The private directory, or the start directory when none was set.
    std::string GetPrivateDir() const;
    // A private directory was set, rather than the start directory taken.
    bool HasOwnPrivateDir() const { return !privateDir_.empty(); }
    // An empty argument is ignored: the private directory cannot be cleared.
    void SetPrivateDir(const std::string& dir);

    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();
    bool HasPassword(const std::string& password) const;
    std::int32_t PasswordCount() const { return static_cast<std::int32_t>(passwords_.size()); }

    // The directory of that path (shared when already open); never fails.
    TDataDirectory* OpenDirectory(const std::string& name, const std::string& path);
    // 0, or -11013 for a directory that is unknown or not referenced.
    std::int32_t CloseDirectory(TDataDirectory* directory);
    std::int32_t DirectoryCount() const { return directories_.Count(); }
    TDataDirectory* Directory(std::int32_t index) const { return directories_.Get(index); }

    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    std::uint8_t LockRetryCount = 15;
    std::uint16_t LockWaitTime = 100;  // milliseconds
    std::int16_t LanguageID = 0;
    std::int16_t SortID = 0;

private:
    std::string startDir_;
    std::string privateDir_;
    std::vector<std::string> passwords_;
    TOwningList<TDataDirectory> directories_;
    // The universal names of absolute paths already looked up: statements
    // open the same directories again and again, and each lookup asks the
    // system about every part of the path.
    std::string UniversalNameOf(const std::string& path);
    std::vector<std::pair<std::string, std::string>> universalNames_;
};

// The language id of the user's locale, the default of new sessions.
std::int16_t UserDefaultLanguageID();

}  // namespace vantrel
