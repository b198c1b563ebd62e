#pragma once
// A clock a test moves by hand: while it lives, every reading of the
// program's one clock gives its time, which moves only by Step. A test of
// something that depends on time thus says how much time passes instead of
// racing the wall clock, and gives the same answer on a busy machine. A
// wait on it (rtl::Sleep) passes its time at once.
#include <atomic>
#include <cstdint>

#include "platform/rtl/clock.h"

namespace testing_support {

class TSteppedClock {
public:
    // 2024-03-01 12:00 UTC.
    static constexpr std::int64_t kDefaultStart = 1'709'294'400'000;

    // Starts at `unixMs` (local time follows this machine's time zone), with
    // the tick count at `tick`.
    explicit TSteppedClock(std::int64_t unixMs = kDefaultStart, std::uint32_t tick = 1'000'000)
        : unixMs_(unixMs), tick_(tick) {
        rtl::SetClockForTesting({[this] { return rtl::LocalTimeStamp(unixMs_.load()); },
                                 [this] { return tick_.load(); }, [this] { return unixMs_.load(); },
                                 [this](std::uint32_t ms) { Step(ms); }});
    }
    ~TSteppedClock() { rtl::SetClockForTesting({}); }
    TSteppedClock(const TSteppedClock&) = delete;
    TSteppedClock& operator=(const TSteppedClock&) = delete;

    // Moves every reading on by `ms` milliseconds.
    void Step(std::uint32_t ms) {
        unixMs_ += ms;
        tick_ += ms;
    }

private:
    std::atomic<std::int64_t> unixMs_;
    std::atomic<std::uint32_t> tick_;
};

// A tick count that moves a millisecond at each reading, so that time
// passes as the work under test reads the clock, however fast the machine
// runs it; a wait passes its time at once. The other readings stay the
// system's.
class TWorkingClock {
public:
    explicit TWorkingClock(std::uint32_t tick = 1'000'000) : tick_(tick) {
        rtl::SetClockForTesting(
            {nullptr, [this] { return ++tick_; }, nullptr, [this](std::uint32_t ms) { tick_ += ms; }});
    }
    ~TWorkingClock() { rtl::SetClockForTesting({}); }
    TWorkingClock(const TWorkingClock&) = delete;
    TWorkingClock& operator=(const TWorkingClock&) = delete;

private:
    std::atomic<std::uint32_t> tick_;
};

}  // namespace testing_support
