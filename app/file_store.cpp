#include "app/file_store.h"

#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>

#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"

// The resources live in the program's static library: registered at first use.
static void InitFileStore() { Q_INIT_RESOURCE(panelvault_files); }

namespace panelvault {
namespace {

constexpr const char* kStoreRoot = ":/files";

// The stored spelling of `name`, or empty.
QString StoredName(const std::string& name) {
    static const bool initialised = (InitFileStore(), true);
    (void)initialised;
    const QString wanted = QString::fromStdString(name);
    for (const QString& stored : QDir(kStoreRoot).entryList(QDir::Files))
        if (stored.compare(wanted, Qt::CaseInsensitive) == 0) return stored;
    return {};
}

// A removed temporary on every way out but the rename.
struct TTemporary {
    std::string Path;
    ~TTemporary() {
        if (!Path.empty()) os::DeleteFile(Path);
    }
};

}  // namespace

std::vector<std::string> StoredFiles() {
    StoredName({});
    std::vector<std::string> names;
    for (const QString& stored : QDir(kStoreRoot).entryList(QDir::Files)) names.push_back(stored.toStdString());
    return names;
}

bool HasStoredFile(const std::string& name) { return !StoredName(name).isEmpty(); }

int ExtractStoredFile(const std::string& name, const std::string& path, std::uint32_t permissions) {
    const QString stored = StoredName(name);
    if (stored.isEmpty()) return ENOENT;
    QFile resource(QString(kStoreRoot) + "/" + stored);
    if (!resource.open(QIODevice::ReadOnly)) return EIO;
    const QByteArray contents = resource.readAll();
    return ReplaceFileContents(path, std::string_view(contents.constData(), static_cast<std::size_t>(contents.size())),
                               permissions);
}

int ReplaceFileContents(const std::string& path, std::string_view contents, std::uint32_t permissions) {
    const std::filesystem::path target(path);
    const std::string prefix =
        (target.parent_path() / ("." + target.filename().string() + "-" + std::to_string(::getpid()) + "-")).string();
    os::OpenOptions options;
    options.NoFollow = true;
    options.MustBeNew = true;
    options.Private = true;
    os::File file;
    TTemporary temporary;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        temporary.Path = prefix + std::to_string(attempt);
        error = file.Create(temporary.Path, options);
    }
    if (error != 0) {
        temporary.Path.clear();
        return error;
    }
    std::int64_t done = 0;
    const auto size = static_cast<std::int64_t>(contents.size());
    if (const int writeError = file.WriteAt(0, contents.data(), size, done)) return writeError;
    if (done != size) return EIO;
    if (const int syncError = file.Sync()) return syncError;
    file.Close();
    if (const int modeError = os::SetPermissions(temporary.Path, permissions)) return modeError;
    if (const int renameError = os::ReplaceFile(temporary.Path, path)) return renameError;
    temporary.Path.clear();
    return 0;
}

}  // namespace panelvault
