#pragma once
// MS-DOS date-time stamps as the archive stores them: date in the high 16 bits
// (years since 1980, month, day), time in the low 16 bits (hours, minutes,
// seconds / 2), both in local time.
#include <cstdint>
#include <ctime>

namespace panelvault {

// Times outside the range the format can hold (1980 to 2107) are clamped to it.
std::uint32_t ToDosDateTime(std::time_t time);

// False when the stamp does not name a valid date and time.
bool FromDosDateTime(std::uint32_t dosDateTime, std::time_t& time);

}  // namespace panelvault
