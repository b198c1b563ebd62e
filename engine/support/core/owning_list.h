#pragma once
// A typed list that owns its items: what goes in leaves only through Extract
// (ownership back to the caller) or is destroyed with the Deleter on Delete,
// Clear and destruction. Pools and the session -> directory -> table lists
// hold their objects in it, so no caller writes a delete loop.
// The pointer array is a TSystemList: it lives on the engine heap, grows in
// the same steps and reports exhaustion as the engine's out-of-memory error;
// an item whose Add fails is destroyed, not leaked.
#include <cstdint>
#include <memory>

#include "engine/support/core/system_list.h"

namespace vantrel {

template <class T, class Deleter = std::default_delete<T>>
class TOwningList {
public:
    using Owned = std::unique_ptr<T, Deleter>;

    TOwningList() = default;
    TOwningList(const TOwningList&) = delete;
    TOwningList& operator=(const TOwningList&) = delete;
    ~TOwningList() { Clear(); }

    std::int32_t Count() const { return items_.Count(); }
    T* Get(std::int32_t index) const { return static_cast<T*>(items_.Get(index)); }
    T* Last() const { return static_cast<T*>(items_.Last()); }
    std::int32_t IndexOf(const T* item) const { return items_.IndexOf(item); }
    void SetCapacity(std::int32_t capacity) { items_.SetCapacity(capacity); }

    // Takes the item; returns its index.
    std::int32_t Add(Owned item) {
        const std::int32_t index = items_.Add(item.get());
        item.release();
        return index;
    }
    // Removes the item at index and hands it back.
    Owned Extract(std::int32_t index) {
        Owned item(Get(index));
        items_.Delete(index);
        return item;
    }
    Owned ExtractLast() { return Extract(Count() - 1); }
    // Removes the item at index and destroys it.
    void Delete(std::int32_t index) { Extract(index); }
    // Destroys every item, first to last, and frees the array.
    void Clear() {
        for (std::int32_t i = 0; i < items_.Count(); ++i) Deleter()(Get(i));
        items_.Clear();
    }

private:
    TSystemList items_;
};

}  // namespace vantrel
