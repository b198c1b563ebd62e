#include "engine/support/expression_imports.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/rtl/exception.h"

namespace vantrel::expimport {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day number of 1 January 1970 (1 January of year 1 is day 1).
constexpr std::int32_t kUnixEpochDay = 719163;

// Days from 1 January 1970 to the date, proleptic Gregorian.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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
    if (!ReadNumber(p, 4, y) || *p++ != '-' || !ReadNumber(p, 2, m) || *p++ != '-' || !ReadNumber(p, 2, d))
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    if (d > kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) return false;
    day = static_cast<std::int32_t>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + kUnixEpochDay);
    return true;
}

// hh:mm[:ss], the standard time forms.
bool ParseTime(const char*& p, std::int32_t& ms) {
    int h = 0, mi = 0, s = 0;
    if (!ReadNumber(p, 2, h) || *p++ != ':' || !ReadNumber(p, 2, mi)) return false;
    if (*p == ':') {
        ++p;
        if (!ReadNumber(p, 2, s)) return false;
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    ms = ((h * 60 + mi) * 60 + s) * 1000;
    return true;
}

[[noreturn]] void ConvertError(const std::string& text, const char* what) {
    throw rtl::Exception("'" + text + "' is not a valid " + what);
}

}  // namespace

bool IsIdentStartChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 129 && u <= 254);
}

bool IsIdentChar(char c) { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

std::string UndoubleQuotes(const std::string& s) {
    // Double quotes first, then single quotes, each in one pass.
    auto undouble = [](const std::string& in, char quote) {
        std::string out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            out += in[i];
            if (in[i] == quote && i + 1 < in.size() && in[i + 1] == quote) ++i;
        }
        return out;
    };
    return undouble(undouble(s, '"'), '\'');
}

std::string RemoveLineBreaks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string FileBaseName(const std::string& name) {
    std::string base = name;
    const auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const auto dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base;
}

bool SameTextIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        if (up(static_cast<unsigned char>(a[i])) != up(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

char DecimalSeparator() { return '.'; }

std::int32_t TextToInteger(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) ConvertError(text, "integer value");
    return value;
}

double TextToFloat(const std::string& text) {
    std::string t = text;
    for (char& c : t)
        if (c == DecimalSeparator()) c = '.';
    double value = 0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, value);
    if (ec != std::errc() || ptr != end || t.empty()) ConvertError(text, "floating point value");
    return value;
}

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
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return static_cast<std::int32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms);
}

double CurrentTimestamp() {
    return static_cast<double>(static_cast<std::int64_t>(CurrentDate()) * kMsPerDay + CurrentTime());
}

bool TextToDateTimeValue(std::uint8_t* buffer, TEngineFieldType type) {
    const char* p = reinterpret_cast<const char*>(buffer);
    std::int32_t day = 0;
    std::int32_t ms = 0;
    bool ok = false;
    switch (type) {
        case FieldType::Date:
            ok = ParseDate(p, day) && *p == 0;
            break;
        case FieldType::Time:
            ok = ParseTime(p, ms) && *p == 0;
            break;
        case FieldType::Timestamp:
            ok = ParseDate(p, day) && (*p == 0 || (*p++ == ' ' && ParseTime(p, ms) && *p == 0));
            break;
        default:
            return true;
    }
    if (!ok) {
        day = 693594;  // 30 December 1899 at midnight, as a failed conversion leaves it
        ms = 0;
    }
    std::memset(buffer, 0, 251);
    if (type == FieldType::Date) {
        std::memcpy(buffer, &day, 4);
    } else if (type == FieldType::Time) {
        std::memcpy(buffer, &ms, 4);
    } else {
        const double stamp = static_cast<double>(static_cast<std::int64_t>(day) * kMsPerDay + ms);
        std::memcpy(buffer, &stamp, 8);
    }
    return ok;
}

}  // namespace vantrel::expimport
