#include "platform/rtl/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

namespace rtl {
namespace {

std::mutex& SourceLock() {
    static std::mutex lock;
    return lock;
}

TClockSource& Source() {
    static TClockSource source;
    return source;
}

std::int64_t SystemUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::uint32_t SystemTick() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TTimeStamp CurrentTimeStamp() {
    {
        std::lock_guard<std::mutex> guard(SourceLock());
        if (Source().LocalNow) return Source().LocalNow();
    }
    return LocalTimeStamp(SystemUnixMs());
}

TDateTime Now() { return TimeStampToDateTime(CurrentTimeStamp()); }

TDateTime CurrentDate() { return TimeStampToDateTime({0, CurrentTimeStamp().Date}); }

TDateTime CurrentTime() { return static_cast<TDateTime>(CurrentTimeStamp().Time) / MSecsPerDay; }

std::uint32_t TickCount() {
    {
        std::lock_guard<std::mutex> guard(SourceLock());
        if (Source().Tick) return Source().Tick();
    }
    return SystemTick();
}

void Sleep(std::uint32_t ms) {
    std::function<void(std::uint32_t)> sleep;
    {
        std::lock_guard<std::mutex> guard(SourceLock());
        sleep = Source().Sleep;
    }
    // Outside the lock: the source's readings stay answerable while it waits.
    if (sleep) sleep(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t UnixTimeMs() {
    {
        std::lock_guard<std::mutex> guard(SourceLock());
        if (Source().UnixMs) return Source().UnixMs();
    }
    return SystemUnixMs();
}

TTimeStamp LocalTimeStamp(std::int64_t unixMs) {
    const std::int64_t ms = ((unixMs % 1000) + 1000) % 1000;
    const std::time_t seconds = static_cast<std::time_t>((unixMs - ms) / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    TTimeStamp stamp;
    TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, stamp.Date);
    TryEncodeMSecsOfDay(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms), stamp.Time);
    return stamp;
}

void SetClockForTesting(TClockSource source) {
    std::lock_guard<std::mutex> guard(SourceLock());
    Source() = std::move(source);
}

}  // namespace rtl
