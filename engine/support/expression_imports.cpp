#include "engine/support/expression_imports.h"

#include <chrono>
#include <cstring>
#include <ctime>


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

}  // namespace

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
        case eftDate:
            ok = ParseDate(p, day) && *p == 0;
            break;
        case eftTime:
            ok = ParseTime(p, ms) && *p == 0;
            break;
        case eftTimeStamp:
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
    if (type == eftDate) {
        std::memcpy(buffer, &day, 4);
    } else if (type == eftTime) {
        std::memcpy(buffer, &ms, 4);
    } else {
        const double stamp = static_cast<double>(static_cast<std::int64_t>(day) * kMsPerDay + ms);
        std::memcpy(buffer, &stamp, 8);
    }
    return ok;
}

}  // namespace vantrel::expimport
