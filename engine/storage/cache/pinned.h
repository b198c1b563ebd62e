#pragma once
// A scoped pin of a cached entry (record, index page, BLOB block): while it
// lives the entry stays in its cache, and it is unpinned on every path out,
// also when a change check, a read or the caller's own work raises. The pin
// itself is taken by the cache read that hands the entry out; TPinned only
// owns it.
#include <utility>

namespace vantrel {

template <class Entry>
class TPinned {
public:
    TPinned() = default;
    // Takes over a pin already held on `entry` (nullptr: none).
    explicit TPinned(Entry* entry) : entry_(entry) {}
    TPinned(const TPinned&) = delete;
    TPinned& operator=(const TPinned&) = delete;
    TPinned(TPinned&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
    TPinned& operator=(TPinned&& other) noexcept {
        if (this != &other) Adopt(std::exchange(other.entry_, nullptr));
        return *this;
    }
    ~TPinned() { Release(); }

    Entry* Get() const { return entry_; }
    Entry* operator->() const { return entry_; }
    Entry& operator*() const { return *entry_; }
    explicit operator bool() const { return entry_ != nullptr; }

    // Unpins now; nothing is held afterwards.
    void Release() {
        if (entry_) entry_->Unpin();
        entry_ = nullptr;
    }
    // Holds a pin already taken on `entry`, releasing the one held before.
    void Adopt(Entry* entry) {
        Release();
        entry_ = entry;
    }

    // Hands the pin on to a caller that releases it by hand; nothing is
    // held here afterwards.
    Entry* Detach() { return std::exchange(entry_, nullptr); }

private:
    Entry* entry_ = nullptr;
};

}  // namespace vantrel
