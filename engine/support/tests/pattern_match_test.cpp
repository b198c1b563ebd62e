#include "engine/support/text/pattern_match.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

struct MatchCase {
    const char* s;
    const char* pattern;
    bool expected;
};

TEST(MatchLike, TableOfCases) {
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
        EXPECT_EQ(MatchWildcard(c.s, c.pattern), c.expected) << "'" << c.s << "' against '" << c.pattern << "'";
        EXPECT_EQ(MatchFileMask(c.s, c.pattern), c.expected);
    }
}

TEST(MatchWildcard, ManyStarsOnALongNameStillAnswer) {
    // A naive recursive match needs about 10^13 steps here.
    EXPECT_FALSE(MatchWildcard(std::string(255, 'a'), "*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchWildcard(std::string(254, 'a') + "b", "*a*a*a*a*a*a*a*b"));
}

}  // namespace
}  // namespace vantrel
