#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

struct DayCase {
    int year, month, day;
    std::int32_t dayNumber;
};

const DayCase kDays[] = {
    {1, 1, 1, 1},           {1, 12, 31, 365},       {4, 2, 29, 1155},     {1899, 12, 30, 693594},
    {1900, 3, 1, 693655},   {2000, 1, 1, 730120},   {2000, 2, 29, 730179}, {2000, 12, 31, 730485},
    {2001, 3, 1, 730545},   {9999, 12, 31, 3652059},
};

TEST(DayNumber, EncodesAndDecodesTheCalendar) {
    for (const auto& c : kDays) {
        std::int32_t n = 0;
        ASSERT_TRUE(TryEncodeDayNumber(c.year, c.month, c.day, n)) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(n, c.dayNumber);
        int y = 0, m = 0, d = 0;
        ASSERT_TRUE(DecodeDayNumber(c.dayNumber, y, m, d));
        EXPECT_EQ(y * 10000 + m * 100 + d, c.year * 10000 + c.month * 100 + c.day);
    }
}

TEST(DayNumber, RoundTripsEveryDayOfTheFirstFourCenturies) {
    // One 400-year cycle holds every leap-year rule; the later ones repeat it.
    std::int32_t expected = 1;
    for (int y = 1; y <= 401; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d, ++expected) {
                std::int32_t n = 0;
                ASSERT_TRUE(TryEncodeDayNumber(y, m, d, n));
                ASSERT_EQ(n, expected);
                int yy, mm, dd;
                ASSERT_TRUE(DecodeDayNumber(n, yy, mm, dd));
                ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
            }
}

TEST(DayNumber, RefusesDatesOutsideTheCalendar) {
    std::int32_t n = 7;
    EXPECT_FALSE(TryEncodeDayNumber(2001, 2, 29, n));
    EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, n));
    EXPECT_FALSE(TryEncodeDayNumber(2001, 13, 1, n));
    EXPECT_FALSE(TryEncodeDayNumber(0, 12, 31, n));
    EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, n));
    EXPECT_FALSE(TryEncodeDayNumber(2001, 4, 31, n));
    EXPECT_EQ(n, 7);
    int y = 1, m = 1, d = 1;
    EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
    EXPECT_EQ(y + m + d, 0);
    EXPECT_FALSE(DecodeDayNumber(MaxDayNumber + 1, y, m, d));
}

TEST(DateTime, TimeStampsCountFromYearOne) {
    const TDateTime t = EncodeDate(2000, 1, 1) + EncodeTime(13, 45, 30, 250);
    const TTimeStamp stamp = DateTimeToTimeStamp(t);
    EXPECT_EQ(stamp.Date, 730120);
    EXPECT_EQ(stamp.Time, ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(stamp), t);
    EXPECT_EQ(DateTimeToTimeStamp(0).Date, DateDelta);

    // Before 30 December 1899 the day counts back while the time runs forward.
    const TTimeStamp early = DateTimeToTimeStamp(-1.25);
    EXPECT_EQ(early.Date, DateDelta - 1);
    EXPECT_EQ(early.Time, 6 * 3600 * 1000);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(early), -1.25);

    int h, n, s, ms;
    DecodeTime(t, h, n, s, ms);
    EXPECT_EQ(h * 1000000 + n * 10000 + s * 100, 13453000);
    EXPECT_EQ(ms, 250);
}

TEST(DateTime, InvalidArgumentsRaiseConvertErrors) {
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
    EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
    EXPECT_THROW(DateTimeToTimeStamp(std::numeric_limits<double>::quiet_NaN()), EConvertError);
    EXPECT_THROW(TimeStampToDateTime({0, 0}), EConvertError);
    EXPECT_THROW(TimeStampToDateTime({MSecsPerDay, 1}), EConvertError);
    int y = 1, m = 1, d = 1;
    DecodeDate(1e300, y, m, d);
    EXPECT_EQ(y + m + d, 0);
}

}  // namespace
}  // namespace rtl
