/*
 * Tests the case mapping, comparison and sort maps of the engine's text support. Language 0 is
 * checked byte by byte against a fixed rule: plain unsigned byte order, and case pairs taken from
 * the expected tables below. Other languages go through locale collation, whose results are
 * checked against German dictionary and phone-book order. Other tests check that the character-map
 * cache of the engine library builds each map once, even under threads, and that the same calls
 * still work when the library is not initialised and no cache exists.
 */
#include "engine/support/text/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/support/core/engine_library.h"
#include "engine/support/text/icu_locale.h"

namespace vantrel {
namespace {

constexpr TLanguageID kGerman = 0x0407;
constexpr TLanguageID kEnglishUS = 0x0409;
constexpr TLanguageID kTurkish = 0x041F;

// Starts the engine library before each test and stops it after; the tests that expect Count() and
// BuiltMapCount() of 1 after using one language depend on the list starting empty for each test.
class Collation : public testing::Test {
protected:
    void SetUp() override { InitEngineLibrary(); }
    void TearDown() override { DoneEngineLibrary(); }
};

// The case table of language 0, written out from its rules: a-z, the accented
// letters E0-FE except the division sign F7, and the pairs
// š/Š (9A/8A), œ/Œ (9C/8C), ž/Ž (9E/8E), ÿ/Ÿ (FF/9F).
std::uint8_t ExpectedUpper(int c) {
    // Example: 'q' (0x71) gives 0x51 'Q' and é (E9) gives C9; F7 falls outside both rules and the
    // switch, so it maps to itself.
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<std::uint8_t>(c - 32);
    switch (c) {
        case 0x9A: return 0x8A;
        case 0x9C: return 0x8C;
        case 0x9E: return 0x8E;
        case 0xFF: return 0x9F;
        default: return static_cast<std::uint8_t>(c);
    }
}

// Mirrors ExpectedUpper: C0-DE without D7 move up by 32 and the four pairs map back, so every pair
// maps both ways.
std::uint8_t ExpectedLower(int c) {
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<std::uint8_t>(c + 32);
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return static_cast<std::uint8_t>(c);
    }
}

// Both targets start as 1, so a call that writes nothing cannot pass for a byte that maps to
// itself.
TEST(LanguageZero, CaseMappingOfEveryByteMatchesTheFixedTable) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(kAnsiUpperCase[c], ExpectedUpper(c));
        EXPECT_EQ(kAnsiLowerCase[c], ExpectedLower(c));
        // The source ends in a NUL, but the explicit count of 1 limits the call to the first byte.
        const char source[2] = {static_cast<char>(c), 0};
        char upper[2] = {1, 1};
        char lower[2] = {1, 1};
        LangUpperCase(0, 0, source, upper, 1);
        LangLowerCase(0, 0, source, lower, 1);
        EXPECT_EQ(static_cast<std::uint8_t>(upper[0]), ExpectedUpper(c));
        EXPECT_EQ(static_cast<std::uint8_t>(lower[0]), ExpectedLower(c));
    }
    // Letters without a partner in the code page stay: µ, ß, ª, º.
    EXPECT_EQ(kAnsiUpperCase[0xB5], 0xB5);
    EXPECT_EQ(kAnsiUpperCase[0xDF], 0xDF);
    EXPECT_EQ(kAnsiUpperCase[0xAA], 0xAA);
    // ß (DF) has no capital in the code page and stays, while š, œ, ž, ÿ and é move to their
    // pairs.
    EXPECT_EQ(LangUpperCase(0, 0, "Stra\xDF" "e \x9A\x9C\x9E\xFF \xE9"), "STRA\xDF" "E \x8A\x8C\x8E\x9F \xC9");
    EXPECT_EQ(LangLowerCase(0, 0, "\xC0\xC9\xD7\xDE\x9F"), "\xE0\xE9\xD7\xFE\xFF");
}

TEST(LanguageZero, NulTerminatedCaseMappingInPlace) {
    char text[] = "abc\xE4\xF6\xFC";
    // Source and target are the same buffer, so the call must work in place on the NUL-terminated
    // form.
    LangUpperCase(0, 0, text, text);
    EXPECT_STREQ(text, "ABC\xC4\xD6\xDC");
    LangLowerCase(0, 0, text, text);
    EXPECT_STREQ(text, "abc\xE4\xF6\xFC");
}

