/*
 * Converts between number texts and integers, doubles and Currency values without using the C
 * library's locale. Float and currency parsing share ScanDecimalText, which reduces a text to a
 * sign, significant digits and a decimal exponent. TryStrToFloat rebuilds that as a canonical text
 * for std::from_chars, while TryStrToCurr counts ten-thousandths from the digits directly. Each
 * Str function wraps its Try function and raises EConvertError naming the quoted text.
 */
#include "platform/rtl/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the blanks around it.
std::string_view Trimmed(const std::string& text) {
    // The view points into text, so the caller's string must outlive it.
    std::string_view s(text);
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A number text split into sign, significant digits and a decimal exponent:
// the value is 0.Digits x 10^Exponent.
struct TDecimalText {
    bool Negative = false;
    std::string Digits;  // no leading zeros; empty for zero
    long Exponent = 0;
};

// Leading zeros are not stored but still count toward the point. For example, "00120.50E1"
// collects Digits "12050" with pointShift 3 and exponent 1; once the trailing zero goes, this
// gives Digits "1205" and Exponent 4, that is 0.1205 x 10^4 = 1205.
bool ScanDecimalText(const std::string& text, char decimalSeparator, TDecimalText& number) {
    std::string_view s = Trimmed(text);
    std::size_t i = 0;
    number = {};
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) number.Negative = s[i++] == '-';
    bool anyDigit = false;
    long pointShift = 0;  // digits before the separator, once leading zeros are gone
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        anyDigit = true;
        if (number.Digits.empty() && s[i] == '0') continue;
        number.Digits += s[i];
        ++pointShift;
    }
    if (i < s.size() && s[i] == decimalSeparator) {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            anyDigit = true;
            // Zeros right after the separator, before any significant digit, lower the exponent
            // instead. So "0.005" gives Digits "5" and pointShift -2, that is 0.5 x 10^-2.
            if (number.Digits.empty() && s[i] == '0') {
                --pointShift;
                continue;
            }
            number.Digits += s[i];
        }
    }
    // A sign alone, a lone separator or an empty text has no digit and is rejected, while "5." and
    // ".5" are accepted.
    if (!anyDigit) return false;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        if (i >= s.size() || !IsDigit(s[i])) return false;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            // Far beyond any double; capping keeps the sum from overflowing.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    // Any character left over, such as a thousands separator or a second sign, makes the whole
    // text invalid.
    if (i != s.size()) return false;
    while (!number.Digits.empty() && number.Digits.back() == '0') number.Digits.pop_back();
    number.Exponent = number.Digits.empty() ? 0 : pointShift + exponent;
    return true;
}

std::string QuotedText(const std::string& text) { return "'" + text + "'"; }

}  // namespace

bool TryStrToInt(const std::string& text, std::int32_t& value) {
    std::string_view s = Trimmed(text);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return false;
    }
    std::int32_t result = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), result);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    value = result;
    return true;
}

std::int32_t StrToInt(const std::string& text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError(QuotedText(text) + " is not a valid integer value");
    return value;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

bool TryStrToFloat(const std::string& text, double& value, char decimalSeparator) {
    TDecimalText number;
    if (!ScanDecimalText(text, decimalSeparator, number)) return false;
    if (number.Digits.empty()) {
        value = 0;
        return true;
    }
    // Rebuilt in the one form from_chars reads, whatever the separator was.
    const std::string canonical = "0." + number.Digits + "e" + std::to_string(number.Exponent);
    double result = 0;
    const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), result);
    // from_chars reports out of range for both overflow and underflow. Canonical mantissas are
    // below 1, so a negative exponent can only underflow, and only overflow fails.
    if (ec == std::errc::result_out_of_range && number.Exponent < 0) {
        result = 0;  // too small for a double: it reads as zero
    } else if (ec != std::errc() || end != canonical.data() + canonical.size() || !std::isfinite(result)) {
        return false;
    }
    value = number.Negative ? -result : result;
    return true;
}

double StrToFloat(const std::string& text, char decimalSeparator) {
    double value = 0;
    if (!TryStrToFloat(text, value, decimalSeparator))
        throw EConvertError(QuotedText(text) + " is not a valid floating point value");
    return value;
}

