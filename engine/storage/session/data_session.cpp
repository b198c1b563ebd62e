#include "engine/storage/session/data_session.h"

#include <unicode/uloc.h>
#include <unistd.h>

#include <climits>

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

std::string* PasswordAt(const TSystemList& list, std::int32_t i) { return static_cast<std::string*>(list.Get(i)); }
}  // namespace

std::int16_t UserDefaultLanguageID() {
    // Windows language ids are the low 16 bits of the locale id.
    return static_cast<std::int16_t>(uloc_getLCID(uloc_getDefault()) & 0xFFFF);
}

TDataSession::TDataSession() : startDir_(AddTrailingBackslash(CurrentDirectory())) {
    LanguageID = UserDefaultLanguageID();
}

TDataSession::~TDataSession() {
    for (std::int32_t i = 0; i < directories_.Count(); ++i) delete Directory(i);
    directories_.Clear();
    RemoveAllPasswords();
}

std::string TDataSession::GetPrivateDir() const { return privateDir_.empty() ? startDir_ : privateDir_; }

void TDataSession::SetPrivateDir(const std::string& dir) {
    if (TrimBlanks(dir).empty()) return;
    const std::string value = AddTrailingBackslash(dir);
    if (value != privateDir_) privateDir_ = value;
}

void TDataSession::AddPassword(const std::string& password) {
    if (password.empty() || HasPassword(password)) return;
    passwords_.Add(new std::string(password));
}

void TDataSession::RemovePassword(const std::string& password) {
    for (std::int32_t i = 0; i < passwords_.Count(); ++i) {
        std::string* p = PasswordAt(passwords_, i);
        if (*p == password) {
            passwords_.Delete(i);
            delete p;
            return;
        }
    }
}

void TDataSession::RemoveAllPasswords() {
    for (std::int32_t i = 0; i < passwords_.Count(); ++i) delete PasswordAt(passwords_, i);
    passwords_.Clear();
}

bool TDataSession::HasPassword(const std::string& password) const {
    for (std::int32_t i = 0; i < passwords_.Count(); ++i) {
        if (*PasswordAt(passwords_, i) == password) return true;
    }
    return false;
}

TDataDirectory* TDataSession::OpenDirectory(const std::string& name, const std::string& path) {
    std::string dirPath;
    std::string key;
    if (!SameTextIgnoreCase(TrimBlanks(name), kMemoryDatabaseName)) {
        dirPath = TrimBlanks(path).empty() ? startDir_ : AddTrailingBackslash(path);
        key = GetUniversalName(dirPath);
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
    auto* directory = new TDataDirectory(this);
    directories_.Add(directory);
    directory->SetIdentity(name, dirPath, key);
    directory->AddRef();
    return directory;
}

std::int32_t TDataSession::CloseDirectory(TDataDirectory* directory) {
    const std::int32_t index = directories_.IndexOf(directory);
    if (index < 0 || directory->RefCount() <= 0) return -err::AccessDenied;
    directory->Release();
    if (directory->RefCount() == 0) {
        directories_.Delete(index);
        delete directory;
    }
    return 0;
}

}  // namespace vantrel
