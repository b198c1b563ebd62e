#pragma once
// What the expression engine takes from the string, value and format-settings
// modules, in one place. Each function forwards to its owner (or holds a
// stop-gap until the owner exists), so the expression code never depends on
// where these live.
#include <cstdint>
#include <string>

#include "engine/support/engine_field_type.h"

namespace vantrel::expimport {

// Lexer character classes.
bool IsIdentStartChar(char c);
bool IsIdentChar(char c);
bool IsDigitChar(char c);

// Doubled single and double quotes become one.
std::string UndoubleQuotes(const std::string& s);
std::string RemoveLineBreaks(const std::string& s);
// The file name without directory and extension.
std::string FileBaseName(const std::string& name);
// Names and keywords compare ignoring case (the engine's standard case table).
bool SameTextIgnoreCase(const std::string& a, const std::string& b);

// The run-time decimal separator of the current format settings.
char DecimalSeparator();
// Text to number with the run-time conversion error on failure.
std::int32_t TextToInteger(const std::string& text);
double TextToFloat(const std::string& text);

// The clock in stored value forms: day number, milliseconds of the day, and
// day number x 86,400,000 + milliseconds.
std::int32_t CurrentDate();
std::int32_t CurrentTime();
double CurrentTimestamp();

// Converts the NUL-terminated text in `buffer` (at least 251 bytes) in place to
// the stored form of a date, time or timestamp; false when it does not parse.
bool TextToDateTimeValue(std::uint8_t* buffer, TEngineFieldType type);

}  // namespace vantrel::expimport
