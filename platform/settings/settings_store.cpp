#include "platform/settings/settings_store.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/rtl/number_text.h"
#include "platform/settings/settings_file.h"
#include "platform/settings/settings_key.h"

namespace settings {

QStringList SplitKeyPath(const QString& key) { return key.split('\\', Qt::SkipEmptyParts); }

TSettingsStore::TSettingsStore() : root_(std::make_unique<TSettingsKey>(QString())) {}

TSettingsStore::TSettingsStore(std::string path) : path_(std::move(path)) { root_ = ReadSettingsFile(path_); }

TSettingsStore::~TSettingsStore() = default;

std::string TSettingsStore::DefaultPath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath("Quellspark/Panelvault/settings.json").toStdString();
}

TSettingsKey* TSettingsStore::Find(const QString& key) const {
    TSettingsKey* current = root_.get();
    for (const QString& name : SplitKeyPath(key)) {
        current = current->FindKey(name);
        if (current == nullptr) return nullptr;
    }
    return current;
}

TSettingsKey& TSettingsStore::Create(const QString& key) {
    TSettingsKey* current = root_.get();
    bool created = false;
    for (const QString& name : SplitKeyPath(key)) {
        TSettingsKey* next = current->FindKey(name);
        if (next == nullptr) {
            next = &current->AddKey(name);
            created = true;
        }
        current = next;
    }
    if (created) dirty_ = true;
    return *current;
}

void TSettingsStore::Changed() {
    dirty_ = true;
    SaveOutsideBatch();
}

void TSettingsStore::SaveOutsideBatch() {
    if (updateCount_ == 0) Save();
}

void TSettingsStore::Save() {
    if (!dirty_) return;
    if (!path_.empty()) WriteSettingsFile(path_, *root_);
    dirty_ = false;
}

void TSettingsStore::EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
    if (updateCount_ == 0) Save();
}

void TSettingsStore::Flush() { Save(); }

bool TSettingsStore::KeyExists(const QString& key) const { return Find(key) != nullptr; }

void TSettingsStore::CreateKey(const QString& key) {
    Create(key);
    SaveOutsideBatch();
}

QStringList TSettingsStore::KeyNames(const QString& key) const {
    const TSettingsKey* found = Find(key);
    return found ? found->KeyNames() : QStringList();
}

QStringList TSettingsStore::ValueNames(const QString& key) const {
    const TSettingsKey* found = Find(key);
    return found ? found->ValueNames() : QStringList();
}

bool TSettingsStore::ValueExists(const QString& key, const QString& name) const {
    return ReadValue(key, name).has_value();
}

std::optional<QString> TSettingsStore::ReadValue(const QString& key, const QString& name) const {
    const TSettingsKey* found = Find(key);
    if (found == nullptr) return std::nullopt;
    const QString* text = found->FindValue(name);
    if (text == nullptr) return std::nullopt;
    return *text;
}

QString TSettingsStore::ReadString(const QString& key, const QString& name, const QString& defaultValue) const {
    return ReadValue(key, name).value_or(defaultValue);
}

int TSettingsStore::ReadInteger(const QString& key, const QString& name, int defaultValue) const {
    const std::optional<QString> text = ReadValue(key, name);
    std::int32_t value = 0;
    if (!text || !rtl::TryStrToInt(text->toStdString(), value)) return defaultValue;
    return value;
}

bool TSettingsStore::ReadBool(const QString& key, const QString& name, bool defaultValue) const {
    return ReadInteger(key, name, defaultValue ? 1 : 0) != 0;
}

void TSettingsStore::WriteString(const QString& key, const QString& name, const QString& text) {
    // Create marks new keys as a change; rewriting a value's text unchanged is none.
    if (Create(key).SetValue(name, text)) dirty_ = true;
    SaveOutsideBatch();
}

void TSettingsStore::WriteInteger(const QString& key, const QString& name, int value) {
    WriteString(key, name, QString::number(value));
}

void TSettingsStore::WriteBool(const QString& key, const QString& name, bool value) {
    WriteString(key, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TSettingsStore::DeleteValue(const QString& key, const QString& name) {
    TSettingsKey* found = Find(key);
    if (found == nullptr || !found->RemoveValue(name)) return false;
    Changed();
    return true;
}

bool TSettingsStore::DeleteKey(const QString& key) {
    QStringList path = SplitKeyPath(key);
    if (path.isEmpty()) return false;
    const QString name = path.takeLast();
    TSettingsKey* parent = Find(path.join('\\'));
    if (parent == nullptr || !parent->TakeKey(name)) return false;
    Changed();
    return true;
}

bool TSettingsStore::MoveKey(const QString& source, const QString& target) {
    QStringList from = SplitKeyPath(source);
    QStringList to = SplitKeyPath(target);
    if (from.isEmpty() || to.isEmpty() || Find(source) == nullptr || Find(target) != nullptr) return false;
    // The target may not lie inside the source: compare the leading components.
    if (to.size() >= from.size()) {
        bool inside = true;
        for (qsizetype i = 0; i < from.size() && inside; ++i) inside = from[i].compare(to[i], Qt::CaseInsensitive) == 0;
        if (inside) return false;
    }
    const QString name = from.takeLast();
    std::unique_ptr<TSettingsKey> moved = Find(from.join('\\'))->TakeKey(name);
    const QString newName = to.takeLast();
    Create(to.join('\\')).AdoptKey(newName, std::move(moved));
    Changed();
    return true;
}

TSettingsBatch::~TSettingsBatch() {
    if (ended_) return;
    try {
        store_.EndUpdate();
    } catch (const ESettingsError&) {
        // Kept in memory as unsaved; the next save writes it.
    }
}

void TSettingsBatch::Commit() {
    if (ended_) return;
    ended_ = true;
    store_.EndUpdate();
}

}  // namespace settings
