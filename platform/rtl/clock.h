#pragma once
// The one clock of the program: every "now" of the engine and the programs
// is read here. Each call reads the clock once, so the date and the time of
// day a caller asks for together belong to one instant (two readings taken
// either side of midnight would give a negative time of day).
//
// Tests replace the readings through SetClockForTesting; the replacement is
// process-wide and stays until it is reset with an empty source.
#include <cstdint>
#include <functional>

#include "platform/rtl/date_time.h"

namespace rtl {

// The local date and time in the stored forms: day number and milliseconds
// of the day. A leap second reads as the last second of its minute.
TTimeStamp CurrentTimeStamp();
// The local date and time.
TDateTime Now();
// Today at midnight.
TDateTime CurrentDate();
// The time of day on day 0, never negative.
TDateTime CurrentTime();
// Milliseconds of a steady clock that never goes back; wraps like a 32-bit count.
std::uint32_t TickCount();
// Waits `ms` milliseconds of the clock TickCount reads.
void Sleep(std::uint32_t ms);
// Milliseconds since 1970-01-01 UTC, the clock the file system stamps files with.
std::int64_t UnixTimeMs();
// The local date and time of an instant given as UnixTimeMs gives it.
TTimeStamp LocalTimeStamp(std::int64_t unixMs);

// A source of readings for tests; an empty function restores the system clock.
struct TClockSource {
    std::function<TTimeStamp()> LocalNow;
    std::function<std::uint32_t()> Tick;
    std::function<std::int64_t()> UnixMs = nullptr;
    // A wait on a clock that only a test moves; none waits on the system clock.
    std::function<void(std::uint32_t)> Sleep = nullptr;
};
void SetClockForTesting(TClockSource source);

}  // namespace rtl
