// The quick-pick lists in the store: their table, adding names once,
// seeding a missing list from the collection in one save, and filling a
// combo box.
#include "app/quick_lists.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>

#include <cerrno>
#include <stdexcept>

#include "app/options.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"

namespace panelvault {
namespace {

// Twelve lists exist, but "Series" has no editor item, so the editor offers 11. EditorItems and
// EditorKeys run in parallel: index i of each refers to the same list. Lookup ignores case, so
// "pencils" finds the Pencils list. Reviewers has two seed queries, and Publishers reads from
// Books.
TEST(QuickLists, TheTwelveListsAndTheElevenTheEditorOffers) {
    ASSERT_EQ(QuickLists().size(), 12u);
    EXPECT_EQ(QuickLists().front().Key, "Series");
    EXPECT_TRUE(QuickLists().front().EditorItem.isEmpty());
    ASSERT_EQ(EditorItems().size(), 11);
    ASSERT_EQ(EditorKeys().size(), 11);
    for (qsizetype i = 0; i < EditorItems().size(); ++i) {
        const TQuickList* list = FindQuickList(EditorKeys()[i]);
        ASSERT_NE(list, nullptr) << EditorKeys()[i].toStdString();
        EXPECT_EQ(list->EditorItem, EditorItems()[i]);
    }
    EXPECT_EQ(FindQuickList("pencils")->SeedQueries, (std::vector<QStringList>{{"select distinct PencilsBy", "from Comic"}}));
    EXPECT_EQ(FindQuickList("Reviewers")->SeedQueries.size(), 2u);
    EXPECT_EQ(FindQuickList("Publishers")->SeedQueries.front(), QStringList({"select distinct Publisher", "from Books"}));
}

// Adding ignores case and keeps the first spelling, so "ALAN MOORE" and "alan moore" are dropped.
// An empty name is a real entry, and a "/" in a name is stored as given. Removing also ignores
// case.
TEST(QuickLists, AnEntryIsKeptOnceWhateverItsCase) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    for (const char* name : {"Alan Moore", "ALAN MOORE", "", "AC/DC", "alan moore"}) AddQuickListEntry(ini, "Writers", name);
    EXPECT_EQ(ReadQuickList(ini, "Writers"), QStringList({"Alan Moore", "", "AC/DC"}));
    EXPECT_EQ(store.ReadValue("Software\\Quellspark\\Panelvault\\Quicklists\\Writers", ""), "");
    RemoveQuickListEntry(ini, "Writers", "alan MOORE");
    EXPECT_EQ(ReadQuickList(ini, "Writers"), QStringList({"", "AC/DC"}));
}

// The store is backed by a file in a temporary directory. Each query returns 300 names built from
// the third word of its first line (for example "Reviewer1 0"), plus "" and "Shared". Two queries
// give 300 + 300 + 2 = 602 entries, with the order of the first query kept at the front.
TEST(QuickLists, SeedingFillsOnlyAMissingListFromEveryQueryInOneSave) {
    testing_support::TempDir dir;
    settings::TSettingsStore store(dir.Path("settings.json"));
    settings::TRegIniFile ini(store, kSettingsRoot);
    std::vector<QStringList> asked;
    const TFirstColumnQuery query = [&](const QStringList& lines) {
        asked.push_back(lines);
        QStringList names;
        for (int i = 0; i < 300; ++i) names.append(QStringLiteral("%1 %2").arg(lines[0].section(' ', 2)).arg(i));
        names.append("");  // issues without the name
        names.append("Shared");
        return names;
    };
    // The counter is static so the capture-less hook can reach it, and it is reset because a
    // static keeps its value between runs. The hook returns 0 so no operation fails; it only
    // counts file replacements.
    static int replaces = 0;
    replaces = 0;
    os::SetFaultHook([](const char* operation, const std::string&) {
        if (std::string(operation) == "replace") ++replaces;
        return 0;
    });
    EXPECT_TRUE(SeedQuickList(ini, *FindQuickList("Reviewers"), query));
    os::SetFaultHook(nullptr);
    EXPECT_EQ(replaces, 1);  // one file write for the whole list
    EXPECT_EQ(asked, (std::vector<QStringList>{{"select distinct Reviewer1", "from Comic"},
                                               {"select distinct Reviewer2", "from Comic"}}));
    const QStringList reviewers = ReadQuickList(ini, "Reviewers");
    EXPECT_EQ(reviewers.size(), 602);  // both queries; "" and "Shared" once
    EXPECT_EQ(reviewers.front(), "Reviewer1 0");
    EXPECT_TRUE(reviewers.contains("Reviewer2 299"));

    // A list that exists, even empty, is not seeded again.
    asked.clear();
    // A section that exists but is empty counts as present. Seeding then returns false without
    // calling the query.
    store.CreateKey(ini.SectionKey(QuickListSection("Writers")));
    EXPECT_FALSE(SeedQuickList(ini, *FindQuickList("Writers"), query));
    EXPECT_FALSE(SeedQuickList(ini, *FindQuickList("Reviewers"), query));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(ReadQuickList(ini, "Writers").isEmpty());
}

// The second query throws. The error passes out of SeedQuickList and nothing is written, so the
// list stays missing and seeding is tried again later.
TEST(QuickLists, AFailingQueryLeavesTheListMissingForTheNextStart) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    int calls = 0;
    const TFirstColumnQuery query = [&](const QStringList&) -> QStringList {
        if (++calls == 2) throw std::runtime_error("query failed");
        return {"Stan Lee"};
    };
    EXPECT_THROW(SeedQuickList(ini, *FindQuickList("Reviewers"), query), std::runtime_error);
    EXPECT_FALSE(ini.SectionExists(QuickListSection("Reviewers")));
    // No rows at all leave it missing too: there was nothing to remember.
    EXPECT_TRUE(SeedQuickList(ini, *FindQuickList("Inkers"), [](const QStringList&) { return QStringList(); }));
    EXPECT_FALSE(ini.SectionExists(QuickListSection("Inkers")));
}

