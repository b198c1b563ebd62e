#include "platform/rtl/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace rtl {
namespace {

// Replaces the clock for one test: each reading takes the next stamp of the
// list (the last one repeats), as if the clock moved between readings.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { SetClockForTesting({}); }

    void Readings(std::vector<TTimeStamp> stamps) {
        stamps_ = std::move(stamps);
        next_ = 0;
        SetClockForTesting({[this] { return stamps_[std::min(next_++, stamps_.size() - 1)]; }, nullptr});
    }

    std::vector<TTimeStamp> stamps_;
    std::size_t next_ = 0;
};

TTimeStamp Stamp(int year, int month, int day, int hour, int minute, int second, int msec) {
    TTimeStamp s;
    EXPECT_TRUE(TryEncodeDayNumber(year, month, day, s.Date));
    EXPECT_TRUE(TryEncodeMSecsOfDay(hour, minute, second, msec, s.Time));
    return s;
}

// Each answer comes from one reading: a clock that passes midnight between
// two readings cannot give a negative time of day or a date of the wrong day.
TEST_F(ClockTest, AnswersAcrossMidnightComeFromOneReading) {
    const TTimeStamp before = Stamp(2024, 2, 29, 23, 59, 59, 999);
    const TTimeStamp after = Stamp(2024, 3, 1, 0, 0, 0, 0);

    Readings({before, after});
    EXPECT_DOUBLE_EQ(CurrentTime(), 86399999.0 / MSecsPerDay);
    Readings({before, after});
    EXPECT_DOUBLE_EQ(CurrentDate(), EncodeDate(2024, 2, 29));
    Readings({before, after});
    EXPECT_DOUBLE_EQ(Now(), EncodeDate(2024, 2, 29) + 86399999.0 / MSecsPerDay);
    Readings({before, after});
    EXPECT_EQ(CurrentTimeStamp(), before);
    EXPECT_EQ(CurrentTimeStamp(), after);
    // The time of the next day's first millisecond is 0, not a day.
    EXPECT_DOUBLE_EQ(CurrentTime(), 0.0);
    EXPECT_DOUBLE_EQ(CurrentDate(), EncodeDate(2024, 3, 1));
}

TEST_F(ClockTest, TheSystemClockComesBackWhenTheSourceIsReset) {
    Readings({Stamp(1999, 12, 31, 12, 0, 0, 0)});
    SetClockForTesting({nullptr, [] { return 4242u; }});
    EXPECT_EQ(TickCount(), 4242u);
    EXPECT_GT(CurrentTimeStamp().Date, Stamp(2020, 1, 1, 0, 0, 0, 0).Date) << "the local clock is the system's again";
    SetClockForTesting({});
    const std::uint32_t first = TickCount();
    const std::uint32_t second = TickCount();
    EXPECT_LE(static_cast<std::uint32_t>(second - first), 60000u) << "a steady count";
    const TTimeStamp now = CurrentTimeStamp();
    EXPECT_GE(now.Time, 0);
    EXPECT_LT(now.Time, MSecsPerDay);
}

}  // namespace
}  // namespace rtl
