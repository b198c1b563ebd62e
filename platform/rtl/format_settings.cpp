/*
 * Builds the US English format settings and holds the one set the whole process reads and changes,
 * created from that US English set on its first use.
 */
#include "platform/rtl/format_settings.h"

namespace rtl {

const std::array<const char*, 12> kEnglishShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<const char*, 12> kEnglishLongMonthNames = {"January", "February", "March",     "April",
                                                            "May",     "June",     "July",      "August",
                                                            "September", "October", "November", "December"};
const std::array<const char*, 7> kEnglishShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<const char*, 7> kEnglishLongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                         "Thursday", "Friday", "Saturday"};

TFormatSettings UsEnglishFormatSettings() {
    TFormatSettings s;
    s.CurrencyString = "$";
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '/';
    s.ShortDateFormat = "M/d/yyyy";
    s.LongDateFormat = "dddd, MMMM d, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    // Here mm comes right after h, so it shows minutes, not the month, and the AMPM part selects a
    // 12-hour clock.
    s.ShortTimeFormat = "h:mm AMPM";
    s.LongTimeFormat = "h:mm:ss AMPM";
    // Each name is copied into a std::string of the set, with January and Sunday at index 0 as the
    // set's arrays expect.
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = kEnglishShortMonthNames[i];
        s.LongMonthNames[i] = kEnglishLongMonthNames[i];
    }
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = kEnglishShortDayNames[i];
        s.LongDayNames[i] = kEnglishLongDayNames[i];
    }
    return s;
}

TFormatSettings& FormatSettings() {
    // A function-local static is initialized once, on the first call, even when threads reach it
    // together. Every caller then gets a reference to this same object, so a change made through
    // it is seen by all of them.
    static TFormatSettings current = UsEnglishFormatSettings();
    return current;
}

}  // namespace rtl
