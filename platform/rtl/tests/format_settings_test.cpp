/*
 * Checks the process-wide format settings. FormatSettings() returns a reference to one shared,
 * changeable set that starts equal to UsEnglishFormatSettings(). A test that changes it restores
 * it by assignment so that later tests see the US English set again.
 */
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(FormatSettings, ProcessStartsWithTheUsEnglishSet) {
    const TFormatSettings& s = FormatSettings();
    EXPECT_EQ(s, UsEnglishFormatSettings());
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.LongDateFormat, "dddd, MMMM d, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.ShortMonthNames[0], "Jan");
    EXPECT_EQ(s.LongMonthNames[11], "December");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");
    EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(FormatSettings, CurrentSetCanBeChanged) {
    const TFormatSettings saved = FormatSettings();
    // The write goes through the returned reference, so every later FormatSettings() call sees the
    // comma.
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    EXPECT_NE(FormatSettings(), saved);
    FormatSettings() = saved;
    EXPECT_EQ(FormatSettings(), UsEnglishFormatSettings());
}

}  // namespace
}  // namespace rtl
