#include "app/quick_lists.h"

#include <QComboBox>

#include <array>

namespace panelvault {
namespace {

TQuickList FromComic(const char* key, const char* editorItem, const char* splash, const char* column) {
    return {key, editorItem, splash, {{QStringLiteral("select distinct %1").arg(column), "from Comic"}}};
}

}  // namespace

std::span<const TQuickList> QuickLists() {
    static const std::array<TQuickList, 12> kLists = {{
        {"Series", "", "Preparing series quicklist...", {{"select distinct Books", "from Books"}}},
        {"Publishers", "Publishers", "Preparing publisher filter...", {{"select distinct Publisher", "from Books"}}},
        FromComic("Writers", "Writers", "Preparing writer quicklist...", "WrittenBy"),
        FromComic("Pencils", "Pencilers", "Preparing penciller quicklist...", "PencilsBy"),
        FromComic("Inkers", "Inkers", "Preparing inker quicklist...", "InksBy"),
        FromComic("Arcs", "Arcs", "Preparing story arc quicklist...", "Crossover"),
        FromComic("CoverArt", "Cover Artists", "Preparing cover artist quicklist...", "CoverArtists"),
        FromComic("Colorists", "Colorists", "Preparing colorist quicklist...", "ColorsBy"),
        FromComic("Letterers", "Letterers", "Preparing letterer quicklist...", "LettersBy"),
        FromComic("AsstEditor", "Assistant Editor", "Preparing assistant editor quicklist...", "AsstEditor"),
        FromComic("Editors", "Editors", "Preparing editor quicklist...", "EditsBy"),
        {"Reviewers",
         "Reviewers",
         "Preparing reviewer quicklist...",
         {{"select distinct Reviewer1", "from Comic"}, {"select distinct Reviewer2", "from Comic"}}},
    }};
    return kLists;
}

const TQuickList* FindQuickList(const QString& key) {
    for (const TQuickList& list : QuickLists()) {
        if (list.Key.compare(key, Qt::CaseInsensitive) == 0) return &list;
    }
    return nullptr;
}

const QStringList& EditorItems() {
    static const QStringList kItems = {"Arcs",    "Assistant Editor", "Colorists",  "Cover Artists",
                                       "Editors", "Inkers",           "Letterers",  "Pencilers",
                                       "Publishers", "Reviewers",     "Writers"};
    return kItems;
}

const QStringList& EditorKeys() {
    static const QStringList kKeys = {"Arcs",    "AsstEditor", "Colorists", "CoverArt",   "Editors", "Inkers",
                                      "Letterers", "Pencils",  "Publishers", "Reviewers", "Writers"};
    return kKeys;
}

QString QuickListSection(const QString& key) { return QStringLiteral("Quicklists\\") + key; }

QStringList ReadQuickList(const settings::TRegIniFile& ini, const QString& key) {
    return ini.ReadSection(QuickListSection(key));
}

void AddQuickListEntry(settings::TRegIniFile& ini, const QString& key, const QString& text) {
    const QString section = QuickListSection(key);
    if (ini.Store().ValueExists(ini.SectionKey(section), text)) return;
    ini.WriteString(section, text, QString());
}

void RemoveQuickListEntry(settings::TRegIniFile& ini, const QString& key, const QString& text) {
    ini.DeleteKey(QuickListSection(key), text);
}

void ReplaceQuickList(settings::TRegIniFile& ini, const QString& key, const QStringList& entries) {
    const QString section = QuickListSection(key);
    settings::TSettingsBatch batch(ini.Store());
    // An emptied list leaves no section, so the next start seeds it afresh.
    ini.EraseSection(section);
    for (const QString& entry : entries) ini.WriteString(section, entry, QString());
    batch.Commit();
}

bool SeedQuickList(settings::TRegIniFile& ini, const TQuickList& list, const TFirstColumnQuery& query) {
    const QString section = QuickListSection(list.Key);
    if (ini.SectionExists(section)) return false;
    QStringList entries;
    for (const QStringList& lines : list.SeedQueries) entries += query(lines);
    // No rows write nothing: the list stays missing until there is data.
    settings::TSettingsBatch batch(ini.Store());
    for (const QString& entry : entries) ini.WriteString(section, entry, QString());
    batch.Commit();
    return true;
}

void FillQuickListCombo(QComboBox& combo, const settings::TRegIniFile& ini, const QString& key) {
    FillQuickListCombo(combo, ReadQuickList(ini, key));
}

void FillQuickListCombo(QComboBox& combo, const QStringList& entries) {
    // Filling is not a user's choice: no change handler may see it.
    const bool blocked = combo.blockSignals(true);
    const QString text = combo.currentText();
    combo.clear();
    combo.addItems(entries);
    if (combo.isEditable()) combo.setEditText(text);
    combo.blockSignals(blocked);
}

}  // namespace panelvault
