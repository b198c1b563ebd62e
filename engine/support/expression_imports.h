#pragma once
// What the expression engine takes from the format-settings, stored-value and
// value-conversion modules, in one place: each function forwards to its owner,
// or holds a stop-gap for the standard (language 0) settings until the owner
// exists.
#include <cstdint>
#include <string>

#include "engine/support/engine_field_type.h"

namespace vantrel::expimport {

// The run-time decimal separator of the current format settings.
char DecimalSeparator();
// The clock in stored value forms: day number, milliseconds of the day, and
// day number x 86,400,000 + milliseconds.
std::int32_t CurrentDate();
std::int32_t CurrentTime();
double CurrentTimestamp();

// Converts the NUL-terminated text in `buffer` (at least 251 bytes) in place to
// the stored form of a date, time or timestamp; false when it does not parse.
bool TextToDateTimeValue(std::uint8_t* buffer, TEngineFieldType type);

// Year, month and day of a day number (1 January of year 1 is day 1),
// proleptic Gregorian; day numbers below 1 give 0, 0, 0.
void DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);

// Collation under a table's language and sort ids: -1, 0 or 1. Length 0
// compares the whole NUL-terminated strings, otherwise that many leading
// characters of both. With ignoreCase the buffers may be upper-cased in place.
int CompareLangStr(std::uint16_t languageId, std::uint16_t sortId, char* s1, char* s2,
                   std::int32_t length, bool ignoreCase);
// Case mapping of a NUL-terminated string in place.
void LangUpperCase(std::uint16_t languageId, std::uint16_t sortId, char* text);
void LangLowerCase(std::uint16_t languageId, std::uint16_t sortId, char* text);

// The BCD form (decimal digits at the scale, then the scale digit) against
// fixed-point values with four decimals and floats; rounding half away from
// zero.
std::int64_t BcdToFixed(std::int64_t stored);
std::int64_t FixedToBcd(int scale, std::int64_t fixed);
double BcdToFloat(std::int64_t stored);
std::int64_t FloatToBcd(int scale, double value);
double RoundFloat(int scale, double value);

// Converts a value in place in a zero-filled buffer of kConvertBufferSize
// bytes between field types; false when it does not convert (the buffer then
// holds the target's zero value).
inline constexpr int kConvertBufferSize = 251;
bool ConvertFieldValue(TEngineFieldType fromType, int fromSize, TEngineFieldType toType, int toSize, int toScale,
                       void* buffer);

}  // namespace vantrel::expimport