std::string FloatToStr(double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    constexpr int kPrecision = 15;
    // "d.dddddddddddddde+XX": the 15 significant digits, correctly rounded.
    char buffer[40];
    // Precision 14 after the point gives 15 significant digits. For example, 1234.5 becomes
    // "1.23450000000000e+03", then Digits "12345" once the trailing zeros go, exponent 3 and
    // intDigits 4, and is printed as "1234.5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, kPrecision - 1);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (IsDigit(c)) digits += c;
    int exponent = 0;
    // The exponent is parsed after the 'e', skipping a '+' but keeping a '-' so that from_chars
    // reads a negative exponent.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int intDigits = exponent + 1;  // digits before the decimal point

    std::string text = value < 0 ? "-" : "";
    // intDigits below -3 means a magnitude under 0.0001. So 0.00012 has intDigits -3 and prints
    // "0.00012", while 0.00001 has -4 and prints "1E-5".
    if (intDigits > kPrecision || intDigits < -3) {
        text += digits[0];
        if (digits.size() > 1) {
            text += decimalSeparator;
            text.append(digits, 1);
        }
        text += 'E';
        text += std::to_string(exponent);
    } else if (intDigits <= 0) {
        text += '0';
        text += decimalSeparator;
        text.append(static_cast<std::size_t>(-intDigits), '0');
        text += digits;
    } else {
        const auto whole = static_cast<std::size_t>(intDigits);
        // With no more significant digits than integer places, zeros fill the rest: 1.5e14 has
        // Digits "15" and intDigits 15, giving 15 followed by 13 zeros.
        if (digits.size() <= whole) {
            text += digits;
            text.append(whole - digits.size(), '0');
        } else {
            text.append(digits, 0, whole);
            text += decimalSeparator;
            text.append(digits, whole);
        }
    }
    return text;
}

bool TryStrToCurr(const std::string& text, Currency& value, char decimalSeparator) {
    TDecimalText number;
    if (!ScanDecimalText(text, decimalSeparator, number)) return false;
    // The digits before the fourth decimal make the count of ten-thousandths;
    // the digit after it rounds.
    const long whole = number.Exponent + 4;
    // More than 20 digits before the rounding place cannot fit an int64 raw value, and the cap
    // also keeps the 128-bit accumulation from overflowing.
    if (whole > 20) return false;
    unsigned __int128 raw = 0;
    for (long i = 0; i < whole; ++i)
        raw = raw * 10 + (i < static_cast<long>(number.Digits.size()) ? number.Digits[i] - '0' : 0);
    // For example, "12.34567" has Digits "1234567" and Exponent 2, so whole is 6, raw is 123456,
    // and the seventh digit 7 rounds it up to 123457, that is 12.3457. The rounding is on the
    // magnitude, before the sign is applied, and a negative whole leaves raw at 0.
    if (whole >= 0 && whole < static_cast<long>(number.Digits.size()) && number.Digits[whole] >= '5') ++raw;
    // A negative value may reach one more than int64's maximum, which is the magnitude of its
    // minimum.
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) +
                                    (number.Negative ? 1 : 0);
    if (raw > limit) return false;
    const auto magnitude = static_cast<__int128>(raw);
    value = Currency::FromRaw(static_cast<std::int64_t>(number.Negative ? -magnitude : magnitude));
    return true;
}

Currency StrToCurr(const std::string& text, char decimalSeparator) {
    Currency value;
    if (!TryStrToCurr(text, value, decimalSeparator))
        throw EConvertError(QuotedText(text) + " is not a valid floating point value");
    return value;
}

std::string CurrToStr(Currency value, char decimalSeparator) {
    const std::int64_t raw = value.Raw();
    // Unsigned, so that the most negative value has a magnitude too.
    const std::uint64_t magnitude = raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    std::string text = raw < 0 ? "-" : "";
    text += std::to_string(magnitude / Currency::kScale);
    // Adding kScale before making the text, then dropping its first character, pads the remainder
    // with leading zeros. With kScale 10000, a remainder of 50 gives "10050", then "0050", trimmed
    // to "005".
    std::string fraction = std::to_string(magnitude % Currency::kScale + Currency::kScale).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) {
        text += decimalSeparator;
        text += fraction;
    }
    return text;
}

}  // namespace rtl
