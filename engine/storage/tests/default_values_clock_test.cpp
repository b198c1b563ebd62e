// Defaults that read the clock (DATE, TIME, NOW) take the date and the time
// of day from one reading, also when the clock passes midnight in between.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/table/record_values.h"
#include "engine/storage/tests/storage_fixture.h"
#include "engine/support/text/field_types.h"
#include "platform/rtl/clock.h"

namespace vantrel {
namespace {

class DefaultsAcrossMidnight : public LibraryTest {
protected:
    void TearDown() override {
        rtl::SetClockForTesting({});
        LibraryTest::TearDown();
    }
};

template <class T>
T ValueOf(const std::vector<std::uint8_t>& record, const TFieldDescriptor& field) {
    T value{};
    std::memcpy(&value, record.data() + field.Offset + 1, sizeof value);
    return value;
}

TEST_F(DefaultsAcrossMidnight, EveryDefaultIsOneInstant) {
    // Every reading alternates between the last millisecond of one day and
    // the first of the next, the worst a clock can do to two readings.
    rtl::TTimeStamp before;
    ASSERT_TRUE(rtl::TryEncodeDayNumber(2023, 12, 31, before.Date));
    before.Time = rtl::MSecsPerDay - 1;
    const rtl::TTimeStamp after{0, before.Date + 1};
    int readings = 0;
    rtl::SetClockForTesting({[&] { return readings++ % 2 == 0 ? before : after; }, nullptr});

    std::vector<TFieldDescriptor> fields = Layout({MakeField(1, "At", eftTime), MakeField(2, "StampAt", eftTimeStamp),
                                                   MakeField(3, "Day", eftDate), MakeField(4, "Moment", eftTimeStamp)});
    fields[0].DefaultValue.Set("TIME");
    fields[1].DefaultValue.Set("TIME");
    fields[2].DefaultValue.Set("DATE");
    fields[3].DefaultValue.Set("NOW");
    const std::int32_t size = fields.back().Offset + 1 + fields.back().PhysicalSize;

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        readings = start;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(size));
        WriteDefaultValues(fields, record.data(), 0, 0);

        const auto at = ValueOf<std::int32_t>(record, fields[0]);
        EXPECT_TRUE(at == before.Time || at == after.Time) << at;
        // A time on day 0 as a timestamp: the day number of 30 December 1899.
        const double stampAt = ValueOf<double>(record, fields[1]) - double{rtl::DateDelta} * rtl::MSecsPerDay;
        EXPECT_TRUE(stampAt == before.Time || stampAt == after.Time) << stampAt;
        const auto day = ValueOf<std::int32_t>(record, fields[2]);
        EXPECT_TRUE(day == before.Date || day == after.Date) << day;
        const double moment = ValueOf<double>(record, fields[3]);
        EXPECT_TRUE(moment == rtl::TimeStampToMSecs(before) || moment == rtl::TimeStampToMSecs(after)) << moment;
    }
}

}  // namespace
}  // namespace vantrel