// Byte 0 is left out because it would end the one-character strings. Example: a = 0x61, b = 0x42
// gives bytewise 1, while the folded comparison sees 'A' against 'B' and gives -1.
TEST(LanguageZero, ComparisonsOfEveryPairOfBytesMatchTheTable) {
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            char s1[2] = {static_cast<char>(a), 0};
            char s2[2] = {static_cast<char>(b), 0};
            const int bytewise = a < b ? -1 : a > b ? 1 : 0;
            const int ua = ExpectedUpper(a), ub = ExpectedUpper(b);
            const int folded = ua < ub ? -1 : ua > ub ? 1 : 0;
            ASSERT_EQ(CompareLangStr(0, 0, s1, s2, 0, false), bytewise) << a << " " << b;
            // The string_view form has no length argument and takes the ignore-case flag directly.
            ASSERT_EQ(CompareLangStr(0, 0, std::string_view(s1, 1), std::string_view(s2, 1), true), folded);
            ASSERT_EQ(CompareChars(0, 0, s1[0], s2[0]), bytewise);
            ASSERT_EQ(CompareLangStr(0, 0, s1, s2, 0, true), folded) << a << " " << b;
        }
    }
}

TEST(LanguageZero, IgnoreCaseUpperCasesBothBuffersInPlace) {
    char s1[] = "abc";
    char s2[] = "ABD";
    EXPECT_EQ(CompareLangStr(0, 0, s1, s2, 0, true), -1);
    EXPECT_STREQ(s1, "ABC");
    EXPECT_STREQ(s2, "ABD");

    // The string form leaves its arguments alone.
    const std::string a = "abc";
    EXPECT_EQ(CompareLangStr(0, 0, a, std::string("ABC"), true), 0);
    EXPECT_EQ(a, "abc");
}

TEST(LanguageZero, ShorterStringsSortFirstAndLengthLimitsTheComparison) {
    char abc[] = "abc";
    char abcd[] = "abcd";
    EXPECT_EQ(CompareLangStr(0, 0, abc, abcd, 0, false), -1);
    EXPECT_EQ(CompareLangStr(0, 0, abcd, abc, 0, false), 1);
    // A limit of 3 covers only "abc" on both sides, so they are equal; a limit of 4 reaches 'd'
    // against the terminator.
    EXPECT_EQ(CompareLangStr(0, 0, abc, abcd, 3, false), 0);
    EXPECT_EQ(CompareLangStr(0, 0, abc, abcd, 4, false), -1);
    EXPECT_EQ(CompareLangStr(0, 0, std::string_view("abc"), std::string_view("abcd"), false), -1);
    EXPECT_EQ(CompareLangStr(0, 0, std::string_view(""), std::string_view(""), false), 0);
    // Bytes compare unsigned: "é" (E9) after "z".
    EXPECT_EQ(CompareLangStr(0, 0, std::string_view("\xE9"), std::string_view("z"), false), 1);
}

TEST(LanguageZero, StringsOfAnyLength) {
    // Memo values reach the comparison from expressions: no 255-byte limit.
    std::string a(100000, 'x');
    std::string b = a;
    b[99999] = 'Y';
    // Case counts: 'x' (0x78) is above 'Y' (0x59), so a sorts after b; ignoring case, 'X' is below
    // 'Y', so a sorts first.
    EXPECT_EQ(CompareLangStr(0, 0, a, b, false), 1);
    EXPECT_EQ(CompareLangStr(0, 0, a, b, true), -1);
    std::vector<char> c(a.begin(), a.end());
    std::vector<char> d(b.begin(), b.end());
    c.push_back(0);
    d.push_back(0);
    // The char* form with ignoreCase upper-cases its buffers in place, which the checks of c below
    // confirm.
    EXPECT_EQ(CompareLangStr(0, 0, c.data(), d.data(), 0, true), -1);
    EXPECT_EQ(c[5], 'X');
    EXPECT_EQ(c[99999], 'X');
    EXPECT_EQ(LangUpperCase(0, 0, a), std::string(100000, 'X'));
}

TEST_F(Collation, CharMapOfLanguageZeroIsTheIdentityAndIsBuiltOnce) {
    TLanguageCharMapsList* maps = LanguageCharMapsList();
    ASSERT_NE(maps, nullptr);
    std::array<std::uint8_t, 256> map{};
    GetCharMap(0, 0, map.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], i);
    // The second call must find the cached map: the counts stay at one entry and one build.
    GetCharMap(0, 0, map.data());
    EXPECT_EQ(maps->Count(), 1);
    EXPECT_EQ(maps->BuiltMapCount(), 1);
}

