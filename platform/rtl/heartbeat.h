#pragma once
// Long work that runs on the windows' thread, outside the event loop (a
// query, a report's layout), beats at the points between its steps where
// the windows may be painted: between rows, between runs of records. A beat
// costs a thread-local read unless a routine is set on the calling thread
// for the scope of a THeartbeatScope (the busy indicator sets one); the
// routine is then called once the interval has passed on the program's
// clock since the scope began or the routine last ran. Work on other
// threads never calls it.
#include <cstdint>
#include <functional>

namespace rtl {

void Heartbeat();

class THeartbeatScope {
public:
    // The scope before this one on the thread gets its routine back after it.
    THeartbeatScope(std::function<void()> routine, std::uint32_t intervalMs);
    ~THeartbeatScope();
    THeartbeatScope(const THeartbeatScope&) = delete;
    THeartbeatScope& operator=(const THeartbeatScope&) = delete;

private:
    friend void Heartbeat();
    std::function<void()> routine_;
    std::uint32_t intervalMs_;
    std::uint32_t last_;  // tick of the scope's start or of the last call
    bool running_ = false;
    THeartbeatScope* outer_;
};

}  // namespace rtl
