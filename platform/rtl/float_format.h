#pragma once
// FormatFloat: a number through a display format, as the numeric fields
// show it. Format letters:
//   0        a digit, shown even when it is a leading or trailing zero
//   #        a digit, left out when it is a leading or trailing zero
//   .        the decimal separator (the first one counts)
//   ,        thousands separators in the integer part
//   '..' ".." literal text; any other character stands for itself
// Up to three sections separated by ';' format positive, negative and zero
// values; the negative section shows no sign of its own, and an empty
// section falls back to the first. The value is rounded to the decimals the
// format shows, halves away from zero. An empty format gives FloatToStr.
#include <string>

#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings);

}  // namespace rtl
