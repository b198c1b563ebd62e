#pragma once
// Texts as field values: the stored date, time and timestamp forms of a text,
// the checks that decide whether a default, minimum, maximum or constant text
// is a valid value of a field type, and the boolean texts. Everything reads
// the process's current format settings, so a caller converting for a table
// switches them to the table's language first.
#include <string>

#include "engine/support/text/field_types.h"

namespace vantrel {

// Converts the NUL-terminated text in `buffer` in place to the stored form of
// a date (day number, 4 bytes), time (milliseconds of the day, 4 bytes) or
// timestamp (milliseconds as a double, 8 bytes); the buffer must hold at least
// 8 bytes. A text that does not parse stores 30 December 1899 at midnight and
// gives false. Any other type leaves the buffer alone and gives true.
bool TextToDateTimeValue(char* buffer, TEngineFieldType fieldType);

// Whether a default, minimum, maximum or constant text is acceptable for the
// type: any text for strings, bytes and BLOBs and an empty text for every
// type; the keywords DATE, TIME and NOW (any case) where they apply.
bool IsValidValueText(const std::string& text, TEngineFieldType fieldType);

bool IsWordText(const std::string& text);      // 0 .. 65535
bool IsSmallIntText(const std::string& text);  // -32768 .. 32767
bool IsIntegerText(const std::string& text);   // 32-bit signed
bool IsFloatText(const std::string& text);
bool IsCurrencyText(const std::string& text);  // fits the 4-decimal fixed point
bool IsBooleanText(const std::string& text);
bool IsDateText(const std::string& text);
bool IsTimeText(const std::string& text);
bool IsDateTimeText(const std::string& text);

// "TRUE" or "FALSE" in any case; anything else raises rtl::EConvertError
// "'<text>' is not a valid boolean value".
bool TextToBoolean(const std::string& text);
// "True" or "False".
std::string BooleanToText(bool value);

}  // namespace vantrel
