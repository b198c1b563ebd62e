#pragma once
// The engine's list of pointers: no range checks (callers keep within
// 0..Count-1), array on the engine heap; it never owns its items.
#include <cstdint>

#include "engine/support/core/engine_heap.h"

namespace vantrel {

// Three-way compare of two items: below 0, 0 or above 0.
using TListSortCompare = int (*)(void* a, void* b);

// Quicksort of Items[left..right]; not stable.
void SortPointerList(void** items, std::int32_t left, std::int32_t right, TListSortCompare compare);

class TSystemList : public TEngineObject {
public:
    TSystemList() = default;
    TSystemList(const TSystemList&) = delete;
    TSystemList& operator=(const TSystemList&) = delete;
    virtual ~TSystemList();

    std::int32_t Add(void* item);
    void Insert(std::int32_t index, void* item);
    void Delete(std::int32_t index);
    void Exchange(std::int32_t i, std::int32_t j);
    void* Get(std::int32_t index) const { return items_[index]; }
    void Put(std::int32_t index, void* item) { items_[index] = item; }
    void* First() const { return items_[0]; }
    void* Last() const { return items_[count_ - 1]; }
    std::int32_t IndexOf(const void* item) const;
    void SetCapacity(std::int32_t capacity);
    void SetCount(std::int32_t count);
    void Clear();
    void Assign(const TSystemList& other);
    void Sort(TListSortCompare compare);

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return capacity_; }
    void** Items() const { return items_; }

protected:
    virtual void Grow();

private:
    void** items_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t capacity_ = 0;
};

}  // namespace vantrel
