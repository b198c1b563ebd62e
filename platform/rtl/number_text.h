#pragma once
// Text forms of integers and floats. Texts may carry blanks before and after
// the number; floats use the decimal separator given (the format settings'
// one in the engine) and no thousands separators. Parsing and formatting do
// not depend on the C library's locale.
#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"

namespace rtl {

// A 32-bit signed integer in decimal with an optional sign.
bool TryStrToInt(const std::string& text, std::int32_t& value);
// Raises EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
std::string IntToStr(std::int64_t value);

// [sign] digits [separator digits] [E [sign] digits]; at least one digit
// before the exponent. A value beyond the double range does not convert.
bool TryStrToFloat(const std::string& text, double& value, char decimalSeparator);
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const std::string& text, char decimalSeparator);
// General format with 15 significant digits: fixed notation while the value
// has at most 15 integer digits and is not below 0.0001 in magnitude, else
// scientific ("1.5E20", "1E-5"); trailing zeros are dropped.
std::string FloatToStr(double value, char decimalSeparator);

// A float text (as above) rounded to 4 decimals, halves away from zero,
// without passing through a double; a value beyond the currency range does
// not convert.
bool TryStrToCurr(const std::string& text, Currency& value, char decimalSeparator);
// Raises EConvertError "'<text>' is not a valid floating point value".
Currency StrToCurr(const std::string& text, char decimalSeparator);
// Fixed notation with the decimals the value has (at most 4): "12.5", "-3".
std::string CurrToStr(Currency value, char decimalSeparator);

}  // namespace rtl
