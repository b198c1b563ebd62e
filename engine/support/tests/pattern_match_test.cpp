/*
 * Checks SQL LIKE matching and file-name wildcard matching. LIKE takes '%' as any run and '_' as
 * exactly one character. It compares bytes under language 0 and compares characters through the
 * collation under other languages. The wildcard match uses '*' and ignores case. Two cases guard
 * the matcher's running time on long inputs with many stars.
 */
#include "engine/support/text/pattern_match.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/support/core/engine_library.h"
#include "engine/support/text/collation.h"

namespace vantrel {
namespace {

struct MatchCase {
    const char* s;
    const char* pattern;
    bool expected;
};

TEST(MatchLike, TableOfCases) {
    // A trailing '%' may match nothing, but each '_' needs one character, so 'abc%_' fails where
    // 'abc%%' succeeds.
    const MatchCase cases[] = {
        {"abc", "a%", true},
        {"abc", "%c", true},
        {"abc", "_b_", true},
        {"abc", "%", true},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"abc", "a_", false},
        {"abc", "abcd", false},
        {"abc", "____", false},
        {"ABC", "abc", false},  // language 0 compares bytes
        {"abc", "abc%%", true},
        {"abc", "abc%_", false},
        {"abc", "%%%", true},
        {"abc", "a%%c", true},
        {"", "", true},
        {"", "%", true},
        {"", "%%", true},
        {"", "_", false},
        {"", "a", false},
        {"a", "", false},
        // Only the most recent "%" is returned to, and that suffices.
        {"aXbXc", "a%X%c", true},
        {"aXbXcd", "a%X%c", false},
        {"abcabd", "%abd", true},
        {"mississippi", "%iss%ppi", true},
        {"mississippi", "%iss%pi%x", false},
        {"100%", "100%", true},  // no escape: "%" is always a wildcard
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchLike(0, 0, c.s, c.pattern), c.expected) << "'" << c.s << "' LIKE '" << c.pattern << "'";
    }
}

// Under a language LIKE compares each character as the language does
// (accents ignored, case kept); what it learnt of a pair holds when the
// pair comes again, also in another language.
TEST(MatchLike, LanguageCharactersCompareAsTheLanguageDoes) {
    // The library is started because comparisons under a language go through the collation.
    InitEngineLibrary();
    constexpr TLanguageID kGerman = 0x0407;
    constexpr TLanguageID kTurkish = 0x041F;
    const std::string characters = "aAeE\xE9\xC9\xE4\xC4iI\xFD\xDD\xDF" "0_%'\\";
    // The second round repeats every pair after both languages have been seen once.
    for (int round = 0; round < 2; ++round) {
        for (const TLanguageID language : {kGerman, kTurkish}) {
            for (const char p : characters) {
                for (const char c : characters) {
                    // '%' and '_' are wildcards in a pattern, so only literal characters are tried
                    // as the pattern's first character; as text characters they are still tried.
                    if (p == '%' || p == '_') continue;
                    // The '%' in the pattern absorbs the trailing 'x', so only the first pair
                    // decides the match, and LIKE must agree with CompareChars for every pair.
                    const bool same = p == c || CompareChars(language, 0, p, c) == 0;
                    const std::string text{c, 'x'};
                    const std::string pattern{p, '%'};
                    EXPECT_EQ(MatchLike(language, 0, text.c_str(), pattern.c_str()), same)
                        << language << ": '" << text << "' LIKE '" << pattern << "'";
                }
            }
        }
    }
    // The '%' takes the first letter, so the pattern's 'u' meets the next text byte and matches
    // only if the language counts the two as equal. The uppercase pattern fails because case is
    // kept.
    EXPECT_TRUE(MatchLike(kGerman, 0, "M\xFCller", "%ulle_"));
    EXPECT_FALSE(MatchLike(kGerman, 0, "M\xFCller", "%ULLE_"));
    DoneEngineLibrary();
}

TEST(MatchWildcard, TableOfCases) {
    const MatchCase cases[] = {
        {"BOOKS.DAT", "*.dat", true},
        {"books.dat", "*.DAT", true},
        {"books.idx", "*.dat", false},
        {"", "*", true},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"abc", "a*c", true},
        {"abc", "a*b", false},
        {"abc", "**", true},
        {"a", "a*", true},
        {"12345.TMP", "*4*.tmp", true},
    };
    for (const MatchCase& c : cases) {
        // MatchFileMask must give the same answer as MatchWildcard on every case; both ignore
        // case, unlike LIKE under language 0.
        EXPECT_EQ(MatchWildcard(c.s, c.pattern), c.expected) << "'" << c.s << "' against '" << c.pattern << "'";
        EXPECT_EQ(MatchFileMask(c.s, c.pattern), c.expected);
    }
}

TEST(MatchWildcard, ManyStarsOnALongNameStillAnswer) {
    // A naive recursive match needs about 10^13 steps here.
    EXPECT_FALSE(MatchWildcard(std::string(255, 'a'), "*a*a*a*a*a*a*a*b"));
    // Ending the text in 'b' makes the same pattern match, so a true answer is checked as well as
    // a fast false one.
    EXPECT_TRUE(MatchWildcard(std::string(254, 'a') + "b", "*a*a*a*a*a*a*a*b"));
}

}  // namespace
}  // namespace vantrel
