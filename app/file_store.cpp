#include "app/file_store.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include "platform/os/replace_contents.h"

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
    return os::ReplaceContents(path, std::string_view(contents.constData(), static_cast<std::size_t>(contents.size())),
                               permissions);
}

}  // namespace panelvault
