/*
 * Supplies the engine with the clock, text-to-date parsing, day-number decoding, byte-wise
 * collation and case mapping, BCD conversions and in-place field value conversion. A date is a day
 * number in which 1 January of year 1 is day 1; it is built by adding kUnixEpochDay to
 * DaysFromCivil's Unix day count, and DecodeDayNumber undoes that sum. A timestamp is the day
 * times 86,400,000 plus the milliseconds of the day, held in a double. The BCD functions share the
 * private rounding and wrapping helpers, and FloatToBcd rounds through RoundFloat before scaling.
 * The language and sort ids are accepted but not used here.
 */
#include "engine/support/expression_imports.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/support/string_utils.h"


namespace vantrel::expimport {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 1 January 1970 (1 January of year 1 is day 1).
constexpr std::int32_t kUnixEpochDay = 719163;

// Days from 1 January 1970 to the date, proleptic Gregorian.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the previous year and the leap
    // day falls at a year's end. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 × 146097 + 135080 − 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 first makes the division floor for negative years, so era stays the 400-year
    // block that holds y.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads at most maxDigits digits and moves p past them, and returns false when there are none.
// Digits beyond the limit stay in place for the caller's next test, so '20245-01-01' fails when
// the fifth digit is checked against '-'.
bool ReadNumber(const char*& p, int maxDigits, int& value) {
    int digits = 0;
    value = 0;
    while (digits < maxDigits && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
        ++digits;
    }
    return digits > 0;
}

// yyyy-mm-dd, the standard short date form.
bool ParseDate(const char*& p, std::int32_t& day) {
    int y = 0, m = 0, d = 0;
    // Shorter fields are accepted as well, so '2024-1-5' parses as month 1, day 5.
    if (!ReadNumber(p, 4, y) || *p++ != '-' || !ReadNumber(p, 2, m) || *p++ != '-' || !ReadNumber(p, 2, d))
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years below 1 and months outside 1 to 12 are refused before kDays is indexed, which keeps m
    // − 1 within 0 to 11.
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    // February gets a 29th day only in leap years: the 29th is refused for 1900 and accepted for
    // 2000.
    if (d > kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) return false;
    day = static_cast<std::int32_t>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kUnixEpochDay);
    return true;
}

// hh:mm[:ss], the standard time forms.
bool ParseTime(const char*& p, std::int32_t& ms) {
    int h = 0, mi = 0, s = 0;
    // A one-digit hour or minute such as '9:05' is accepted, and the seconds field is optional.
    if (!ReadNumber(p, 2, h) || *p++ != ':' || !ReadNumber(p, 2, mi)) return false;
    if (*p == ':') {
        ++p;
        if (!ReadNumber(p, 2, s)) return false;
    }
    // Negative values cannot reach this test because ReadNumber reads only digits, so only the
    // upper bounds are checked.
    if (h > 23 || mi > 59 || s > 59) return false;
    // For example, 01:02:03 gives ((60 + 2) × 60 + 3) × 1000 = 3,723,000.
    ms = ((h * 60 + mi) * 60 + s) * 1000;
    return true;
}

}  // namespace

// Returns '.' whatever the system locale is.
char DecimalSeparator() { return '.'; }

std::int32_t CurrentDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int32_t>(DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                                   static_cast<unsigned>(local.tm_mday)) +
                                     kUnixEpochDay);
}

std::int32_t CurrentTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Only the sub-second part comes from the epoch count; the hours, minutes and seconds come
    // from the local broken-down time of the same clock reading.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return static_cast<std::int32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
}

double CurrentTimestamp() {
    // Day 2 at 1,000 ms gives 2 × 86,400,000 + 1,000 = 172,801,000.
    return static_cast<double>(static_cast<std::int64_t>(CurrentDate()) * kMsPerDay + CurrentTime());
}

bool TextToDateTimeValue(std::uint8_t* buffer, TEngineFieldType type) {
    const char* p = reinterpret_cast<const char*>(buffer);
    std::int32_t day = 0;
    std::int32_t ms = 0;
    bool ok = false;
    switch (type) {
        case FieldType::Date:
            // Trailing characters make the parse fail, so '2024-01-01x' is refused.
            ok = ParseDate(p, day) && *p == 0;
            break;
        case FieldType::Time:
            ok = ParseTime(p, ms) && *p == 0;
            break;
        case FieldType::Timestamp:
            // A timestamp accepts a date alone, which means midnight, or a date, one space and a
            // time.
            ok = ParseDate(p, day) && (*p == 0 || (*p++ == ' ' && ParseTime(p, ms) && *p == 0));
            break;
        // Types other than date, time and timestamp return true and leave the buffer untouched.
        default:
            return true;
    }
    // A failed parse still overwrites the text, with the fallback day and midnight; the caller can
    // tell only from the false return.
    if (!ok) {
        day = 693594;  // 30 December 1899 at midnight, as a failed conversion leaves it
        ms = 0;
    }
    // Clears all 251 bytes so that no text is left behind the 4- or 8-byte value.
    std::memset(buffer, 0, 251);
    if (type == FieldType::Date) {
        std::memcpy(buffer, &day, 4);
    } else if (type == FieldType::Time) {
        std::memcpy(buffer, &ms, 4);
    } else {
        // The product is formed in 64 bits before the conversion to double, so day × 86,400,000
        // cannot overflow 32 bits.
        const double stamp = static_cast<double>(static_cast<std::int64_t>(day) * kMsPerDay + ms);
        std::memcpy(buffer, &stamp, 8);
    }
    return ok;
}

