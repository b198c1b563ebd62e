#include "shared/backup/dos_date_time.h"

namespace panelvault {

std::uint32_t ToDosDateTime(std::time_t time) {
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        // A time that localtime_r cannot convert gets the earliest stamp: year offset 0, month 1,
        // day 1, midnight.
        return (1u << 5 | 1u) << 16;  // 1 January 1980
    }
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        return (1u << 5 | 1u) << 16;
    }
    if (year > 2107) {
        // Past the top the stamp is 31 December 2107 23:59:58, because the seconds field holds at
        // most 29 two-second steps.
        return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
    }
    const std::uint32_t date = static_cast<std::uint32_t>(year - 1980) << 9 |
                               static_cast<std::uint32_t>(local.tm_mon + 1) << 5 |
                               static_cast<std::uint32_t>(local.tm_mday);
    const std::uint32_t clock = static_cast<std::uint32_t>(local.tm_hour) << 11 |
                                static_cast<std::uint32_t>(local.tm_min) << 5 |
                                static_cast<std::uint32_t>(local.tm_sec / 2);
    return date << 16 | clock;
}

bool FromDosDateTime(std::uint32_t dosDateTime, std::time_t& time) {
    const std::uint32_t date = dosDateTime >> 16;
    const std::uint32_t clock = dosDateTime & 0xFFFFu;
    std::tm local{};
    local.tm_year = static_cast<int>(date >> 9) + 1980 - 1900;
    local.tm_mon = static_cast<int>((date >> 5) & 15u) - 1;
    local.tm_mday = static_cast<int>(date & 31u);
    local.tm_hour = static_cast<int>(clock >> 11);
    local.tm_min = static_cast<int>((clock >> 5) & 63u);
    local.tm_sec = static_cast<int>(clock & 31u) * 2;
    // -1 lets mktime decide daylight saving for the date itself, since the stamp carries no such
    // flag.
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59) {
        return false;
    }
    time = std::mktime(&local);
    return time != static_cast<std::time_t>(-1);
}

}  // namespace panelvault
