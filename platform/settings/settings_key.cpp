#include "platform/settings/settings_key.h"

namespace settings {

QStringList TSettingsKey::ValueNames() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(values_.size()));
    for (const Value& value : values_) names.append(value.Name);
    return names;
}

const QString* TSettingsKey::FindValue(const QString& name) const {
    const auto found = valueIndex_.constFind(Folded(name));
    return found == valueIndex_.cend() ? nullptr : &values_[*found].Text;
}

bool TSettingsKey::SetValue(const QString& name, const QString& text) {
    const QString folded = Folded(name);
    const auto found = valueIndex_.constFind(folded);
    if (found != valueIndex_.cend()) {
        QString& current = values_[*found].Text;
        if (current == text) return false;
        current = text;
        return true;
    }
    valueIndex_.insert(folded, values_.size());
    values_.push_back({name, text});
    return true;
}

bool TSettingsKey::RemoveValue(const QString& name) {
    const auto found = valueIndex_.constFind(Folded(name));
    if (found == valueIndex_.cend()) return false;
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*found));
    RebuildIndex();
    return true;
}

void TSettingsKey::RebuildIndex() {
    valueIndex_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i) valueIndex_.insert(Folded(values_[i].Name), i);
}

QStringList TSettingsKey::KeyNames() const {
    QStringList names;
    for (const auto& key : keys_) names.append(key->Name());
    return names;
}

TSettingsKey* TSettingsKey::FindKey(const QString& name) const {
    for (const auto& key : keys_) {
        if (key->Name().compare(name, Qt::CaseInsensitive) == 0) return key.get();
    }
    return nullptr;
}

TSettingsKey& TSettingsKey::AddKey(const QString& name) {
    if (TSettingsKey* key = FindKey(name)) return *key;
    keys_.push_back(std::make_unique<TSettingsKey>(name));
    return *keys_.back();
}

std::unique_ptr<TSettingsKey> TSettingsKey::TakeKey(const QString& name) {
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        if ((*it)->Name().compare(name, Qt::CaseInsensitive) == 0) {
            std::unique_ptr<TSettingsKey> key = std::move(*it);
            keys_.erase(it);
            return key;
        }
    }
    return nullptr;
}

void TSettingsKey::AdoptKey(QString name, std::unique_ptr<TSettingsKey> key) {
    key->name_ = std::move(name);
    keys_.push_back(std::move(key));
}

}  // namespace settings
