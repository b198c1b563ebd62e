#include "engine/support/expression_imports.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vantrel::expimport {
namespace {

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
    return ReadNumber(p, 4, y) && *p++ == '-' && ReadNumber(p, 2, m) && *p++ == '-' && ReadNumber(p, 2, d) &&
           rtl::TryEncodeDayNumber(y, m, d, day);
}

// hh:mm[:ss], the standard time forms.
bool ParseTime(const char*& p, std::int32_t& ms) {
    int h = 0, mi = 0, s = 0;
    if (!ReadNumber(p, 2, h) || *p++ != ':' || !ReadNumber(p, 2, mi)) return false;
    if (*p == ':') {
        ++p;
        if (!ReadNumber(p, 2, s)) return false;
    }
    return rtl::TryEncodeMSecsOfDay(h, mi, s, 0, ms);
}

rtl::TTimeStamp Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    rtl::TTimeStamp stamp;
    rtl::TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, stamp.Date);
    // A leap second reads as the last millisecond-free second of the minute.
    rtl::TryEncodeMSecsOfDay(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, ms, stamp.Time);
    return stamp;
}

}  // namespace

char DecimalSeparator() { return rtl::FormatSettings().DecimalSeparator; }

std::int32_t CurrentDate() { return Now().Date; }

std::int32_t CurrentTime() { return Now().Time; }

double CurrentTimestamp() { return rtl::TimeStampToMSecs(Now()); }

bool TextToDateTimeValue(std::uint8_t* buffer, TEngineFieldType type) {
    const char* p = reinterpret_cast<const char*>(buffer);
    rtl::TTimeStamp stamp;
    bool ok = false;
    switch (type) {
        case eftDate:
            ok = ParseDate(p, stamp.Date) && *p == 0;
            break;
        case eftTime:
            ok = ParseTime(p, stamp.Time) && *p == 0;
            break;
        case eftTimeStamp:
            ok = ParseDate(p, stamp.Date) && (*p == 0 || (*p++ == ' ' && ParseTime(p, stamp.Time) && *p == 0));
            break;
        default:
            return true;
    }
    if (!ok) stamp = rtl::TTimeStamp{0, rtl::DateDelta};  // as a failed conversion leaves it
    std::memset(buffer, 0, 251);
    if (type == eftDate) {
        std::memcpy(buffer, &stamp.Date, 4);
    } else if (type == eftTime) {
        std::memcpy(buffer, &stamp.Time, 4);
    } else {
        const double msecs = rtl::TimeStampToMSecs(stamp);
        std::memcpy(buffer, &msecs, 8);
    }
    return ok;
}

}  // namespace vantrel::expimport
