#pragma once
// The quick-pick lists: the remembered names that the data-entry combo boxes
// offer. Each list is the section Quicklists\<key> of the program's
// settings, one value per entry, named by the entry's text with empty data;
// entries compare without regard to case, so a name is kept once. Start-up
// seeds a missing list from the collection's tables; the editor window
// rewrites a list; data-entry windows add the names the user types.
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

#include "platform/settings/reg_ini_file.h"

class QComboBox;

namespace panelvault {

struct TQuickList {
    QString Key;          // the section is Quicklists\<Key>
    QString EditorItem;   // its item in the editor; empty for a list it does not edit
    QString SplashLabel;  // shown while start-up seeds or reads it
    // The seeding queries, each a statement's lines; their first columns'
    // texts are the entries.
    std::vector<QStringList> SeedQueries;
};

// The twelve lists in the order start-up prepares them (Series first).
std::span<const TQuickList> QuickLists();
// The list of that key (ignoring case); null when there is none.
const TQuickList* FindQuickList(const QString& key);
// The editor's items, sorted, and the key each selects at the same index.
const QStringList& EditorItems();
const QStringList& EditorKeys();

QString QuickListSection(const QString& key);

QStringList ReadQuickList(const settings::TRegIniFile& ini, const QString& key);
// Adds an entry (empty text: the section's unnamed value); one present in
// any letter case stays as it is.
void AddQuickListEntry(settings::TRegIniFile& ini, const QString& key, const QString& text);
// Removes the entry (as when a title is renamed).
void RemoveQuickListEntry(settings::TRegIniFile& ini, const QString& key, const QString& text);
// Replaces the list by `entries`, in their order, with one save.
void ReplaceQuickList(settings::TRegIniFile& ini, const QString& key, const QStringList& entries);

// Runs one query of the collection (the statement's lines) and gives the
// texts of its first column, one per row, in row order.
using TFirstColumnQuery = std::function<QStringList(const QStringList& lines)>;
// Seeds a list that does not exist yet from its queries and returns true; a
// list that exists, even empty, is left alone. Every query runs before
// anything is written, and the entries are written with one save, so a
// failing query leaves the list missing and the next start seeds it again.
bool SeedQuickList(settings::TRegIniFile& ini, const TQuickList& list, const TFirstColumnQuery& query);

// Replaces the combo's items by the list's entries, in the store's order.
void FillQuickListCombo(QComboBox& combo, const settings::TRegIniFile& ini, const QString& key);
// The same with the entries read already.
void FillQuickListCombo(QComboBox& combo, const QStringList& entries);

}  // namespace panelvault
