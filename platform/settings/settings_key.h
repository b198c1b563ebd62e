#pragma once
// TSettingsKey: one key of the settings tree, with its values (name, text)
// and its subkeys, each kept in the order of their first creation. Names
// compare without regard to case and keep the spelling they were created
// with; any character may appear in a value name, and the empty name is the
// key's unnamed value. A key owns its subkeys.
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace settings {

class TSettingsKey {
public:
    struct Value {
        QString Name;
        QString Text;
    };

    explicit TSettingsKey(QString name) : name_(std::move(name)) {}
    TSettingsKey(const TSettingsKey&) = delete;
    TSettingsKey& operator=(const TSettingsKey&) = delete;

    const QString& Name() const { return name_; }

    const std::vector<Value>& Values() const { return values_; }
    QStringList ValueNames() const;
    // Null when the key has no value of that name.
    const QString* FindValue(const QString& name) const;
    // True when something changed: a new value, or new text for one present.
    bool SetValue(const QString& name, const QString& text);
    bool RemoveValue(const QString& name);

    const std::vector<std::unique_ptr<TSettingsKey>>& Keys() const { return keys_; }
    QStringList KeyNames() const;
    TSettingsKey* FindKey(const QString& name) const;
    // The subkey of that name, created when missing.
    TSettingsKey& AddKey(const QString& name);
    // Removes the subkey from this key and hands it over; null when missing.
    std::unique_ptr<TSettingsKey> TakeKey(const QString& name);
    // Adds a subkey under the name given; the caller made sure none exists.
    void AdoptKey(QString name, std::unique_ptr<TSettingsKey> key);
    bool Empty() const { return values_.empty() && keys_.empty(); }

private:
    static QString Folded(const QString& name) { return name.toCaseFolded(); }
    void RebuildIndex();

    QString name_;
    std::vector<Value> values_;
    QHash<QString, std::size_t> valueIndex_;  // folded name -> position in values_
    std::vector<std::unique_ptr<TSettingsKey>> keys_;
};

}  // namespace settings