TEST_F(Collation, GermanMapIsAPermutationInGermanOrderBuiltOnce) {
    TLanguageCharMapsList* maps = LanguageCharMapsList();
    std::array<std::uint8_t, 256> map{};
    GetCharMap(kGerman, 0, map.data());
    std::array<std::uint8_t, 256> again{};
    GetCharMap(kGerman, 0, again.data());
    EXPECT_EQ(map, again);
    EXPECT_EQ(maps->BuiltMapCount(), 1);
    EXPECT_EQ(maps->Count(), 1);

    // Sorting the map back to 0..255 proves that every byte appears exactly once.
    std::array<std::uint8_t, 256> sorted = map;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);

    std::array<int, 256> position{};
    // position[b] is the index at which byte b appears in the map, so comparing positions compares
    // the ranks the map gives.
    for (int i = 0; i < 256; ++i) position[map[i]] = i;
    // Digits before letters; a < ä < b; o < ö < p; lower case before upper case.
    EXPECT_LT(position['9'], position['a']);
    EXPECT_LT(position['a'], position[0xE4]);
    EXPECT_LT(position[0xE4], position['b']);
    EXPECT_LT(position['o'], position[0xF6]);
    EXPECT_LT(position[0xF6], position['p']);
    EXPECT_LT(position['a'], position['A']);
    EXPECT_LT(position['A'], position['b']);

    // The same map without the cache.
    std::array<std::uint8_t, 256> uncached{};
    // BuildCharMap skips the cache, so equality shows the cached map is the one a direct build
    // gives.
    TLanguageCharMapsList::BuildCharMap(kGerman, 0, uncached.data());
    EXPECT_EQ(uncached, map);
}

std::vector<std::string> SortedBy(TLanguageID languageId, TSortID sortId, std::vector<std::string> words) {
    // A stable sort keeps words that compare equal in their input order, which the name checks
    // below rely on.
    std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        return CompareLangStr(languageId, sortId, a, b, false) < 0;
    });
    return words;
}

TEST_F(Collation, GermanOrdersWordsAsAGermanReaderExpects) {
    // Windows-1252 bytes: Ä C4, Ö D6, ä E4, ü FC.
    const std::vector<std::string> words = {"Zug", "\xFC" "ber", "Ofen", "B\xE4r", "Auto", "\xD6l",
                                            "Ufer", "Bank", "\xC4pfel", "Arm"};
    // Language 0: bytes, so capitals first and umlauts after z.
    EXPECT_EQ(SortedBy(0, 0, words), (std::vector<std::string>{"Arm", "Auto", "Bank", "B\xE4r", "Ofen", "Ufer", "Zug",
                                                                "\xC4pfel", "\xD6l", "\xFC" "ber"}));
    // Standard German: an umlaut sorts with its base letter.
    EXPECT_EQ(SortedBy(kGerman, 0, words),
              (std::vector<std::string>{"\xC4pfel", "Arm", "Auto", "Bank", "B\xE4r", "Ofen", "\xD6l", "\xFC" "ber",
                                        "Ufer", "Zug"}));
    // Phone-book order: ä as ae, ö as oe, ü as ue.
    EXPECT_EQ(SortedBy(kGerman, kGermanPhoneBookSortID, words),
              (std::vector<std::string>{"\xC4pfel", "Arm", "Auto", "B\xE4r", "Bank", "\xD6l", "Ofen", "\xFC" "ber",
                                        "Ufer", "Zug"}));
    // The German rows of other countries know the phone book too.
    EXPECT_EQ(SortedBy(0x0C07, kGermanPhoneBookSortID, words), SortedBy(kGerman, kGermanPhoneBookSortID, words));

    // Names: Müller sorts with Muller, or in the phone book with Mueller (equal
    // names keep their order in the stable sort).
    EXPECT_EQ(SortedBy(kGerman, 0, {"Muller", "M\xFCller", "Mukarov", "Mueller"}),
              (std::vector<std::string>{"Mueller", "Mukarov", "Muller", "M\xFCller"}));
    // Here Müller and Mueller compare equal, so Müller stays ahead of Mueller as it was in the
    // input; Muller sorts last because its 'l' follows the 'e' and 'k' of the others.
    EXPECT_EQ(SortedBy(kGerman, kGermanPhoneBookSortID, {"Muller", "M\xFCller", "Mukarov", "Mueller"}),
              (std::vector<std::string>{"M\xFCller", "Mueller", "Mukarov", "Muller"}));
}

