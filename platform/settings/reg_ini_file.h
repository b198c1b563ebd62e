#pragma once
// TRegIniFile: the sections-and-idents view of one key of the settings
// store that the programs use: a section is a subkey path under the root
// key given, an ident a value name in it. Reads give the caller's default
// for a missing value (and, for integers and booleans, for one that is not
// a decimal integer); writes create the section.
#include <QString>
#include <QStringList>

#include "platform/settings/settings_store.h"

namespace settings {

class TRegIniFile {
public:
    // The store is not owned and must outlive this view.
    TRegIniFile(TSettingsStore& store, QString rootKey) : store_(store), root_(std::move(rootKey)) {}

    TSettingsStore& Store() const { return store_; }
    const QString& RootKey() const { return root_; }
    QString SectionKey(const QString& section) const { return root_ + '\\' + section; }

    bool SectionExists(const QString& section) const { return store_.KeyExists(SectionKey(section)); }
    // The value names of the section, in the store's order.
    QStringList ReadSection(const QString& section) const { return store_.ValueNames(SectionKey(section)); }
    // Deletes the section with everything in it.
    void EraseSection(const QString& section) { store_.DeleteKey(SectionKey(section)); }
    void DeleteKey(const QString& section, const QString& ident) { store_.DeleteValue(SectionKey(section), ident); }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const {
        return store_.ReadString(SectionKey(section), ident, defaultValue);
    }
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const {
        return store_.ReadInteger(SectionKey(section), ident, defaultValue);
    }
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const {
        return store_.ReadBool(SectionKey(section), ident, defaultValue);
    }
    void WriteString(const QString& section, const QString& ident, const QString& text) {
        store_.WriteString(SectionKey(section), ident, text);
    }
    void WriteInteger(const QString& section, const QString& ident, int value) {
        store_.WriteInteger(SectionKey(section), ident, value);
    }
    void WriteBool(const QString& section, const QString& ident, bool value) {
        store_.WriteBool(SectionKey(section), ident, value);
    }

private:
    TSettingsStore& store_;
    QString root_;
};

}  // namespace settings
