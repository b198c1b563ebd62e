#include "engine/storage/session/data_session.h"

#include <unicode/uloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "engine/storage/session/data_directory.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/file_list.h"
#include "engine/support/files/path_utils.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) return {};
    return buffer;
}
}  // namespace

std::int16_t UserDefaultLanguageID() {
    // Windows language ids are the low 16 bits of the locale id.
    return static_cast<std::int16_t>(uloc_getLCID(uloc_getDefault()) & 0xFFFF);
}

TDataSession::TDataSession() : startDir_(AddTrailingBackslash(CurrentDirectory())) {
    LanguageID = UserDefaultLanguageID();
}

TDataSession::~TDataSession() {
    // Tables read the session's passwords while they close.
    directories_.Clear();
}

std::string TDataSession::GetPrivateDir() const { return privateDir_.empty() ? startDir_ : privateDir_; }

void TDataSession::SetPrivateDir(const std::string& dir) {
    if (TrimBlanks(dir).empty()) return;
    const std::string value = AddTrailingBackslash(dir);
    if (value != privateDir_) privateDir_ = value;
}

void TDataSession::AddPassword(const std::string& password) {
    if (password.empty() || HasPassword(password)) return;
    passwords_.push_back(password);
}

void TDataSession::RemovePassword(const std::string& password) {
    const auto found = std::find(passwords_.begin(), passwords_.end(), password);
    if (found != passwords_.end()) passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords() { passwords_.clear(); }

bool TDataSession::HasPassword(const std::string& password) const {
    return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

TDataDirectory* TDataSession::OpenDirectory(const std::string& name, const std::string& path) {
    std::string dirPath;
    std::string key;
    if (!SameTextIgnoreCase(TrimBlanks(name), kMemoryDatabaseName)) {
        dirPath = TrimBlanks(path).empty() ? startDir_ : AddTrailingBackslash(path);
        key = UniversalNameOf(dirPath);
        if (key.empty()) key = dirPath;
    }
    const std::string trimmedKey = TrimBlanks(key);
    for (std::int32_t i = 0; i < directories_.Count(); ++i) {
        TDataDirectory* d = Directory(i);
        if (SameTextIgnoreCase(TrimBlanks(d->Key()), trimmedKey)) {
            d->AddRef();
            return d;
        }
    }
    auto created = std::make_unique<TDataDirectory>(this);
    TDataDirectory* directory = created.get();
    directories_.Add(std::move(created));
    directory->SetIdentity(name, dirPath, key);
    directory->AddRef();
    return directory;
}

std::string TDataSession::UniversalNameOf(const std::string& path) {
    // A relative path names another directory after a change of the
    // working directory.
    if (path.empty() || path[0] != '/') return GetUniversalName(path);
    for (const auto& [known, name] : universalNames_)
        if (known == path) return name;
    std::string name = GetUniversalName(path);
    // Only names that were found are kept; a few paths are all a program uses.
    constexpr std::size_t kKept = 16;
    if (!name.empty()) {
        if (universalNames_.size() >= kKept) universalNames_.erase(universalNames_.begin());
        universalNames_.emplace_back(path, name);
    }
    return name;
}

std::int32_t TDataSession::CloseDirectory(TDataDirectory* directory) {
    const std::int32_t index = directories_.IndexOf(directory);
    if (index < 0 || directory->RefCount() <= 0) return -err::AccessDenied;
    directory->Release();
    if (directory->RefCount() == 0) directories_.Delete(index);
    return 0;
}

}  // namespace vantrel
