/*
 * Pins the text helpers in three groups. Short strings are length-limited and cap at
 * kShortStringMax; NUL-terminated buffers are edited in place or written by a length-then-fill
 * pair; and the lexer uses character classes and case folding. Typed min and max helpers are
 * checked as well. Positions returned by the search functions are 1-based, with 0 for not found.
 */
#include "engine/support/text/string_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vantrel {
namespace {

TEST(ShortStrings, PaddingAndSlicing) {
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
    EXPECT_EQ(PadLeft("abcd", 2, '0'), "abcd");  // already long enough
    // Padding or repeating past the limit is cut to kShortStringMax rather than growing.
    EXPECT_EQ(PadRight("x", 300, ' ').size(), kShortStringMax);
    EXPECT_EQ(ReplicateStr("ab", 3), "ababab");
    EXPECT_EQ(ReplicateStr("ab", 200).size(), kShortStringMax);
    EXPECT_EQ(ReplicateStr("ab", 0), "");
    EXPECT_EQ(StrLeft("books", 2), "bo");
    EXPECT_EQ(StrRight("books", 2), "ks");
    EXPECT_EQ(StrRight("books", 9), "books");
    // LastPos gives the 1-based position of the last match, so 'o' in "books" is 3.
    EXPECT_EQ(LastPos("o", "books"), 3u);
    EXPECT_EQ(LastPos("x", "books"), 0u);
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
}

TEST(ShortStrings, UndoubleQuotes) {
    // Each adjacent pair of the same quote collapses to one, scanned left to right. Three quotes
    // therefore give two: the first pair becomes one and the third stays.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"It''s", "It's"},
        {"''''", "''"},
        {"'''", "''"},
        {"say \"\"hi\"\"", "say \"hi\""},
        {"\"\"''", "\"'"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(UndoubleQuotes(c.in), c.out) << c.in;
}

TEST(NulStrings, TrimInPlace) {
    char s[16];
    std::strcpy(s, "xxabcxx");
    TrimCharLeft(s, 'x');
    EXPECT_STREQ(s, "abcxx");
    TrimCharRight(s, 'x');
    EXPECT_STREQ(s, "abc");
    std::strcpy(s, "  a b  ");
    TrimCharBoth(s, ' ');
    EXPECT_STREQ(s, "a b");
    std::strcpy(s, "xxxx");
    TrimCharBoth(s, 'x');
    EXPECT_STREQ(s, "");
}

TEST(NulStrings, SearchCountAndReplace) {
    EXPECT_EQ(StrPosition("c", "abcabc"), 3u);
    EXPECT_EQ(StrPosition("z", "abc"), 0u);
    // An empty pattern is found nowhere and counted zero times.
    EXPECT_EQ(StrPosition("", "abc"), 0u);
    EXPECT_EQ(StrCountOf("aa", "aaaaa"), 2u);  // non-overlapping
    EXPECT_EQ(StrCountOf("", "abc"), 0u);

    // Replacement runs left to right without overlap, so "aa" in "aaa" yields "ba", and an empty
    // old substring leaves the text alone.
    const struct {
        const char* oldSub;
        const char* newSub;
        const char* s;
        const char* out;
    } cases[] = {
        {"aa", "b", "aaa", "ba"},
        {"a", "xyz", "banana", "bxyznxyznxyz"},
        {"na", "", "banana", "ba"},
        {"q", "r", "abc", "abc"},
        {"ab", "ab", "abab", "abab"},
        {"", "x", "abc", "abc"},
    };
    for (const auto& c : cases) {
        const std::size_t length = ReplacedLength(c.oldSub, c.newSub, c.s);
        EXPECT_EQ(length, std::strlen(c.out)) << c.s;
        // The destination is sized from ReplacedLength plus one and prefilled with '#'. A missing
        // terminator or a length that is off by one then shows up in the string compare.
        std::string dest(length + 1, '#');
        ReplaceAll(c.oldSub, c.newSub, c.s, dest.data());
        EXPECT_STREQ(dest.c_str(), c.out) << c.s;
    }
}

TEST(NulStrings, ZeroFillStopsAt255) {
    char block[300];
    std::memset(block, 'x', sizeof block);
    // ZeroFill clears at most 255 bytes whatever length it is given, so byte 254 is zeroed and
    // byte 255 keeps its 'x'.
    ZeroFill(block, 1000);
    EXPECT_EQ(block[254], 0);
    EXPECT_EQ(block[255], 'x');
}

TEST(CharacterClasses, LexerClassesAndCase) {
    EXPECT_TRUE(IsIdentStartChar('_'));
    EXPECT_TRUE(IsIdentStartChar('Z'));
    // Bytes 129 to 254 count as identifier starts; 128 and 255 do not.
    EXPECT_TRUE(IsIdentStartChar(static_cast<char>(129)));
    EXPECT_TRUE(IsIdentStartChar(static_cast<char>(254)));
    EXPECT_FALSE(IsIdentStartChar(static_cast<char>(128)));
    EXPECT_FALSE(IsIdentStartChar(static_cast<char>(255)));
    EXPECT_FALSE(IsIdentStartChar('1'));
    EXPECT_TRUE(IsIdentChar('1'));
    EXPECT_FALSE(IsIdentChar('.'));
    EXPECT_TRUE(IsDigitChar('9'));
    EXPECT_FALSE(IsDigitChar('a'));

    EXPECT_EQ(UpperCaseChar('a'), 'A');
    EXPECT_EQ(UpperCaseChar('\xE9'), '\xC9');  // e acute
    EXPECT_EQ(UpperCaseChar('\xF7'), '\xF7');  // division sign has no case
    EXPECT_EQ(UpperCaseChar('\xFF'), '\x9F');  // y diaeresis
    // The whole texts are compared case-folded, so a prefix does not match.
    EXPECT_TRUE(SameTextIgnoreCase("Books.DAT", "books.dat"));
    EXPECT_FALSE(SameTextIgnoreCase("books", "book"));
    EXPECT_EQ(TrimBlanks(" \t books \r\n"), "books");
}

TEST(MinMax, TypedHelpers) {
    EXPECT_EQ(MaxInteger(-3, 2), 2);
    EXPECT_EQ(MinInteger(-3, 2), -3);
    EXPECT_EQ(MaxWord(65535, 1), 65535);
    EXPECT_EQ(MinSmallInt(-32768, 0), -32768);
    EXPECT_EQ(MaxLargeInt(INT64_MAX, 0), INT64_MAX);
    EXPECT_EQ(MinFloat(0.5, -0.5), -0.5);
    // MaxByte compares only the low bytes of its arguments, yet it returns the chosen argument
    // whole.
    EXPECT_EQ(MaxByte(0x1FF, 0x10), 0x1FF);   // low bytes 0xFF > 0x10
    EXPECT_EQ(MaxByte(0x101, 0x02), 0x02);    // 0x01 < 0x02
    EXPECT_EQ(MaxByte(0x105, 0x205), 0x205);  // tie: the second
}

}  // namespace
}  // namespace vantrel
