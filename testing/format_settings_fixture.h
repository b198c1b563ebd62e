#pragma once
// Shared by the tests of the run-time layer and the engine.
// Runs a test under a chosen set of process format settings and puts the
// previous set back afterwards: the standard set of language 0, or a
// day-month-year set with a comma decimal separator as a German table has.
#include <gtest/gtest.h>

#include "platform/rtl/format_settings.h"

namespace testing_support {

inline rtl::TFormatSettings StandardTestSettings() {
    rtl::TFormatSettings s = rtl::UsEnglishFormatSettings();
    s.CurrencyString = "";
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    return s;
}

inline rtl::TFormatSettings DayMonthTestSettings() {
    rtl::TFormatSettings s = rtl::UsEnglishFormatSettings();
    s.CurrencyString = "\x80";  // the euro sign in Windows-1252
    s.ThousandSeparator = '.';
    s.DecimalSeparator = ',';
    s.DateSeparator = '.';
    s.ShortDateFormat = "dd.MM.yyyy";
    s.LongDateFormat = "dddd, d. MMMM yyyy";
    s.ShortTimeFormat = "HH:mm";
    s.LongTimeFormat = "HH:mm:ss";
    s.ShortMonthNames[2] = "Mrz";
    s.LongMonthNames[2] = "M\xE4rz";  // Windows-1252 a-umlaut
    return s;
}

class FormatSettingsTest : public ::testing::Test {
protected:
    FormatSettingsTest() : saved_(rtl::FormatSettings()) {}
    ~FormatSettingsTest() override { rtl::FormatSettings() = saved_; }
    void Use(const rtl::TFormatSettings& settings) { rtl::FormatSettings() = settings; }

private:
    rtl::TFormatSettings saved_;
};

}  // namespace testing_support