TEST_F(Collation, GermanComparisonIgnoresAccentsAndOptionallyCase) {
    char mueller[] = "M\xFCller";
    char muller[] = "Muller";
    char upper[] = "MULLER";
    EXPECT_EQ(CompareLangStr(kGerman, 0, mueller, muller, 0, false), 0);  // accents do not count
    EXPECT_NE(CompareLangStr(kGerman, 0, mueller, upper, 0, false), 0);   // case does
    EXPECT_EQ(CompareLangStr(kGerman, 0, mueller, upper, 0, true), 0);
    EXPECT_STREQ(mueller, "M\xFCller");  // buffers untouched for a language
    // Phone book: ü is ue, so Müller matches MUELLER, not MULLER.
    EXPECT_EQ(CompareLangStr(kGerman, 1, std::string_view("M\xFCller"), std::string_view("MUELLER"), true), 0);
    EXPECT_NE(CompareLangStr(kGerman, 1, std::string_view("M\xFCller"), std::string_view("MULLER"), true), 0);
    // Length limits the characters compared.
    char a[] = "Haus";
    char b[] = "Hauptbahnhof";
    // With a limit of 3 only "Hau" is compared; without one, 's' against 'p' puts Haus after
    // Hauptbahnhof.
    EXPECT_EQ(CompareLangStr(kGerman, 0, a, b, 3, false), 0);
    EXPECT_EQ(CompareLangStr(kGerman, 0, a, b, 0, false), 1);

    // Accents do not count, so e equals é; case does, and lower case comes first.
    EXPECT_EQ(CompareChars(kGerman, 0, 'e', '\xE9'), 0);
    EXPECT_EQ(CompareChars(kGerman, 0, 'e', 'E'), -1);
    EXPECT_EQ(CompareCharsIgnoreAccents(MakeLocaleID(kGerman, 0), 'a', '\xE4'), 0);
    // The sorted comparison, unlike the accent-ignoring one, tells a from ä and puts ä between a
    // and b.
    EXPECT_EQ(CompareCharsSorted(MakeLocaleID(kGerman, 0), 'a', '\xE4'), -1);
    EXPECT_EQ(CompareCharsSorted(MakeLocaleID(kGerman, 0), 'b', '\xE4'), 1);
    EXPECT_EQ(CompareCharsSorted(MakeLocaleID(kGerman, 0), 'b', 'b'), 0);
}

TEST_F(Collation, CaseMappingThroughTheLocaleKeepsTheLength) {
    // Each result keeps the length of its input: ß stays a single ß.
    EXPECT_EQ(LangUpperCase(kGerman, 0, "stra\xDF" "e \xE4\xF6\xFC"), "STRA\xDF" "E \xC4\xD6\xDC");
    EXPECT_EQ(LangLowerCase(kGerman, 0, "\xC4RGER"), "\xE4rger");
    EXPECT_EQ(LangUpperCase(kEnglishUS, 0, "\xFF"), "\x9F");
    // Turkish (code page 1254): i and I pair with dotted İ (DD) and dotless ı (FD).
    EXPECT_EQ(LangUpperCase(kTurkish, 0, "i\xFD"), "\xDDI");
    EXPECT_EQ(LangLowerCase(kTurkish, 0, "I\xDD"), "\xFDi");
    char text[] = "gro\xDF";
    LangUpperCase(kGerman, 0, text, text);
    EXPECT_STREQ(text, "GRO\xDF");
}