// Replacing keeps the given order and drops later case duplicates, so "C" after "c" goes. An empty
// list removes the section entirely.
TEST(QuickLists, ReplacingRewritesTheListInItsNewOrder) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    for (const char* name : {"B", "A", "C"}) AddQuickListEntry(ini, "Arcs", name);
    ReplaceQuickList(ini, "Arcs", {"c", "Z", "b", "C"});
    EXPECT_EQ(ReadQuickList(ini, "Arcs"), QStringList({"c", "Z", "b"}));
    ReplaceQuickList(ini, "Arcs", {});
    EXPECT_FALSE(ini.SectionExists(QuickListSection("Arcs")));
}

// Filling swaps in the stored entries, including the empty one. It keeps the typed edit text and
// emits no currentTextChanged. A list with no section leaves the combo with no items.
TEST(QuickLists, FillingAComboReplacesItsItemsQuietly) {
    settings::TSettingsStore store;
    settings::TRegIniFile ini(store, kSettingsRoot);
    for (const char* name : {"Kirby", "", "Ditko"}) AddQuickListEntry(ini, "Pencils", name);
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"Old", "Older"});
    combo.setEditText("Typed");
    QSignalSpy changes(&combo, &QComboBox::currentTextChanged);
    FillQuickListCombo(combo, ini, "Pencils");
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), "Kirby");
    EXPECT_EQ(combo.itemText(1), "");
    EXPECT_EQ(combo.itemText(2), "Ditko");
    EXPECT_EQ(combo.currentText(), "Typed");
    EXPECT_EQ(changes.count(), 0);
    FillQuickListCombo(combo, ini, "Inkers");  // a missing list: no items
    EXPECT_EQ(combo.count(), 0);
}

}  // namespace
}  // namespace panelvault
