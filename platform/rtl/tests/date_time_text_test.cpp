/*
 * Checks how TDateTime values are written as text and read back under a TFormatSettings.
 * FormatDateTime expands the format letters using the set's names and separators, and
 * DateTimeToStr and its relatives build on the set's short date and long time formats. The
 * TryStrTo readers follow the order of the short date format, return false and leave the output
 * untouched on failure; the StrTo forms raise EConvertError and quote the text. A year-first set
 * and a day-first set show that order, separators and month names come from the settings.
 */
#include "platform/rtl/date_time_text.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

// A year-first set like the engine's standard one, and a day-first set with
// other separators and month names.
TFormatSettings StandardTestSettings() {
    // Starting from a copy of the US English set keeps every name and field that the test does not
    // set itself.
    TFormatSettings s = UsEnglishFormatSettings();
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    return s;
}

TFormatSettings DayMonthTestSettings() {
    TFormatSettings s = UsEnglishFormatSettings();
    // With a comma as the decimal separator, this set reads fractions of a second written as
    // "15,25".
    s.DecimalSeparator = ',';
    s.DateSeparator = '.';
    s.ShortDateFormat = "dd.MM.yyyy";
    s.LongTimeFormat = "HH:mm:ss";
    // Month name arrays are zero-based, so index 2 is the third month.
    s.ShortMonthNames[2] = "Mrz";
    s.LongMonthNames[2] = "M\xE4rz";  // Windows-1252 a-umlaut
    return s;
}

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

TEST(FormatDateTime, WritesEveryFormatLetter) {
    const TFormatSettings us = UsEnglishFormatSettings();
    const TFormatSettings std0 = StandardTestSettings();
    const TFormatSettings dayFirst = DayMonthTestSettings();
    const TDateTime t = At(2001, 3, 4, 15, 7, 9, 45);  // a Sunday afternoon
    const struct {
        const char* format;
        const TFormatSettings* settings;
        const char* text;
    } cases[] = {
        {"d dd ddd dddd", &us, "4 04 Sun Sunday"},
        {"m mm mmm mmmm", &us, "3 03 Mar March"},
        {"yy yyyy", &us, "01 2001"},
        {"h hh n nn s ss z zzz", &us, "15 15 7 07 9 09 45 045"},
        {"hh:mm", &us, "15:07"},  // m right after an hour is the minute
        {"h:nn am/pm", &us, "3:07 pm"},
        {"h:nn AM/PM", &us, "3:07 PM"},
        {"h:nn a/p", &us, "3:07 p"},
        {"h:nn ampm", &us, "3:07 PM"},
        {"ddddd", &us, "3/4/2001"},
        {"dddddd", &us, "Sunday, March 4, 2001"},
        {"t|tt", &std0, "15:07|15:07:09"},
        {"c", &std0, "2001-03-04 15:07:09"},
        {"yyyy/mm/dd", &std0, "2001-03-04"},
        {"'d''m' \"yy\" d", &us, "dm yy 4"},
        {"dd.MM.yyyy mmm", &dayFirst, "04.03.2001 Mrz"},
    };
    // The format is printed on failure so that the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t, *c.settings), c.text) << c.format;

    // Twelve o'clock on both sides of noon.
    EXPECT_EQ(FormatDateTime("h ampm", At(2001, 3, 4, 0, 30), us), "12 AM");
    // Hours 0 and 12 both print as 12 when an AM/PM marker is present; only the marker tells them
    // apart.
    EXPECT_EQ(FormatDateTime("h ampm", At(2001, 3, 4, 12, 30), us), "12 PM");
}

TEST(FormatDateTime, DateAndTimeLeaveOutMidnight) {
    const TFormatSettings s = StandardTestSettings();
    // At exactly midnight DateTimeToStr writes the date alone; one second later it adds the long
    // time.
    EXPECT_EQ(DateTimeToStr(At(2000, 1, 1), s), "2000-01-01");
    EXPECT_EQ(DateTimeToStr(At(2000, 1, 1, 0, 0, 1), s), "2000-01-01 00:00:01");
    EXPECT_EQ(DateToStr(At(1, 1, 1), s), "0001-01-01");
    EXPECT_EQ(TimeToStr(At(2000, 1, 1, 23, 59, 59, 999), s), "23:59:59");
    // The US set writes h:mm:ss with an AM/PM marker, so 9:05 has no leading zero and gains its
    // seconds and the marker.
    EXPECT_EQ(DateTimeToStr(At(2000, 1, 1, 9, 5), UsEnglishFormatSettings()), "1/1/2000 9:05:00 AM");
    // A value outside the calendar is no date at all rather than a wild one.
    EXPECT_EQ(DateToStr(1e300, s), "0000-00-00");
    // NaN is treated the same way as a value beyond the calendar.
    EXPECT_EQ(DateToStr(std::numeric_limits<double>::quiet_NaN(), s), "0000-00-00");
}

// A short date format of "c" names a format that expands through the short date format again; the
// test only asks that the call returns without throwing.
TEST(FormatDateTime, SettingsThatNameThemselvesStop) {
    TFormatSettings s = StandardTestSettings();
    s.ShortDateFormat = "c";
    EXPECT_NO_THROW(DateToStr(At(2000, 1, 1), s));
}

struct ReadCase {
    const char* text;
    bool dayFirst;  // read under DayMonthTestSettings, else StandardTestSettings
    bool ok;
    TDateTime value;
};

