#pragma once
// Calendar arithmetic of the run-time layer. TDateTime counts days since
// 30 December 1899 with the time of day as the fraction; a time stamp counts
// days from 1 January of year 1 (day 1) plus milliseconds of the day, which
// is the form the engine stores. Dates follow the proleptic Gregorian
// calendar for years 1 to 9999.
#include <cstdint>

namespace rtl {

using TDateTime = double;

inline constexpr std::int32_t HoursPerDay = 24;
inline constexpr std::int32_t MinsPerDay = HoursPerDay * 60;
inline constexpr std::int32_t SecsPerDay = MinsPerDay * 60;
inline constexpr std::int32_t MSecsPerDay = SecsPerDay * 1000;
// Day number of 30 December 1899, the zero of TDateTime.
inline constexpr std::int32_t DateDelta = 693594;
// Day number of 31 December 9999, the last day the calendar functions accept.
inline constexpr std::int32_t MaxDayNumber = 3652059;

struct TTimeStamp {
    std::int32_t Time = 0;  // milliseconds since midnight
    std::int32_t Date = 0;  // day number, 1 January of year 1 is day 1
};

bool IsLeapYear(int year);
// Days of the month, 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

// Day number of a calendar date; false for a date outside 1-01-01 .. 9999-12-31.
bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber);
// Calendar date of a day number; false (and zeros) outside 1 .. MaxDayNumber.
bool DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Raise EConvertError on an invalid argument.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// The date part of a value outside the calendar's range decodes to zeros.
void DecodeDate(TDateTime date, int& year, int& month, int& day);
void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec);

// Rounds to the millisecond. A value whose day lies outside the calendar's
// range (or that is not finite) raises EConvertError.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError for a day number below 1 or a time outside the day.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

}  // namespace rtl
