/*
 * Checks the language table and its helpers. Language and locale ids are packed from parts and
 * unpacked again. The fixed list of rows is looked up by name, by id and by row index, and each
 * row's sort orders are named and mapped to sort ids. Row 0 is a standard entry whose id 0 is also
 * what an unknown name yields; every other row carries a nonzero id.
 */
#include "engine/support/text/language_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(LanguageIds, Composition) {
    // The sublanguage goes into the high byte and the primary language into the low one, so 0x07
    // with 0x01 gives 0x0407 and with 0x02 gives 0x0807.
    EXPECT_EQ(MakeLanguageID(0x07, 0x01), 0x0407);
    EXPECT_EQ(MakeLanguageID(0x07, 0x02), 0x0807);
    EXPECT_EQ(MakeLanguageID(0x1A, 0x03), 0x0C1A);
    EXPECT_EQ(MakeLanguageID(0x107, 0x101), 0x0407);  // each part keeps its low byte
    // A locale id puts the sort id above the 16-bit language id, so sort 1 of 0x0407 gives
    // 0x10407, and the two accessors split it back.
    EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407u);
    EXPECT_EQ(LocaleLanguageID(0x10407u), 0x0407);
    EXPECT_EQ(LocaleSortID(0x10407u), 1);
}

TEST(LanguageList, FixedRowsInOrder) {
    const auto list = LanguageList();
    // The list has a fixed length, so adding or removing a row shifts the indices checked below.
    ASSERT_EQ(list.size(), 99u);
    EXPECT_STREQ(list[0].Name, "ANSI Standard");
    EXPECT_EQ(list[0].LanguageID, 0);
    EXPECT_STREQ(list[1].Name, "Afrikaans");
    EXPECT_EQ(list[1].LanguageID, 0x0436);
    EXPECT_STREQ(list[28].Name, "English (USA)");
    EXPECT_EQ(list[28].LanguageID, 0x0409);
    const char* german[] = {"German (Standard)", "German (Swiss)", "German (Austrian)", "German (Luxembourg)",
                            "German (Liechtenstein)"};
    const TLanguageID germanIds[] = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(list[kFirstGermanRow + i].Name, german[i]);
        EXPECT_EQ(list[kFirstGermanRow + i].LanguageID, germanIds[i]);
    }
    EXPECT_STREQ(list[73].Name, "Spanish (Castilian)");
    EXPECT_EQ(list[73].LanguageID, 0x040A);
    // Names are compared exactly as the table stores them.
    EXPECT_STREQ(list[97].Name, "Ukranian");
    EXPECT_STREQ(list[98].Name, "Vietnamese");
    EXPECT_EQ(list[98].LanguageID, 0x042A);
    // Row 0 is the only row allowed id 0.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i].LanguageID, 0) << list[i].Name;
}

TEST(LanguageList, NamesAndIds) {
    // Name lookup ignores case. An unknown name and the standard entry both yield 0, so only
    // IsValidLanguageName tells them apart.
    EXPECT_EQ(LanguageNameToID("german (swiss)"), 0x0807);
    EXPECT_EQ(LanguageNameToID("GERMAN (SWISS)"), 0x0807);
    EXPECT_EQ(LanguageNameToID("Klingon"), 0);
    EXPECT_EQ(LanguageNameToID("ansi standard"), 0);
    EXPECT_TRUE(IsValidLanguageName("ansi standard"));
    EXPECT_TRUE(IsValidLanguageName("Thai"));
    // A trailing space is not trimmed, and the empty name matches no row.
    EXPECT_FALSE(IsValidLanguageName("Thai "));
    EXPECT_FALSE(IsValidLanguageName(""));
    // An id maps back to its row, and an id with no row gives -1; 0x0C07 sits two rows after
    // 0x0407, in the German order checked above.
    EXPECT_EQ(LanguageListIndex(0), 0);
    EXPECT_EQ(LanguageListIndex(0x0407), 48);
    EXPECT_EQ(LanguageListIndex(0x0C07), 50);
    EXPECT_EQ(LanguageListIndex(0x0411), -1);  // Japanese is not offered
}

TEST(LanguageList, SortNames) {
    // GetSortNames replaces the vector's contents, so the leftover entry must vanish.
    std::vector<std::string> names = {"left over"};
    GetSortNames(50, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Default Order", "German Phone Book Order"}));
    GetSortNames(28, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Default Order"}));
    GetSortNames(-1, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Default Order"}));
    // Rows 47 and 53 lie just outside the five German rows 48 to 52 and get only the default
    // order.
    GetSortNames(47, names);
    EXPECT_EQ(names.size(), 1u);
    GetSortNames(53, names);
    EXPECT_EQ(names.size(), 1u);

    // Sort names match without case, and only among the sorts of the given language. A name not
    // found there maps to 0, the same id as the default order.
    EXPECT_TRUE(IsValidSortName(0x0C07, "German Phone Book Order"));
    EXPECT_TRUE(IsValidSortName(0x0C07, "german phone book order"));
    EXPECT_FALSE(IsValidSortName(0x0409, "German Phone Book Order"));
    EXPECT_EQ(SortNameToID(0x0C07, "German Phone Book Order"), 1);
    EXPECT_EQ(SortNameToID(0x0409, "German Phone Book Order"), 0);
    // Default Order is valid for every row and always maps to sort 0; even 0x0411, which has no
    // row, accepts it.
    for (const auto& row : LanguageList()) {
        EXPECT_TRUE(IsValidSortName(row.LanguageID, "Default Order"));
        EXPECT_EQ(SortNameToID(row.LanguageID, "Default Order"), 0);
    }
    EXPECT_TRUE(IsValidSortName(0x0411, "default order"));
    EXPECT_FALSE(IsValidSortName(0x0407, "Dictionary"));
}

}  // namespace
}  // namespace vantrel