// Each output starts at -7, a value no case expects. A reader that writes on failure, or leaves
// the output alone on success, is caught by the second check.
template <std::size_t N>
void CheckReads(const ReadCase (&cases)[N], bool (*read)(const std::string&, TDateTime&, const TFormatSettings&)) {
    for (const auto& c : cases) {
        TDateTime v = -7;
        const TFormatSettings s = c.dayFirst ? DayMonthTestSettings() : StandardTestSettings();
        EXPECT_EQ(read(c.text, v, s), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -7) << c.text;
    }
}

TEST(StrToDate, ReadsTheShortDateOrder) {
    // Two-digit years map into a century: 01 gives 2001, 99 gives 1999 and 0 gives 2000. Month
    // names are read in place of a number and without case. A trailing time makes a pure date read
    // fail.
    const ReadCase cases[] = {
        {"2001-02-03", false, true, At(2001, 2, 3)},
        {" 2001-2-3 ", false, true, At(2001, 2, 3)},
        {"01-02-03", false, true, At(2001, 2, 3)},
        {"99-12-31", false, true, At(1999, 12, 31)},
        {"2000-02-29", false, true, At(2000, 2, 29)},
        {"2001-Feb-03", false, true, At(2001, 2, 3)},
        {"31.12.2001", true, true, At(2001, 12, 31)},
        {"1.3.2001", true, true, At(2001, 3, 1)},
        {"1.m\xE4rz.2001", true, true, At(2001, 3, 1)},
        {"31/02/2001", true, false, 0},
        {"31.02.2001", true, false, 0},  // no 31st of February
        {"2001-02-30", false, false, 0},
        {"2001/02/03", false, false, 0},  // not the date separator
        {"2001-02", false, false, 0},
        {"2001-02-03x", false, false, 0},
        {"2001-13-01", false, false, 0},
        {"0-01-01", false, true, At(2000, 1, 1)},
        {"", false, false, 0},
        {"12abc", false, false, 0},
        {"2001-02-03 10:00", false, false, 0},  // a date alone
    };
    CheckReads(cases, TryStrToDate);
    try {
        StrToDate("31/02/2001", DayMonthTestSettings());
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the text exactly as it was given.
        EXPECT_EQ(e.Message(), "'31/02/2001' is not a valid date");
    }
}

TEST(StrToTime, ReadsHoursMinutesSecondsAndMarkers) {
    // A marker needs an hour in 1..12, so "13:00 PM" fails and 12 AM is 0. A lone hour is refused
    // unless a marker follows it. Fractions of a second take at most three digits and use the
    // set's decimal separator; "10.30" is refused because the dot does not separate hours from
    // minutes.
    const ReadCase cases[] = {
        {"10:30", false, true, EncodeTime(10, 30, 0, 0)},
        {"10:30:15", false, true, EncodeTime(10, 30, 15, 0)},
        {"10:30:15.5", false, true, EncodeTime(10, 30, 15, 500)},
        {"10:30:15,25", true, true, EncodeTime(10, 30, 15, 250)},
        {"0:00", false, true, 0},
        {"23:59:59", false, true, EncodeTime(23, 59, 59, 0)},
        {"3:05 pm", false, true, EncodeTime(15, 5, 0, 0)},
        {"12:00 AM", false, true, 0},
        {"12:00 PM", false, true, EncodeTime(12, 0, 0, 0)},
        {"7 PM", false, true, EncodeTime(19, 0, 0, 0)},
        {"7", false, false, 0},
        {"24:00", false, false, 0},
        {"10:60", false, false, 0},
        {"13:00 PM", false, false, 0},
        {"10:", false, false, 0},
        {"10:30:15.1234", false, false, 0},
        {"10.30", false, false, 0},
    };
    CheckReads(cases, TryStrToTime);
    // StrToTime raises in the cases where TryStrToTime returns false.
    EXPECT_THROW(StrToTime("25:00", StandardTestSettings()), EConvertError);
}

TEST(StrToDateTime, TakesADateATimeOrBoth) {
    // A time given alone yields a value with no date part, that is, day 0.
    const ReadCase cases[] = {
        {"2001-02-03", false, true, At(2001, 2, 3)},
        {"2001-02-03 10:30:15", false, true, At(2001, 2, 3, 10, 30, 15)},
        {"03.02.2001 22:00", true, true, At(2001, 2, 3, 22)},
        {"10:30", false, true, EncodeTime(10, 30, 0, 0)},
        {"2001-02-03 junk", false, false, 0},
        {"2001-02-03 25:00", false, false, 0},
        {"junk", false, false, 0},
    };
    CheckReads(cases, TryStrToDateTime);
    try {
        StrToDateTime("junk", StandardTestSettings());
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'junk' is not a valid date and time");
    }
}

// The chosen time has whole seconds, which every long time format here writes in full, so writing
// and reading back under the same set must give the value exactly.
TEST(DateTimeText, RoundTripsUnderEachSet) {
    for (const TFormatSettings& s : {StandardTestSettings(), DayMonthTestSettings(), UsEnglishFormatSettings()}) {
        const TDateTime t = At(1987, 11, 23, 18, 4, 59);
        TDateTime back = 0;
        ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(t, s), back, s)) << DateTimeToStr(t, s);
        EXPECT_DOUBLE_EQ(back, t);
    }
}

}  // namespace
}  // namespace rtl
