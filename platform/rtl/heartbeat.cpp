#include "platform/rtl/heartbeat.h"

#include <utility>

#include "platform/rtl/clock.h"

namespace rtl {
namespace {

thread_local THeartbeatScope* tCurrent = nullptr;

}  // namespace

THeartbeatScope::THeartbeatScope(std::function<void()> routine, std::uint32_t intervalMs)
    : routine_(std::move(routine)), intervalMs_(intervalMs), last_(TickCount()), outer_(tCurrent) {
    tCurrent = this;
}

THeartbeatScope::~THeartbeatScope() { tCurrent = outer_; }

void Heartbeat() {
    THeartbeatScope* scope = tCurrent;
    // Work that the routine itself runs does not call it again.
    if (scope == nullptr || scope->running_) return;
    const std::uint32_t now = TickCount();
    // The tick count wraps: the difference of two ticks does not.
    if (now - scope->last_ < scope->intervalMs_) return;
    scope->running_ = true;
    struct TDone {
        THeartbeatScope& Scope;
        ~TDone() {
            Scope.running_ = false;
            Scope.last_ = TickCount();
        }
    } done{*scope};
    scope->routine_();
}

}  // namespace rtl
