#include "platform/rtl/date_time.h"

#include <cmath>
#include <cstdlib>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

constexpr int kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Days from 1 January of year 1 up to the start of `year`.
std::int32_t DaysBeforeYear(int year) {
    const std::int32_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    std::int32_t n = DaysBeforeYear(year) + day;
    for (int m = 1; m < month; ++m) n += DaysInMonth(year, m);
    dayNumber = n;
    return true;
}

bool DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
    if (dayNumber < 1 || dayNumber > MaxDayNumber) {
        year = month = day = 0;
        return false;
    }
    // Whole 400-, 100-, 4- and 1-year cycles, as the Gregorian rules repeat.
    std::int32_t d = dayNumber - 1;
    int y = 1;
    const std::int32_t d400 = 146097, d100 = 36524, d4 = 1461;
    y += 400 * (d / d400);
    d %= d400;
    std::int32_t i = d / d100;
    if (i == 4) i = 3;  // the last day of a 400-year cycle
    y += 100 * i;
    d -= i * d100;
    y += 4 * (d / d4);
    d %= d4;
    i = d / 365;
    if (i == 4) i = 3;  // the last day of a leap year
    y += i;
    d -= i * 365;
    int m = 1;
    while (d >= DaysInMonth(y, m)) {
        d -= DaysInMonth(y, m);
        ++m;
    }
    year = y;
    month = m;
    day = d + 1;
    return true;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
    std::int32_t n = 0;
    if (!TryEncodeDayNumber(year, month, day, n)) return false;
    date = n - DateDelta;
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result)) throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime result = 0;
    if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError("Invalid argument to time encode");
    return result;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    // The range of the calendar in milliseconds, with a day of slack either
    // side so that the check below, not the cast, rejects wild values.
    const double limit = (static_cast<double>(MaxDayNumber) + 1) * MSecsPerDay;
    const double ms = std::round(value * MSecsPerDay);
    if (!std::isfinite(ms) || std::fabs(ms) > limit) throw EConvertError("Invalid date and time value");
    const auto whole = static_cast<std::int64_t>(ms);
    TTimeStamp stamp;
    // A negative value counts days backwards but its time of day forwards.
    stamp.Time = static_cast<std::int32_t>(std::llabs(whole) % MSecsPerDay);
    const std::int64_t date = DateDelta + whole / MSecsPerDay;
    if (date < 1 || date > MaxDayNumber) throw EConvertError("Invalid date and time value");
    stamp.Date = static_cast<std::int32_t>(date);
    return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    if (stamp.Date < 1 || stamp.Time < 0 || stamp.Time >= MSecsPerDay)
        throw EConvertError("Invalid time stamp");
    std::int64_t ms = static_cast<std::int64_t>(stamp.Date - DateDelta) * MSecsPerDay;
    ms += ms >= 0 ? stamp.Time : -static_cast<std::int64_t>(stamp.Time);
    return static_cast<double>(ms) / MSecsPerDay;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
    year = month = day = 0;
    try {
        DecodeDayNumber(DateTimeToTimeStamp(date).Date, year, month, day);
    } catch (const EConvertError&) {
    }
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
    hour = min = sec = msec = 0;
    std::int32_t ms = 0;
    try {
        ms = DateTimeToTimeStamp(time).Time;
    } catch (const EConvertError&) {
        return;
    }
    msec = ms % 1000;
    ms /= 1000;
    sec = ms % 60;
    ms /= 60;
    min = ms % 60;
    hour = ms / 60;
}

}  // namespace rtl