namespace {

// Stop-gap collation and case mapping of language 0 until the collation
// module is merged: bytes as unsigned, the Windows-1252 case table.
char LowerCaseChar(char c) {
    // Built once, on first use, by inverting UpperCaseChar: each byte whose upper-case form
    // differs becomes the lower-case form of that upper byte. When several bytes share one
    // upper-case form, the highest of them wins.
    static const auto table = [] {
        std::array<char, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<char>(i);
        for (int i = 0; i < 256; ++i) {
            const char upper = UpperCaseChar(static_cast<char>(i));
            if (upper != static_cast<char>(i)) t[static_cast<unsigned char>(upper)] = static_cast<char>(i);
        }
        return t;
    }();
    return table[static_cast<unsigned char>(c)];
}

// Gives 10 to the power count; a count of 0 or below gives 1.
std::int64_t PowerOfTen(int count) {
    std::int64_t p = 1;
    for (int i = 0; i < count; ++i) p *= 10;
    return p;
}

// Half away from zero of n / d (d > 0).
__int128 DivideRounded(__int128 n, __int128 d) {
    const __int128 q = n / d;
    const __int128 r = n % d;
    if (r * 2 >= d) return q + 1;
    if (-r * 2 >= d) return q - 1;
    return q;
}

// Keeps the low 64 bits, so results outside the 64-bit range wrap around.
std::int64_t Wrap64(__int128 v) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(v)); }

// Rounds half away from zero through llround; NaN gives 0, and values beyond the 64-bit range stop
// at the nearest limit.
std::int64_t SaturatedRound(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(std::llround(v));
}

}  // namespace

void DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
    year = month = day = 0;
    if (dayNumber < 1) return;
    // Days from 1 March of year 0, then the civil date (Hinnant's algorithm).
    const std::int64_t z = static_cast<std::int64_t>(dayNumber) - kUnixEpochDay + 719468;
    // z is at least 306 here because dayNumber is at least 1, so plain division gives the era.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February are counted in the year after the March-based yoe.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int CompareLangStr(std::uint16_t, std::uint16_t, char* s1, char* s2, std::int32_t length,
                   bool ignoreCase) {
    // A length of 0 or below runs until the strings end. A positive length stops after that many
    // bytes or at a shared NUL, whichever comes first. 'ab' against 'abc' differs at index 2,
    // where 0 < 'c' gives −1.
    for (std::int32_t i = 0; length <= 0 || i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(s1[i]);
        unsigned char b = static_cast<unsigned char>(s2[i]);
        // Case folding works on local copies of the bytes and leaves both buffers as they are.
        if (ignoreCase) {
            a = static_cast<unsigned char>(UpperCaseChar(static_cast<char>(a)));
            b = static_cast<unsigned char>(UpperCaseChar(static_cast<char>(b)));
        }
        // Bytes compare as unsigned, so bytes from 128 upward sort after every ASCII character.
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) break;
    }
    return 0;
}

void LangUpperCase(std::uint16_t, std::uint16_t, char* text) {
    for (; *text; ++text) *text = UpperCaseChar(*text);
}

void LangLowerCase(std::uint16_t, std::uint16_t, char* text) {
    for (; *text; ++text) *text = LowerCaseChar(*text);
}

// Stop-gap decimal forms until the stored value forms module is merged.
std::int64_t BcdToFixed(std::int64_t stored) {
    // The last decimal digit of stored is the scale, the rest are the digits, and both carry the
    // sign. Stored −1232 gives scale 2 and digits −123, that is −1.23.
    const int scale = static_cast<int>(stored < 0 ? -(stored % 10) : stored % 10);
    const std::int64_t digits = stored / 10;
    // Scales up to 4 multiply exactly, so digits 123 at scale 2 become 12300. Larger scales divide
    // with rounding: stored 12345 has scale 5 and digits 1234, and becomes 123, that is 0.0123.
    if (scale <= 4) return Wrap64(static_cast<__int128>(digits) * PowerOfTen(4 - scale));
    return Wrap64(DivideRounded(digits, PowerOfTen(scale - 4)));
}

