#pragma once
// TSettingsStore: the per-user store of keys, subkeys and string values that
// the programs keep their settings in (in place of the registry's user
// tree). Key paths name keys from the root, separated by backslashes
// ("Software\Quellspark\Panelvault\Options"); empty components are skipped,
// so a key name cannot hold a backslash, while a value name may hold any
// character. Integers and booleans are stored as decimal text.
//
// The whole tree is held in memory. A store backed by a file saves it after
// every change made outside a batch, and once at the end of a batch
// otherwise: a bulk writer (seeding thousands of names) wraps its writes in
// a TSettingsBatch so that the file is rewritten once, not per value. A save
// writes a new file beside the old one and renames it over it, so a crash
// leaves either the old file or the new one. A failed save raises
// ESettingsError and keeps the changes in memory; the next save writes them.
//
// Not thread-safe: the programs use it from their one GUI thread.
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include "platform/rtl/exception.h"

namespace settings {

class TSettingsKey;

class ESettingsError : public rtl::Exception {
public:
    using Exception::Exception;
};

class TSettingsStore {
public:
    // A store in memory only (tests); nothing is read or written on disk.
    TSettingsStore();
    // A store kept in the file at `path`, which is read now; a missing file
    // is an empty store. A file that cannot be read or is not a settings
    // file raises ESettingsError and is left untouched.
    explicit TSettingsStore(std::string path);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // The user's settings file: Quellspark/Panelvault/settings.json in the
    // user's configuration directory (XDG_CONFIG_HOME or ~/.config).
    static std::string DefaultPath();
    // Empty for a store in memory.
    const std::string& Path() const { return path_; }

    bool KeyExists(const QString& key) const;
    // Creates the key and its missing parents (a key may exist while empty).
    void CreateKey(const QString& key);
    // Names of the key's subkeys and of its values, in creation order; empty
    // for a missing key.
    QStringList KeyNames(const QString& key) const;
    QStringList ValueNames(const QString& key) const;
    bool ValueExists(const QString& key, const QString& name) const;

    // The value's text; nothing when the key or the value is missing.
    std::optional<QString> ReadValue(const QString& key, const QString& name) const;
    QString ReadString(const QString& key, const QString& name, const QString& defaultValue) const;
    // The default when the value is missing or its text is not a decimal
    // 32-bit integer.
    int ReadInteger(const QString& key, const QString& name, int defaultValue) const;
    // As ReadInteger; true for any integer but 0.
    bool ReadBool(const QString& key, const QString& name, bool defaultValue) const;

    // Writes create the key (and its parents) when missing.
    void WriteString(const QString& key, const QString& name, const QString& text);
    void WriteInteger(const QString& key, const QString& name, int value);
    void WriteBool(const QString& key, const QString& name, bool value);  // "1" or "0"

    // False when there was nothing to delete.
    bool DeleteValue(const QString& key, const QString& name);
    // Deletes the key with every subkey and value below it; the root cannot
    // be deleted.
    bool DeleteKey(const QString& key);
    // Moves the key with everything below it to `target`, creating the
    // target's parents. Nothing moves (false) when the source is missing,
    // the target exists already, or the target lies inside the source.
    bool MoveKey(const QString& source, const QString& target);

    // Batches nest; the outermost end saves the changes made inside.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    // Saves changes not yet saved (after a failed save); raises ESettingsError.
    void Flush();
    bool HasUnsavedChanges() const { return dirty_; }

private:
    TSettingsKey* Find(const QString& key) const;
    TSettingsKey& Create(const QString& key);
    void Changed();
    void SaveOutsideBatch();
    void Load();
    void Save();

    std::string path_;
    std::unique_ptr<TSettingsKey> root_;
    int updateCount_ = 0;
    bool dirty_ = false;
};

// Holds a batch of writes open for its lifetime. Commit ends it and saves,
// raising ESettingsError on failure; a batch left without Commit (an error
// unwinding) still saves what was written, quietly, so that a later save
// can retry when this one fails.
class TSettingsBatch {
public:
    explicit TSettingsBatch(TSettingsStore& store) : store_(store) { store_.BeginUpdate(); }
    ~TSettingsBatch();
    TSettingsBatch(const TSettingsBatch&) = delete;
    TSettingsBatch& operator=(const TSettingsBatch&) = delete;

    void Commit();

private:
    TSettingsStore& store_;
    bool ended_ = false;
};

// Splits a key path at its backslashes, skipping empty components.
QStringList SplitKeyPath(const QString& key);

}  // namespace settings
