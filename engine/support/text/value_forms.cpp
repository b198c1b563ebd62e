/*
 * Converts between doubles, Currency and the stored BCD form, a signed 64-bit integer whose
 * magnitude is the value's digits at `scale` decimals times 10 plus the scale, with the integer's
 * sign as the value's sign. ComposeBCD builds this form and DecodeBCD splits it, and every
 * conversion goes through them. The rounding helpers round half away from zero, and invalid input
 * raises rtl::EConvertError.
 */
#include "engine/support/text/value_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/rtl/exception.h"

namespace vantrel {
namespace {

// Indexed by a scale, 0 to 9, the range that CheckScale allows.
constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

void CheckScale(int scale) {
    if (scale < 0 || scale > 9) throw rtl::EConvertError("Invalid BCD scale " + std::to_string(scale));
}

[[noreturn]] void RaiseOutOfRange(const std::string& text) {
    throw rtl::EConvertError("'" + text + "' is not a valid BCD value");
}

std::string FloatText(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The BCD form of a value whose magnitude at `scale` decimals is `digits`:
// the digits followed by the scale digit, with the sign; zero has no sign.
TStoredBCD ComposeBCD(bool negative, std::uint64_t digits, int scale, const std::string& valueText) {
    // Example: -12.34 at scale 2 has digits 1234, so the magnitude is 12342 and the stored value
    // is -12342. Overflow while building the magnitude is reported as out of range.
    std::uint64_t magnitude = 0;
    if (__builtin_mul_overflow(digits, 10u, &magnitude) || __builtin_add_overflow(magnitude, scale, &magnitude))
        RaiseOutOfRange(valueText);
    // A negative value may reach 2^63, so the smallest int64 value can still be stored.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) RaiseOutOfRange(valueText);
    // A zero keeps a positive sign, so a rounded -0.00 is stored as 2, not -2.
    if (digits == 0 || !negative) return static_cast<TStoredBCD>(magnitude);
    return static_cast<TStoredBCD>(0 - magnitude);
}

struct DecodedBCD {
    bool negative;
    std::uint64_t digits;  // the value x 10^scale
    int scale;
};

DecodedBCD DecodeBCD(TStoredBCD stored) {
    const bool negative = stored < 0;
    // Negating in unsigned arithmetic avoids overflow for the smallest int64 value.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(stored) : static_cast<std::uint64_t>(stored);
    return {negative, magnitude / 10, static_cast<int>(magnitude % 10)};
}

}  // namespace

void CheckFiniteFloat(double value, const char* form) {
    if (!std::isfinite(value)) throw rtl::EConvertError("'" + FloatText(value) + "' is not a valid " + form + " value");
}

TStoredBCD FloatToBCD(int scale, double value) {
    CheckScale(scale);
    CheckFiniteFloat(value, "BCD");
    const double rounded = RoundFloat(scale, value);
    // The decimal text of the rounded value at `scale` decimals, without its
    // separator, is the digit part of the form.
    char text[400];
    // fabs keeps the sign out of the text. The buffer has room for the fixed form of the largest
    // double (about 309 digits) plus 9 decimals; values too large for the form are caught when the
    // digits are summed.
    const auto result = std::to_chars(text, text + sizeof text, std::fabs(rounded), std::chars_format::fixed, scale);
    std::uint64_t digits = 0;
    for (const char* p = text; p != result.ptr; ++p) {
        if (*p == '.') continue;
        if (__builtin_mul_overflow(digits, 10u, &digits) || __builtin_add_overflow(digits, *p - '0', &digits))
            RaiseOutOfRange(FloatText(value));
    }
    // A tiny negative value that rounds to -0.0 fails rounded < 0, so it is stored as a positive
    // zero.
    return ComposeBCD(rounded < 0, digits, scale, FloatText(value));
}

double BCDToFloat(TStoredBCD stored) {
    const DecodedBCD bcd = DecodeBCD(stored);
    if (bcd.digits == 0) return 0;
    // Through the decimal text, so that the result is the double nearest to
    // the decimal value.
    const std::uint64_t unit = kPowersOfTen[bcd.scale];
    char text[48];
    // Digits 1234 at scale 2 give unit 100 and the text "12.34"; the zero padding keeps leading
    // zeros of the fraction, so digits 1005 at scale 3 give "1.005".
    const int length = std::snprintf(text, sizeof text, "%llu.%0*llu", static_cast<unsigned long long>(bcd.digits / unit),
                                     bcd.scale, static_cast<unsigned long long>(bcd.digits % unit));
    double value = 0;
    std::from_chars(text, text + length, value);
    return bcd.negative ? -value : value;
}

TStoredBCD CurrToBCD(int scale, rtl::Currency value) {
    CheckScale(scale);
    // The raw Currency value is read as the value times 10^kMaxBCDScale, so digits beyond
    // kMaxBCDScale decimals cannot exist. A larger scale gets the missing decimals appended as
    // zeros.
    const int roundScale = scale < kMaxBCDScale ? scale : kMaxBCDScale;
    const rtl::Currency rounded = RoundCurr(roundScale, value);
    const bool negative = rounded.Raw() < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(rounded.Raw()) : static_cast<std::uint64_t>(rounded.Raw());
    std::uint64_t digits = magnitude / kPowersOfTen[kMaxBCDScale - roundScale];
    if (__builtin_mul_overflow(digits, kPowersOfTen[scale - roundScale], &digits))
        RaiseOutOfRange(FloatText(rounded.ToDouble()));
    return ComposeBCD(negative, digits, scale, FloatText(rounded.ToDouble()));
}

rtl::Currency BCDToCurr(TStoredBCD stored) {
    const DecodedBCD bcd = DecodeBCD(stored);
    std::uint64_t raw = 0;
    if (bcd.scale <= kMaxBCDScale) {
        if (__builtin_mul_overflow(bcd.digits, kPowersOfTen[kMaxBCDScale - bcd.scale], &raw) ||
            raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw rtl::EConvertError("'" + std::to_string(stored) + "' is not a valid currency value");
    } else {
        const std::uint64_t unit = kPowersOfTen[bcd.scale - kMaxBCDScale];
        // The extra decimals are rounded half up on the magnitude; the sign is applied afterwards,
        // so this is half away from zero.
        raw = bcd.digits / unit + (bcd.digits % unit * 2 >= unit ? 1 : 0);
    }
    const auto signedRaw = static_cast<std::int64_t>(raw);
    return rtl::Currency::FromRaw(bcd.negative ? -signedRaw : signedRaw);
}

double RoundFloat(int scale, double value) {
    // Zero, NaN and the infinities come back unchanged.
    if (value == 0 || !std::isfinite(value)) return value;
    if (scale < 0) scale = 0;
    // A double times 10^scale (scale <= 4) is exact in the x87 extended type,
    // so the half-way test sees the double's true value.
    const long double factor = std::pow(10.0L, scale);
    const long double scaled = static_cast<long double>(value) * factor;
    const long double rounded = std::round(scaled);
    // A value that is already whole at this scale is returned as it is, so dividing cannot
    // introduce any rounding error.
    if (rounded == scaled) return value;
    return static_cast<double>(rounded) / static_cast<double>(factor);
}

rtl::Currency RoundCurr(int scale, rtl::Currency value) {
    if (scale >= kMaxBCDScale) return value;
    if (scale < 0) scale = 0;
    const auto unit = static_cast<std::int64_t>(kPowersOfTen[kMaxBCDScale - scale]);
    const std::int64_t raw = value.Raw();
    std::int64_t quotient = raw / unit;
    const std::int64_t remainder = raw % unit;
    // Half away from zero: with unit 100, raw -150 gives quotient -1 and remainder -50, and 50 * 2
    // >= 100 makes the quotient -2.
    if ((remainder < 0 ? -remainder : remainder) * 2 >= unit) quotient += raw < 0 ? -1 : 1;
    std::int64_t rounded = 0;
    if (__builtin_mul_overflow(quotient, unit, &rounded)) throw rtl::EOverflow("Currency overflow");
    return rtl::Currency::FromRaw(rounded);
}

std::int64_t TruncFloat(double value) {
    const double whole = std::trunc(value);
    // The negated range test also rejects NaN, and it excludes 2^63, which does not fit an int64.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        throw rtl::EConvertError("'" + FloatText(value) + "' is not a valid integer value");
    return static_cast<std::int64_t>(whole);
}

// Integer division truncates toward zero, so -1.5 gives -1.
std::int64_t TruncCurr(rtl::Currency value) { return value.Raw() / rtl::Currency::kScale; }

double FloatPower(int count, double x) {
    // A count of zero or less gives 1, and a zero base returns 0 without looping.
    if (count <= 0) return 1;
    double result = x;
    if (x == 0) return result;
    for (int i = 1; i < count; ++i) result *= x;
    return result;
}

rtl::Currency CurrPower(int count, rtl::Currency x) {
    if (count <= 0) return rtl::Currency::FromInt64(1);
    rtl::Currency result = x;
    if (x.Raw() == 0) return result;
    for (int i = 1; i < count; ++i) result *= x;
    return result;
}

std::string DecimalFormatMask(int scale) {
    // Fifteen digit positions that end in 0, so a zero value still shows as "0"; the scale adds
    // that many fixed decimals.
    std::string mask = "##############0";
    if (scale > 0) mask += "." + std::string(static_cast<std::size_t>(scale), '0');
    return mask;
}

// Any non-zero value becomes 1.
TStoredBoolean NormalizeBoolean(std::int64_t value) { return value == 0 ? 0 : 1; }

}  // namespace vantrel