std::int64_t FixedToBcd(int scale, std::int64_t fixed) {
    // Rounds the four-decimal value to at most scale decimals, then pads with zeros for scales
    // above 4. FixedToBcd(2, 12345) rounds 12345 / 100 to 123 and stores 1232.
    const int rounding = scale < 4 ? scale : 4;
    __int128 digits = DivideRounded(fixed, PowerOfTen(4 - rounding));
    if (scale > 4) digits *= PowerOfTen(scale - 4);
    // The scale digit takes the sign of the digits, as BcdToFixed expects; zero digits keep the
    // scale positive.
    return Wrap64(digits * 10 + (digits < 0 ? -scale : scale));
}

double BcdToFloat(std::int64_t stored) {
    const int scale = static_cast<int>(stored < 0 ? -(stored % 10) : stored % 10);
    // Stored 1232 gives 123 / 100 = 1.23.
    return static_cast<double>(stored / 10) / static_cast<double>(PowerOfTen(scale));
}

std::int64_t FloatToBcd(int scale, double value) {
    // Rounds at the scale first, then scales up to digits: FloatToBcd(0, −2.5) rounds to −3 and
    // stores −30.
    const std::int64_t digits = SaturatedRound(RoundFloat(scale, value) * static_cast<double>(PowerOfTen(scale)));
    return Wrap64(static_cast<__int128>(digits) * 10 + (digits < 0 ? -scale : scale));
}

double RoundFloat(int scale, double value) {
    // Other values add or subtract 0.5 at the scale and truncate, so RoundFloat(0, 2.5) is 3 and
    // RoundFloat(0, −2.5) is −3.
    if (value == 0) return 0;
    const double p = std::pow(10.0, scale);
    return value > 0 ? std::trunc(value * p + 0.5) / p : std::trunc(value * p - 0.5) / p;
}

// Stop-gap conversion until the field value conversion module is merged:
// strings, integers and floats among themselves.
bool ConvertFieldValue(TEngineFieldType fromType, int fromSize, TEngineFieldType toType, int toSize, int toScale,
                       void* buffer) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Only these four types count as numbers here; BCD, dates and booleans are not converted by
    // this function.
    auto isNumber = [](TEngineFieldType t) {
        return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word || t == FieldType::Float;
    };
    double number = 0;
    bool ok = true;
    if (fromType == FieldType::String) {
        const char* text = reinterpret_cast<const char*>(bytes);
        char* end = nullptr;
        // The whole text must be used up: '12' converts, while '12a' fails and sets number to 0.
        number = std::strtod(text, &end);
        ok = end != text && *end == 0;
        if (!ok) number = 0;
    } else if (fromType == FieldType::SmallInt) {
        std::int16_t v;
        std::memcpy(&v, bytes, 2);
        number = v;
    } else if (fromType == FieldType::Word) {
        std::uint16_t v;
        std::memcpy(&v, bytes, 2);
        number = v;
    } else if (fromType == FieldType::Integer) {
        std::int32_t v;
        std::memcpy(&v, bytes, 4);
        number = v;
    } else if (fromType == FieldType::Float) {
        std::memcpy(&number, bytes, 8);
    }
    // When the types are the same, the value is kept and only the bytes past toSize are cleared.
    if (fromType == toType) {
        if (toSize < kConvertBufferSize) std::memset(bytes + toSize, 0, static_cast<std::size_t>(kConvertBufferSize - toSize));
        return true;
    }
    // Numbers become text with up to 15 significant digits: 0.1 gives '0.1' and 1e20 gives
    // '1e+20'.
    if (toType == FieldType::String) {
        // A source that is not a number returns false and leaves the buffer as it was.
        if (!isNumber(fromType)) return false;
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", number);
        std::memset(bytes, 0, kConvertBufferSize);
        std::memcpy(bytes, text, std::strlen(text));
        return true;
    }
    if (!isNumber(toType) || !(isNumber(fromType) || fromType == FieldType::String)) return false;
    std::memset(bytes, 0, kConvertBufferSize);
    // Truncates toward zero. NaN, infinities and magnitudes of 9e18 or more give 0 rather than a
    // clamped value.
    const std::int64_t whole = std::isfinite(number) && std::fabs(number) < 9e18 ? static_cast<std::int64_t>(number) : 0;
    // SmallInt and Word keep the low 16 bits and Integer the low 32, so 70000 stored as a Word
    // becomes 4464.
    if (toType == FieldType::SmallInt || toType == FieldType::Word) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::uint64_t>(whole));
        std::memcpy(bytes, &v, 2);
    } else if (toType == FieldType::Integer) {
        const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
        std::memcpy(bytes, &v, 4);
    } else {
        std::memcpy(bytes, &number, 8);
    }
    (void)fromSize;
    (void)toScale;
    // A string that failed to parse has still stored the target's zero value, but the function
    // returns false.
    return ok;
}

}  // namespace vantrel::expimport
