#include "platform/rtl/date_time.h"

#include <cmath>
#include <cstdlib>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber) {
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return false;
    const int y = year - 1;
    dayNumber = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
    return true;
}

bool DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
    if (dayNumber < 1 || dayNumber > MaxDayNumber) return false;
    constexpr int kDays400 = 146'097, kDays100 = 36'524, kDays4 = 1'461;
    int t = dayNumber - 1;
    int y = 1 + 400 * (t / kDays400);
    t %= kDays400;
    int centuries = t / kDays100;
    if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
    y += 100 * centuries;
    t -= centuries * kDays100;
    y += 4 * (t / kDays4);
    t %= kDays4;
    int years = t / 365;
    if (years == 4) years = 3;  // the last day of a leap cycle
    y += years;
    t -= years * 365;  // day of the year, 0-based
    const int leap = IsLeapYear(y);
    int m = 12;
    while (kDaysBeforeMonth[leap][m] > t) --m;
    year = y;
    month = m;
    day = t - kDaysBeforeMonth[leap][m] + 1;
    return true;
}

int DayNumberDayOfWeek(std::int32_t dayNumber) {
    // Day 1 (1 January 0001) was a Monday.
    int r = dayNumber % 7;
    if (r < 0) r += 7;
    return r + 1;
}

bool TryEncodeMSecsOfDay(int hour, int minute, int second, int msec, std::int32_t& msecs) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    return true;
}

void DecodeMSecsOfDay(std::int32_t msecs, int& hour, int& minute, int& second, int& msec) {
    msec = msecs % 1000;
    msecs /= 1000;
    second = msecs % 60;
    msecs /= 60;
    minute = msecs % 60;
    hour = msecs / 60;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    std::int32_t dayNumber = 0;
    if (!TryEncodeDayNumber(year, month, day, dayNumber)) return false;
    value = dayNumber - DateDelta;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value)) throw EConvertError("Invalid argument to date encode");
    return value;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    if (!DecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day)) year = month = day = 0;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
    std::int32_t msecs = 0;
    if (!TryEncodeMSecsOfDay(hour, minute, second, msec, msecs)) return false;
    value = static_cast<double>(msecs) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, msec, value)) throw EConvertError("Invalid argument to time encode");
    return value;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    DecodeMSecsOfDay(DateTimeToTimeStamp(value).Time, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value) { return DayNumberDayOfWeek(DateTimeToTimeStamp(value).Date); }

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    const auto msecs = static_cast<std::int64_t>(std::llround(value * MSecsPerDay));
    TTimeStamp stamp;
    stamp.Date = static_cast<std::int32_t>(DateDelta + msecs / MSecsPerDay);
    stamp.Time = static_cast<std::int32_t>(std::llabs(msecs) % MSecsPerDay);
    return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    const double days = static_cast<double>(stamp.Date) - DateDelta;
    const double fraction = static_cast<double>(stamp.Time) / MSecsPerDay;
    return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
    return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
    const auto whole = static_cast<std::int64_t>(std::llround(msecs));
    TTimeStamp stamp;
    stamp.Date = static_cast<std::int32_t>(whole / MSecsPerDay);
    stamp.Time = static_cast<std::int32_t>(whole % MSecsPerDay);
    return stamp;
}

}  // namespace rtl
