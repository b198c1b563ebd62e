#include "engine/support/text/ansi_code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(AnsiCodePage, CodePageOfEachLanguage) {
    EXPECT_EQ(AnsiCodePageOf(0), 1252);
    EXPECT_EQ(AnsiCodePageOf(0x0407), 1252);
    EXPECT_EQ(AnsiCodePageOf(0x0409), 1252);
    EXPECT_EQ(AnsiCodePageOf(0x0405), 1250);  // Czech
    EXPECT_EQ(AnsiCodePageOf(0x041A), 1250);  // Croatian
    EXPECT_EQ(AnsiCodePageOf(0x081A), 1250);  // Serbian (Latin)
    EXPECT_EQ(AnsiCodePageOf(0x0C1A), 1251);  // Serbian (Cyrillic)
    EXPECT_EQ(AnsiCodePageOf(0x0419), 1251);  // Russian
    EXPECT_EQ(AnsiCodePageOf(0x0408), 1253);  // Greek
    EXPECT_EQ(AnsiCodePageOf(0x041F), 1254);  // Turkish
    EXPECT_EQ(AnsiCodePageOf(0x040D), 1255);  // Hebrew
    EXPECT_EQ(AnsiCodePageOf(0x3001), 1256);  // Arabic (Lebanon)
    EXPECT_EQ(AnsiCodePageOf(0x0429), 1256);  // Farsi
    EXPECT_EQ(AnsiCodePageOf(0x0426), 1257);  // Latvian
    EXPECT_EQ(AnsiCodePageOf(0x042A), 1258);  // Vietnamese
    EXPECT_EQ(AnsiCodePageOf(0x041E), 874);   // Thai
}

TEST(AnsiCodePage, EveryByteHasItsOwnCharacterAndComesBack) {
    for (int number : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        SCOPED_TRACE(number);
        const TAnsiCodePage codePage(number);
        EXPECT_EQ(codePage.Number(), number);
        for (int b = 0; b < 256; ++b) {
            std::uint8_t back = 0;
            ASSERT_TRUE(codePage.FromUnicode(codePage.ToUnicode(static_cast<std::uint8_t>(b)), back)) << b;
            ASSERT_EQ(back, b);
        }
        EXPECT_EQ(codePage.ToUnicode('A'), u'A');
    }
    const TAnsiCodePage western(1252);
    EXPECT_EQ(western.ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(western.ToUnicode(0x9F), u'\u0178');
    EXPECT_EQ(western.ToUnicode(0xE9), u'\u00E9');
    const TAnsiCodePage cyrillic(1251);
    EXPECT_EQ(cyrillic.ToUnicode(0xC0), u'\u0410');
    std::u16string text;
    cyrillic.ToUnicode("\xCC\xE8\xF0", text);
    EXPECT_EQ(text, u"\u041C\u0438\u0440");  // Мир
}

TEST(AnsiCodePage, TextFromUnicode) {
    const TAnsiCodePage western(1252);
    std::string bytes;
    EXPECT_TRUE(western.FromUnicode(u"M\u00E4rz \u20AC", bytes));
    EXPECT_EQ(bytes, "M\xE4rz \x80");
    // A decomposed accent finds the composed byte.
    EXPECT_TRUE(western.FromUnicode(u"e\u0301t\u00E9", bytes));
    EXPECT_EQ(bytes, "\xE9t\xE9");
    // Spaces become the no-break space; direction marks go; the rest is "?".
    EXPECT_TRUE(western.FromUnicode(u"1\u202F000\u200F", bytes));
    EXPECT_EQ(bytes, "1\xA0" "000");
    EXPECT_FALSE(western.FromUnicode(u"\u20BD", bytes));  // rouble sign
    EXPECT_EQ(bytes, "?");

    // Farsi yeh has the Arabic yeh (ED) as its best fit in code page 1256.
    const TAnsiCodePage arabic(1256);
    EXPECT_TRUE(arabic.FromUnicode(u"\u06CC", bytes));
    EXPECT_EQ(bytes, "\xED");

    // Code page 1258 writes "ậ" as "â" and a combining dot below.
    const TAnsiCodePage vietnamese(1258);
    EXPECT_TRUE(vietnamese.FromUnicode(u"Nh\u1EADt", bytes));
    EXPECT_EQ(bytes, "Nh\xE2\xF2t");
}

}  // namespace
}  // namespace vantrel
