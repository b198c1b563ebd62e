#include "shared/backup/archive_temporaries.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace panelvault {
namespace {

// Digits only, and not too many to be a number.
bool ReadNumber(const std::string& text, long& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// kill(pid, 0) reaches every live process of ours; another user's answers
// EPERM, and counts as alive.
bool ProcessGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

std::string SiblingPrefix(const std::string& target, const char* tag) {
    const std::string dir = std::filesystem::path(target).parent_path().string();
    return (dir.empty() ? std::string() : dir + "/") + "." + tag + "-" + std::to_string(::getpid()) + "-";
}

std::string ArchiveTemporaryPrefix(const std::string& volumeName) { return SiblingPrefix(volumeName, "pvbackup"); }

bool IsArchiveTemporaryName(const std::string& name, long& writer) {
    const std::string prefix = kArchiveInProgressPrefix;
    if (name.rfind(prefix, 0) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    long number = 0;
    return dash != std::string::npos && ReadNumber(rest.substr(0, dash), writer) &&
           ReadNumber(rest.substr(dash + 1), number);
}

void RemoveArchiveTemporaries(const os::Folder& folder, TArchiveWriters writers) {
    std::vector<std::string> names;
    if (folder.List(names) != 0) return;
    for (const std::string& name : names) {
        long writer = 0;
        struct stat st;
        if (!IsArchiveTemporaryName(name, writer) || folder.Stat(name, st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (writers == TArchiveWriters::Gone && (st.st_uid != ::geteuid() || !ProcessGone(writer))) continue;
        folder.RemoveFile(name);
    }
}

}  // namespace panelvault
