/*
 * Checks the calendar arithmetic. Day numbers run from 1 for the first day of year 1 to
 * MaxDayNumber at the end of year 9999. A time of day is a count of milliseconds after midnight.
 * TDateTime is a double counting days from day number 693594, with the time as its fraction.
 * Conversions are tested both ways on fixed cases, on a day-by-day walk, and on out-of-range
 * input, which the Try functions refuse with false and the Encode functions with EConvertError.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

struct DayCase {
    int year, month, day;
    std::int32_t dayNumber;
    int dayOfWeek;  // 1 = Sunday
};

// Day 146097, one full 400-year cycle, closes year 400. The rows around 1900 and 2000 show the
// century rule dropping and then keeping the leap day. 693594 is the day number TDateTime counts
// from.
const DayCase kDays[] = {
    {1, 1, 1, 1, 2},                 // a Monday
    {1, 1, 2, 2, 3},
    {1, 12, 31, 365, 2},
    {2, 1, 1, 366, 3},
    {4, 12, 31, 1461, 6},            // year 4 is a leap year
    {100, 12, 31, 36524, 6},         // 100 is not
    {400, 12, 31, 146097, 1},        // 400 is
    {1600, 2, 29, 584082, 3},
    {1899, 12, 30, 693594, 7},       // day 0 of TDateTime
    {1900, 2, 28, 693654, 4},
    {1900, 3, 1, 693655, 5},         // no 29 February 1900
    {1970, 1, 1, 719163, 5},
    {2000, 1, 1, 730120, 7},
    {2000, 2, 29, 730179, 3},
    {2000, 12, 31, 730485, 1},
    {2024, 2, 29, 738945, 5},
    {9999, 12, 31, MaxDayNumber, 6},
};

// Each row is checked by encoding, by decoding and by its weekday, so one wrong number in the
// table fails at least one of the three.
TEST(DateTime, DayNumbers) {
    for (const DayCase& c : kDays) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        std::int32_t dayNumber = 0;
        ASSERT_TRUE(TryEncodeDayNumber(c.year, c.month, c.day, dayNumber));
        EXPECT_EQ(dayNumber, c.dayNumber);
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(DecodeDayNumber(c.dayNumber, y, m, d));
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(DayNumberDayOfWeek(c.dayNumber), c.dayOfWeek);
    }
}

TEST(DateTime, EveryDayDecodesToTheNextDate) {
    // Walk the calendar day by day over a whole 400-year cycle and beyond.
    int y = 1, m = 1, d = 1;
    // 146097 + 800 days covers one full cycle and about two more years, so the leap day of year
    // 400 and the step into year 401 are both walked.
    for (std::int32_t dayNumber = 1; dayNumber <= 146097 + 800; ++dayNumber) {
        int gy = 0, gm = 0, gd = 0;
        ASSERT_TRUE(DecodeDayNumber(dayNumber, gy, gm, gd));
        // Packing year, month and day into one number lets a failure print the whole date at once.
        ASSERT_EQ(gy * 10000 + gm * 100 + gd, y * 10000 + m * 100 + d) << dayNumber;
        std::int32_t back = 0;
        ASSERT_TRUE(TryEncodeDayNumber(y, m, d, back));
        ASSERT_EQ(back, dayNumber);
        // The expected date advances through DaysInMonth rather than through the decoder, so the
        // two paths check each other.
        if (++d > DaysInMonth(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
}

TEST(DateTime, InvalidDates) {
    std::int32_t dayNumber = 0;
    EXPECT_FALSE(TryEncodeDayNumber(0, 12, 31, dayNumber));
    EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, dayNumber));
    EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, dayNumber));
    EXPECT_FALSE(TryEncodeDayNumber(2023, 13, 1, dayNumber));
    EXPECT_FALSE(TryEncodeDayNumber(2023, 0, 1, dayNumber));
    EXPECT_FALSE(TryEncodeDayNumber(2023, 4, 31, dayNumber));
    EXPECT_FALSE(TryEncodeDayNumber(2023, 4, 0, dayNumber));
    int y, m, d;
    EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
    EXPECT_FALSE(DecodeDayNumber(-5, y, m, d));
    // Day numbers below 1 or above MaxDayNumber fall outside years 1..9999 and do not decode.
    EXPECT_FALSE(DecodeDayNumber(MaxDayNumber + 1, y, m, d));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, MillisecondsOfTheDay) {
    struct {
        int h, m, s, ms;
        std::int32_t msecs;
    } const cases[] = {
        {0, 0, 0, 0, 0}, {0, 0, 0, 1, 1}, {0, 0, 1, 0, 1000}, {0, 1, 0, 0, 60000},
        {1, 0, 0, 0, 3600000}, {12, 30, 15, 250, 45015250}, {23, 59, 59, 999, 86399999},
    };
    for (const auto& c : cases) {
        std::int32_t msecs = -1;
        ASSERT_TRUE(TryEncodeMSecsOfDay(c.h, c.m, c.s, c.ms, msecs));
        EXPECT_EQ(msecs, c.msecs);
        int h, m, s, ms;
        DecodeMSecsOfDay(c.msecs, h, m, s, ms);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(ms, c.ms);
    }
    std::int32_t msecs = 0;
    EXPECT_FALSE(TryEncodeMSecsOfDay(24, 0, 0, 0, msecs));
    EXPECT_FALSE(TryEncodeMSecsOfDay(0, 60, 0, 0, msecs));
    EXPECT_FALSE(TryEncodeMSecsOfDay(0, 0, 60, 0, msecs));
    EXPECT_FALSE(TryEncodeMSecsOfDay(0, 0, 0, 1000, msecs));
    EXPECT_FALSE(TryEncodeMSecsOfDay(-1, 0, 0, 0, msecs));
}

TEST(DateTime, DateTimeAndTimeStamp) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeTime(18, 0, 0, 0), 0.75);

    // 36526.75 is day 36526 after TDateTime's day 0, plus three quarters of a day: 36526 + 693594
    // = 730120, and 0.75 * 86400000 = 64800000 milliseconds.
    EXPECT_EQ(DateTimeToTimeStamp(36526.75), (TTimeStamp{64800000, 730120}));
    EXPECT_EQ(TimeStampToDateTime(TTimeStamp{64800000, 730120}), 36526.75);
    // Before 30 December 1899 the fraction still counts forward from midnight.
    EXPECT_EQ(DateTimeToTimeStamp(-1.25), (TTimeStamp{21600000, 693593}));
    EXPECT_EQ(TimeStampToDateTime(TTimeStamp{21600000, 693593}), -1.25);
    EXPECT_EQ(DateTimeToTimeStamp(0.0), (TTimeStamp{0, DateDelta}));
    // The time rounds to the nearest millisecond.
    EXPECT_EQ(DateTimeToTimeStamp(1.0 / MSecsPerDay * 0.6).Time, 1);

    int y, m, d, h, n, s, ms;
    DecodeDate(36526.75, y, m, d);
    DecodeTime(36526.75, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
    EXPECT_EQ(h * 10000 + n * 100 + s, 180000);
    EXPECT_EQ(ms, 0);
    EXPECT_EQ(DayOfWeek(36526.75), 7);

    const TTimeStamp noon{43200000, 730120};
    // The millisecond count starts at day number 0: days times 86400000, plus the time of day.
    EXPECT_EQ(TimeStampToMSecs(noon), 730120.0 * 86400000.0 + 43200000.0);
    EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(noon)), noon);
    // A whole number of days gives time 0 on that day, not 86400000 on the day before.
    EXPECT_EQ(MSecsToTimeStamp(730120.0 * 86400000.0), (TTimeStamp{0, 730120}));
}

TEST(DateTime, LeapYears) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    // A month outside 1..12 gives 0 days rather than an error.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

}  // namespace
}  // namespace rtl
