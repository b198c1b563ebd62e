#include "platform/settings/settings_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "platform/settings/settings_key.h"
#include "platform/settings/settings_store.h"

namespace settings {
namespace {

constexpr int kFormat = 1;
// Nesting deeper than this is not something the programs write; a file
// that claims it is refused rather than recursed into.
constexpr int kMaxDepth = 64;

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw ESettingsError("Settings file " + path + ": " + what);
}

[[noreturn]] void FailErrno(const std::string& path, const std::string& what, int error) {
    Fail(path, what + " (" + std::strerror(error) + ")");
}

QJsonObject KeyToJson(const TSettingsKey& key, bool withName) {
    QJsonArray values;
    for (const TSettingsKey::Value& value : key.Values()) values.append(QJsonArray{value.Name, value.Text});
    QJsonArray keys;
    for (const auto& child : key.Keys()) keys.append(KeyToJson(*child, true));
    QJsonObject object;
    if (withName) object.insert("name", key.Name());
    object.insert("values", values);
    object.insert("keys", keys);
    return object;
}

// Fills `key` from its JSON form; false when the form is wrong. Names that
// repeat (in any case) merge into the first, as writes of them would.
bool KeyFromJson(const QJsonObject& object, TSettingsKey& key, int depth) {
    if (depth > kMaxDepth) return false;
    const QJsonValue values = object.value("values");
    const QJsonValue keys = object.value("keys");
    if (!values.isArray() || !keys.isArray()) return false;
    for (const QJsonValue& entry : values.toArray()) {
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) return false;
        key.SetValue(pair[0].toString(), pair[1].toString());
    }
    for (const QJsonValue& entry : keys.toArray()) {
        const QJsonObject child = entry.toObject();
        const QJsonValue name = child.value("name");
        if (!entry.isObject() || !name.isString() || name.toString().isEmpty() || name.toString().contains('\\'))
            return false;
        if (!KeyFromJson(child, key.AddKey(name.toString()), depth + 1)) return false;
    }
    return true;
}

// Far beyond what the programs write; a larger file is not read into memory.
constexpr std::int64_t kMaxFileBytes = std::int64_t{16} << 20;

// Only a regular file is read (a FIFO would block, a device never end),
// and only up to the bound, however large it claims or grows to be.
std::string ReadWhole(const std::string& path, bool& exists) {
    exists = false;
    os::File file;
    if (const int error = file.Open(path, {.Mode = os::Access::Read, .RegularOnly = true})) {
        if (error == ENOENT) return {};
        if (error == os::kNotRegularFile) Fail(path, "is not a regular file");
        FailErrno(path, "cannot be opened", error);
    }
    std::int64_t size = 0;
    if (const int error = file.GetSize(size)) FailErrno(path, "cannot be read", error);
    if (size > kMaxFileBytes) Fail(path, "is too large to be a settings file");
    std::string content(static_cast<std::size_t>(size), '\0');
    std::int64_t done = 0;
    if (const int error = file.ReadAt(0, content.data(), size, done)) FailErrno(path, "cannot be read", error);
    content.resize(static_cast<std::size_t>(done));
    exists = true;
    return content;
}

}  // namespace

std::unique_ptr<TSettingsKey> ReadSettingsFile(const std::string& path) {
    auto root = std::make_unique<TSettingsKey>(QString());
    bool exists = false;
    const std::string content = ReadWhole(path, exists);
    if (!exists) return root;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(content.data(), static_cast<qsizetype>(content.size())), &error);
    if (document.isNull()) Fail(path, "is not valid JSON (" + error.errorString().toStdString() + ")");
    const QJsonObject top = document.object();
    if (top.value("format").toInt(-1) != kFormat) Fail(path, "is not a settings file of a known format");
    if (!top.value("root").isObject() || !KeyFromJson(top.value("root").toObject(), *root, 0))
        Fail(path, "is damaged");
    return root;
}

void WriteSettingsFile(const std::string& path, const TSettingsKey& root) {
    QJsonObject top;
    top.insert("format", kFormat);
    top.insert("root", KeyToJson(root, false));
    const QByteArray content = QJsonDocument(top).toJson(QJsonDocument::Indented);

    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = os::CreateDirectories(path.substr(0, slash)))
            FailErrno(path, "its directory cannot be created", error);
    }
    // A fixed name: a file left by a crashed save is simply emptied and
    // reused. The create holds it unshared, so two savers cannot interleave.
    const std::string temporary = path + ".new";
    os::File file;
    if (const int error = file.Create(temporary, {.NoFollow = true, .Private = true}))
        FailErrno(temporary, "cannot be created", error);
    std::int64_t done = 0;
    int error = file.WriteAt(0, content.constData(), content.size(), done);
    if (error == 0) error = file.Sync();
    file.Close();
    if (error == 0) error = os::ReplaceFile(temporary, path);
    if (error != 0) {
        os::DeleteFile(temporary);
        FailErrno(path, "cannot be written", error);
    }
}

}  // namespace settings
