#pragma once
// Stored forms of field values (the value part of a field in a record buffer
// and in the table files) and the decimal (BCD) form with its rounding.
//
//   string      text of up to the declared size, NUL-terminated
//   date        TStoredDate: day number, 1 January of year 1 is day 1
//               (30 December 1899 is day 693594, rtl::DateDelta)
//   boolean     TStoredBoolean: 0 false, 1 true
//   16/32-bit   signed integers; 16-bit unsigned
//   float       8-byte IEEE double (also money)
//   BCD         TStoredBCD: the decimal digits of the value at the field's
//               scale followed by one digit holding the scale (12.5 at scale
//               2 is 12502, -12.5 is -12502, 0 at scale 2 is 2)
//   time        TStoredTime: milliseconds since midnight
//   timestamp   TStoredTimeStamp: day number x 86,400,000 + milliseconds of
//               the day (rtl::TimeStampToMSecs / rtl::MSecsToTimeStamp)
//   BLOB        8-byte reference into the BLOB file
//   bytes       raw bytes of the declared size
// Calendar arithmetic for the date and time forms lives in
// platform/rtl/date_time.h (TTimeStamp has exactly these two forms).
//
// Rounding is half away from zero. A NaN or infinite float has no BCD form:
// it raises rtl::EConvertError, as does a value whose BCD form does not fit
// 64 bits.
#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"

namespace vantrel {

using TStoredDate = std::int32_t;
using TStoredTime = std::int32_t;
using TStoredTimeStamp = double;
using TStoredBoolean = std::uint16_t;
using TStoredBCD = std::int64_t;

// Scales 0 to 4 are the field scales; 5 to 9 still have a one-digit form.
inline constexpr int kMaxBCDScale = 4;

TStoredBCD FloatToBCD(int scale, double value);
double BCDToFloat(TStoredBCD stored);
// Rounds at min(scale, 4) decimals; a larger scale only adds zero digits.
TStoredBCD CurrToBCD(int scale, rtl::Currency value);
rtl::Currency BCDToCurr(TStoredBCD stored);

// Half away from zero at `scale` decimals: 2.5 -> 3, -2.5 -> -3, 0.125 -> 0.13
// at scale 2. The decision is taken on the double's exact binary value, so
// 2.675 (held as 2.67499999...) gives 2.67. NaN and infinities pass through.
double RoundFloat(int scale, double value);
// The same on a currency value; a scale of 4 or more leaves it unchanged.
rtl::Currency RoundCurr(int scale, rtl::Currency value);
// The integer part, towards zero. TruncFloat raises rtl::EConvertError for
// NaN, an infinity or a value outside the 64-bit range.
std::int64_t TruncFloat(double value);
std::int64_t TruncCurr(rtl::Currency value);
// X to a small non-negative power by repeated multiplication.
double FloatPower(int count, double x);
rtl::Currency CurrPower(int count, rtl::Currency x);
// "##############0", then "." and `scale` zeros when scale > 0.
std::string DecimalFormatMask(int scale);

// 0 stays 0, every other value becomes 1.
TStoredBoolean NormalizeBoolean(std::int64_t value);

// Raises rtl::EConvertError ("'NAN' is not a valid <form> value") for a NaN
// or infinite value; the BCD encoder calls it before encoding.
void CheckFiniteFloat(double value, const char* form);

}  // namespace vantrel
