#include "platform/rtl/currency.h"

#include <cmath>
#include <limits>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

using Wide = __int128;

constexpr Wide kRawMin = std::numeric_limits<std::int64_t>::min();
constexpr Wide kRawMax = std::numeric_limits<std::int64_t>::max();

Currency Checked(Wide raw) {
    if (raw < kRawMin || raw > kRawMax) throw EOverflow("Currency overflow");
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

// numerator / denominator rounded to the nearest integer, halves away from zero.
Wide DivideRounded(Wide numerator, Wide denominator) {
    Wide quotient = numerator / denominator;
    const Wide remainder = numerator % denominator;
    const Wide twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice >= (denominator < 0 ? -denominator : denominator))
        quotient += ((numerator < 0) != (denominator < 0)) ? -1 : 1;
    return quotient;
}

}  // namespace

Currency Currency::FromInt64(std::int64_t value) { return Checked(static_cast<Wide>(value) * kScale); }

Currency Currency::FromDouble(double value) {
    // Exact in the x87 extended type: 10000 adds 10 bits to a double's 53.
    const long double scaled = std::round(static_cast<long double>(value) * kScale);
    if (!std::isfinite(scaled) || scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L)
        throw EConvertError("Floating point value is not a valid currency value");
    return FromRaw(static_cast<std::int64_t>(scaled));
}

// Correctly rounded for every value below 2^53 ten-thousandths.
double Currency::ToDouble() const { return static_cast<double>(raw_) / kScale; }

Currency Currency::operator-() const { return Checked(-static_cast<Wide>(raw_)); }

Currency operator+(Currency a, Currency b) { return Checked(static_cast<Wide>(a.raw_) + b.raw_); }

Currency operator-(Currency a, Currency b) { return Checked(static_cast<Wide>(a.raw_) - b.raw_); }

Currency operator*(Currency a, Currency b) {
    return Checked(DivideRounded(static_cast<Wide>(a.raw_) * b.raw_, Currency::kScale));
}

Currency operator/(Currency a, Currency b) {
    if (b.raw_ == 0) throw EZeroDivide("Division by zero");
    return Checked(DivideRounded(static_cast<Wide>(a.raw_) * Currency::kScale, b.raw_));
}

}  // namespace rtl
