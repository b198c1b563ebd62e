#include "engine/support/core/system_list.h"

#include <cstring>
#include <utility>

namespace vantrel {

void SortPointerList(void** items, std::int32_t left, std::int32_t right, TListSortCompare compare) {
    while (left < right) {
        std::int32_t i = left;
        std::int32_t j = right;
        void* pivot = items[left + (right - left) / 2];
        do {
            while (compare(items[i], pivot) < 0) ++i;
            while (compare(items[j], pivot) > 0) --j;
            if (i <= j) {
                std::swap(items[i], items[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j) SortPointerList(items, left, j, compare);
        left = i;
    }
}

TSystemList::~TSystemList() { EngineFreeMem(items_); }

std::int32_t TSystemList::Add(void* item) {
    if (count_ == capacity_) Grow();
    items_[count_] = item;
    return count_++;
}

void TSystemList::Insert(std::int32_t index, void* item) {
    if (count_ == capacity_) Grow();
    if (index < count_) {
        std::memmove(items_ + index + 1, items_ + index, sizeof(void*) * static_cast<std::size_t>(count_ - index));
    }
    items_[index] = item;
    ++count_;
}

void TSystemList::Delete(std::int32_t index) {
    --count_;
    if (index < count_) {
        std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * static_cast<std::size_t>(count_ - index));
    }
    items_[count_] = nullptr;
}

void TSystemList::Exchange(std::int32_t i, std::int32_t j) { std::swap(items_[i], items_[j]); }

std::int32_t TSystemList::IndexOf(const void* item) const {
    for (std::int32_t i = 0; i < count_; ++i) {
        if (items_[i] == item) return i;
    }
    return -1;
}

void TSystemList::SetCapacity(std::int32_t capacity) {
    if (capacity < 0) capacity = 0;
    EngineReallocMem(items_, static_cast<std::int64_t>(capacity) * static_cast<std::int64_t>(sizeof(void*)));
    capacity_ = capacity;
    if (count_ > capacity_) count_ = capacity_;
}

void TSystemList::SetCount(std::int32_t count) {
    if (count < 0) count = 0;
    if (count > capacity_) SetCapacity(count);
    // New slots read nil, also those that held items before an earlier shrink.
    if (count > count_) {
        std::memset(items_ + count_, 0, sizeof(void*) * static_cast<std::size_t>(count - count_));
    }
    count_ = count;
}

void TSystemList::Clear() {
    count_ = 0;
    SetCapacity(0);
}

void TSystemList::Assign(const TSystemList& other) {
    if (&other == this) return;
    if (capacity_ < other.capacity_) SetCapacity(other.capacity_);
    if (other.capacity_ > 0) {
        std::memcpy(items_, other.items_, sizeof(void*) * static_cast<std::size_t>(other.capacity_));
    }
    count_ = other.count_;
}

void TSystemList::Sort(TListSortCompare compare) {
    if (count_ > 0) SortPointerList(items_, 0, count_ - 1, compare);
}

void TSystemList::Grow() {
    std::int32_t delta = 4;
    if (capacity_ > 64) {
        delta = capacity_ / 4;
    } else if (capacity_ > 8) {
        delta = 16;
    }
    SetCapacity(capacity_ + delta);
}

}  // namespace vantrel