TEST_F(Collation, OneCacheServesManyThreads) {
    const std::vector<std::string> words = {"Zug", "\xFC" "ber", "Ofen", "B\xE4r", "Auto", "\xD6l", "Ufer", "Bank"};
    const std::vector<std::string> expected = SortedBy(kGerman, kGermanPhoneBookSortID, words);
    std::array<std::uint8_t, 256> expectedMap{};
    // expectedMap comes from BuildCharMap, which skips the cache, so the cached phone-book map is
    // first built inside the threads; a BuiltMapCount of 1 afterwards shows only one build
    // happened.
    TLanguageCharMapsList::BuildCharMap(kGerman, kGermanPhoneBookSortID, expectedMap.data());
    std::vector<std::thread> threads;
    std::array<bool, 4> ok{};
    for (std::size_t t = 0; t < ok.size(); ++t) {
        // t is copied into each lambda because the loop variable keeps changing; each thread
        // writes only its own element of ok.
        threads.emplace_back([&, t] {
            bool same = true;
            for (int round = 0; round < 20; ++round) {
                same = same && SortedBy(kGerman, kGermanPhoneBookSortID, words) == expected;
                std::array<std::uint8_t, 256> map{};
                GetCharMap(kGerman, kGermanPhoneBookSortID, map.data());
                same = same && map == expectedMap;
                same = same && LangUpperCase(kGerman, kGermanPhoneBookSortID, "\xE4") == "\xC4";
            }
            ok[t] = same;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (bool same : ok) EXPECT_TRUE(same);
    EXPECT_EQ(LanguageCharMapsList()->Count(), 1);
    EXPECT_EQ(LanguageCharMapsList()->BuiltMapCount(), 1);
}

// A locale opens its collators and case tables on first use: threads that
// all start with a fresh locale get the same answers as a locale used alone,
// whichever use (comparison, case, format settings) comes first.
TEST_F(Collation, AFreshLocaleServesThreadsFromItsFirstUse) {
    // The reference answers come from a separate locale used by one thread only.
    const TIcuLocale alone(kGerman, kGermanPhoneBookSortID);
    const int order = alone.Compare("\xC4pfel", "Arm", TIcuLocale::Sorted);
    const int ignoring = alone.Compare("\xE4pfel", "\xC4PFEL", TIcuLocale::IgnoreNonSpaceAndCase);
    const std::uint8_t upper = alone.Upper(0xE4);
    const std::uint8_t lower = alone.Lower(0xC4);
    const char decimal = alone.FormatSettings().DecimalSeparator;
    for (int firstUse = 0; firstUse < 3; ++firstUse) {
        const TIcuLocale fresh(kGerman, kGermanPhoneBookSortID);
        std::vector<std::thread> threads;
        std::array<bool, 4> ok{};
        for (std::size_t t = 0; t < ok.size(); ++t) {
            threads.emplace_back([&, t] {
                bool same = true;
                for (int step = 0; step < 3; ++step) {
                    // The index rotates which use comes first. Example: with firstUse 0, thread 1
                    // starts with case mapping and thread 2 with format settings; over the three
                    // rounds of firstUse, each thread starts with each use once.
                    switch ((firstUse + step + static_cast<int>(t)) % 3) {
                        case 0:
                            same = same && fresh.Compare("\xC4pfel", "Arm", TIcuLocale::Sorted) == order &&
                                   fresh.Compare("\xE4pfel", "\xC4PFEL", TIcuLocale::IgnoreNonSpaceAndCase) == ignoring;
                            break;
                        case 1: same = same && fresh.Upper(0xE4) == upper && fresh.Lower(0xC4) == lower; break;
                        default: same = same && fresh.FormatSettings().DecimalSeparator == decimal; break;
                    }
                }
                ok[t] = same;
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (bool same : ok) EXPECT_TRUE(same) << "first use " << firstUse;
    }
    EXPECT_EQ(order, -1);  // the phone book reads Ä as AE
    EXPECT_EQ(ignoring, 0);
    EXPECT_EQ(upper, 0xC4);
    EXPECT_EQ(decimal, ',');
}

// Declared with TEST rather than TEST_F, so the engine library is not started and
// LanguageCharMapsList() returns null.
TEST(CollationWithoutLibrary, WorksWithoutTheCache) {
    ASSERT_EQ(LanguageCharMapsList(), nullptr);
    EXPECT_EQ(CompareLangStr(kGerman, 0, std::string_view("\xC4pfel"), std::string_view("Arm"), false), -1);
    EXPECT_EQ(LangUpperCase(kGerman, 0, "\xE4"), "\xC4");
    std::array<std::uint8_t, 256> map{};
    GetCharMap(0, 0, map.data());
    // Without the cache, language 0 still gets the identity map, so byte 200 stays 200.
    EXPECT_EQ(map[200], 200);
}

}  // namespace
}  // namespace vantrel
