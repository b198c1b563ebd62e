// The `Options` values as the windows read them, and the transition names
// that the stored index points into.
#include "app/options.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>

#include "app/transitions.h"

namespace panelvault {
namespace {

// An empty store makes every read fall back to its default. The default transition, 56, is checked
// by name as well, because the index only means "Random" while the sorted names list keeps that
// entry at position 56.
TEST(Options, AnEmptyStoreGivesEveryDefault) {
    settings::TSettingsStore store;
    const settings::TRegIniFile ini(store, kSettingsRoot);
    const TDisplayOptions display = ReadDisplayOptions(ini);
    EXPECT_EQ(display.Font.Name, "MS Sans Serif");
    EXPECT_EQ(display.Font.Size, 8);
    EXPECT_FALSE(display.Font.Bold || display.Font.Italic || display.Font.Underline || display.Font.Strikeout);
    EXPECT_TRUE(display.Thumbs);
    EXPECT_FALSE(display.Grid);
    EXPECT_EQ(display.Transition, 56);
    EXPECT_EQ(TransitionName(display.Transition), "Random");
    // The backup directory's one default is the program directory.
    EXPECT_EQ(ReadBackDir(ini, "/opt/pv/"), "/opt/pv/");
}

// The values are written under the same key path the program reads, so this checks the path as
// well as the parsing. "2" for Grid still reads as on. A Transition of 200 is returned as stored,
// even though it lies past the end of the 135 names.
TEST(Options, StoredValuesAreReadFromTheProgramsKey) {
    settings::TSettingsStore store;
    const QString key = "Software\\Quellspark\\Panelvault\\Options";
    store.WriteString(key, "FontName", "DejaVu Sans");
    store.WriteString(key, "FontSize", "abc");  // not a number: the default
    store.WriteString(key, "FontItalic", "1");
    store.WriteString(key, "Thumbs", "0");
    store.WriteString(key, "Grid", "2");
    store.WriteString(key, "Transition", "200");
    store.WriteString(key, "BackDir", "/backups/");
    const settings::TRegIniFile ini(store, kSettingsRoot);
    const TDisplayOptions display = ReadDisplayOptions(ini);
    EXPECT_EQ(display.Font.Name, "DejaVu Sans");
    EXPECT_EQ(display.Font.Size, 8);
    EXPECT_TRUE(display.Font.Italic);
    EXPECT_FALSE(display.Font.Bold);
    EXPECT_FALSE(display.Thumbs);
    EXPECT_TRUE(display.Grid);
    EXPECT_EQ(display.Transition, 200);
    EXPECT_FALSE(TransitionName(display.Transition));  // leaves a picture's effect alone
    EXPECT_EQ(ReadBackDir(ini, "/opt/pv/"), "/backups/");
}

// Stored transition indices point into this list, so its 135 names must keep their order. Adding
// or reordering a name would shift indices such as the default 56. The sort check compares through
// QString without case, as the list itself is ordered.
TEST(Transitions, TheListIsSortedAndKeepsItsFixedPositions) {
    const auto& names = TransitionNames();
    EXPECT_EQ(names.size(), 135u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        return QString::fromUtf8(a.data(), a.size()).compare(QString::fromUtf8(b.data(), b.size()),
                                                            Qt::CaseInsensitive) < 0;
    }));
    struct Position {
        int Index;
        std::optional<std::string_view> Name;
    };
    // These pairs pin both ends of the list, the default and the "None" entry. 70 and 71 check the
    // case-free order: in "Diagonal Squares" the space sorts before the "s" of "Diagonals", so
    // that entry comes first. -1, 135 and 200 lie outside 0..134 and give no name.
    const Position positions[] = {
        {0, "Blinds - Horizontal"},      {37, "None"},   {45, "Push - Up"},  {56, "Random"},
        {70, "Skip - Diagonal Squares"}, {71, "Skip - Diagonals"},           {134, "Zoom - Up"},
        {-1, std::nullopt},              {135, std::nullopt},                {200, std::nullopt},
    };
    // Streaming the index names the failing position when a pair does not match.
    for (const Position& p : positions) EXPECT_EQ(TransitionName(p.Index), p.Name) << p.Index;
}

}  // namespace
}  // namespace panelvault
