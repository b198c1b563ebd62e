#pragma once
// What a cached record, index page or BLOB block carries for its cache: the
// dirty flag, the pin count (only clean, unpinned entries are evicted) and
// the links of the most-recently-used chain.
#include <cstdint>

#include "engine/support/core/engine_heap.h"

namespace vantrel {

template <class T>
class TCacheEntry : public TEngineObject {
public:
    void Pin() { ++pinCount_; }
    void Unpin() {
        if (pinCount_ > 0) --pinCount_;
    }
    void ClearPins() { pinCount_ = 0; }
    std::uint16_t PinCount() const { return pinCount_; }
    bool IsPinned() const { return pinCount_ > 0; }

    bool Dirty = false;
    T* Older = nullptr;
    T* Newer = nullptr;

private:
    std::uint16_t pinCount_ = 0;
};

}  // namespace vantrel
