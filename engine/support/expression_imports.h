#pragma once
// What the expression engine takes from the run-time format settings, the
// clock and the value conversion, in one place. TextToDateTimeValue is a
// stop-gap for the standard (language 0) forms until the value conversion
// module provides it.
#include <cstdint>
#include <string>

#include "engine/support/field_types.h"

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

}  // namespace vantrel::expimport
