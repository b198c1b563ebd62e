#pragma once
// Dates and times of the run-time layer. Two scales:
// - TDateTime: days since 30 December 1899 as a double, the fraction being the
//   time of day (a negative value's fraction still counts forward from its
//   midnight: -1.25 is 29 December 1899, 06:00).
// - TTimeStamp: a day number counting 1 January of year 1 as day 1 and the
//   milliseconds of that day. These are the stored date and time forms of the
//   engine's tables; a stored timestamp is Date x MSecsPerDay + Time.
// Days follow the proleptic Gregorian calendar, years 1 to 9999.
#include <cstdint>

namespace rtl {

using TDateTime = double;

struct TTimeStamp {
    std::int32_t Time = 0;  // milliseconds since midnight
    std::int32_t Date = 0;  // day number, 1 January 0001 = 1
    bool operator==(const TTimeStamp&) const = default;
};

inline constexpr std::int32_t MSecsPerDay = 86'400'000;
// Day number of 30 December 1899, day 0 of TDateTime.
inline constexpr std::int32_t DateDelta = 693'594;
// Day number of 31 December 9999, the last encodable day.
inline constexpr std::int32_t MaxDayNumber = 3'652'059;

bool IsLeapYear(int year);
// Days of a month (28 to 31); 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Day numbers. Encoding fails for a date outside 1-01-01..9999-12-31 or a day
// not in its month; decoding fails for a day number outside 1..MaxDayNumber.
bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber);
bool DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);
// 1 = Sunday .. 7 = Saturday.
int DayNumberDayOfWeek(std::int32_t dayNumber);

// Milliseconds of the day; encoding fails outside 0:00:00.000..23:59:59.999.
bool TryEncodeMSecsOfDay(int hour, int minute, int second, int msec, std::int32_t& msecs);
void DecodeMSecsOfDay(std::int32_t msecs, int& hour, int& minute, int& second, int& msec);

// TDateTime. The Encode forms raise EConvertError where the Try forms fail.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeDate(int year, int month, int day);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
int DayOfWeek(TDateTime value);

// Between the two scales; the time is rounded to the nearest millisecond.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Date x MSecsPerDay + Time, and back.
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

}  // namespace rtl
