#include "platform/rtl/float_format.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(FormatFloat, Formats) {
    TFormatSettings settings = UsEnglishFormatSettings();
    struct {
        const char* format;
        double value;
        const char* expected;
    } const cases[] = {
        {"", 1234.5, "1234.5"},
        {"0.00", 2.345, "2.35"},  // halves away from zero
        {"0.00", -2.345, "-2.35"},
        {"#.##", 0.5, ".5"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"$#,#.00", 1234.5, "$1,234.50"},
        {"$ ,0.00;-$ ,0.00", 2.99, "$ 2.99"},  // a comma ahead of the digits marks thousands, unprinted
        {"$ ,0.00;-$ ,0.00", -1234.5, "-$ 1,234.50"},
        {"000", 7, "007"},
        {"0.0#", 1.2, "1.2"},
        {"0", -0.4, "0"},  // no sign on what rounds to zero
        {"0 'pages'", 12, "12 pages"},
        {"0;(0);'none'", -5, "(5)"},
        {"0;(0);'none'", 0, "none"},
        {"0;;'none'", -5, "-5"},
        {"'fixed'", 3, "fixed"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value, settings), c.expected) << c.format;
    settings.DecimalSeparator = ',';
    settings.ThousandSeparator = '.';
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, settings), "1.234,50");
}

// Formats far longer than any number needs: the padding and the grouping
// cost their length (millions of digits, where a digit at a time would take
// hours).
TEST(FormatFloat, LongFormatsCostTheirLength) {
    const TFormatSettings settings = UsEnglishFormatSettings();
    constexpr std::size_t kDigits = 3000000;
    const std::string padded = FormatFloat(std::string(kDigits, '0'), 7, settings);
    EXPECT_EQ(padded.size(), kDigits);
    EXPECT_EQ(padded.find_first_not_of('0'), kDigits - 1);
    const std::string grouped = FormatFloat("#," + std::string(kDigits, '0'), 1234, settings);
    EXPECT_EQ(grouped.size(), kDigits + (kDigits - 1) / 3);
    EXPECT_EQ(grouped.substr(grouped.size() - 9), "0,001,234") << "groups of three from the right";
}

}  // namespace
}  // namespace rtl
