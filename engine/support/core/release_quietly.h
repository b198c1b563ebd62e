#pragma once

namespace vantrel {

// Runs an undo step (an unlock, a close) while another failure is on its way
// to the caller: that failure is the one reported, so one of the undo step
// itself is dropped.
template <class Undo>
void ReleaseQuietly(Undo&& undo) noexcept {
    try {
        undo();
    } catch (...) {
    }
}

}  // namespace vantrel
