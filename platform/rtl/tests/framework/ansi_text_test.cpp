/*
 * Checks conversion between Windows-1252 bytes and UTF-8. AnsiToUtf8 maps every byte to a code
 * point, including bytes the code page leaves undefined, so any byte string survives a round trip.
 * TryUtf8ToAnsi returns false for a character the code page cannot hold or for malformed UTF-8,
 * and reports the refused character, or U+FFFD for malformed input, through its last argument.
 */
#include "platform/rtl/ansi_text.h"

#include <gtest/gtest.h>

#include <string>

namespace rtl {
namespace {

TEST(AnsiText, Windows1252AndUtf8BothWays) {
    struct {
        std::string ansi;
        std::string utf8;
    } const cases[] = {
        {"Spawn #1", "Spawn #1"},
        {"\xBD", "\xC2\xBD"},                 // one half, byte 189
        {"\x80", "\xE2\x82\xAC"},             // euro sign
        {"Caf\xE9", "Caf\xC3\xA9"},           // e acute
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\x81", "\xC2\x81"},                 // undefined byte keeps its own number
        {"\xFF", "\xC3\xBF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
        std::string back;
        char32_t bad = 0;
        // Each UTF-8 text must convert back to exactly the bytes it came from.
        ASSERT_TRUE(TryUtf8ToAnsi(c.utf8, back, bad));
        EXPECT_EQ(back, c.ansi);
    }
}

TEST(AnsiText, EveryByteComesBackUnchanged) {
    std::string all;
    // All 256 byte values in one string, the zero byte included, test the round trip at once.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    char32_t bad = 0;
    ASSERT_TRUE(TryUtf8ToAnsi(AnsiToUtf8(all), back, bad));
    EXPECT_EQ(back, all);
}

TEST(AnsiText, WhatWindows1252CannotHoldIsRefused) {
    struct {
        std::string utf8;
        char32_t bad;
    } const cases[] = {
        {"Omega \xCE\xA9", 0x3A9},
        {"\xE2\x80\x8B", 0x200B},             // zero-width space: no silent drop
        {"\xF0\x9F\x98\x80", 0x1F600},        // beyond the basic plane
        {"\xC3", 0xFFFD},                     // cut sequence
        {"\xC0\xBD", 0xFFFD},                 // overlong form of '='
        {"\xED\xA0\x80", 0xFFFD},             // surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string ansi;
        char32_t bad = 0;
        EXPECT_FALSE(TryUtf8ToAnsi(c.utf8, ansi, bad));
        EXPECT_EQ(bad, c.bad);
    }
}

}  // namespace
}  // namespace rtl
