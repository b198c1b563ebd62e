#pragma once
// Upkeep shared by the record and block caches, which keep their entries in
// file order: write-back of the dirty, unpinned entries in runs of neighbours
// (one positioned write per run; entries inside the read-ahead window being
// filled are left for later), and trimming back to the cache's size.
#include <cstdint>
#include <vector>

#include "engine/support/core/engine_heap.h"
#include "engine/support/core/system_list.h"

namespace vantrel {

// Binary search of a cache list kept in ascending order of a number (record
// number, file offset): true with the entry's index, else false with the
// index where it would go. numberAt(i) gives the number of entry i.
template <class NumberAt>
bool SearchSortedCache(std::int32_t count, std::int32_t number, std::int32_t& index, NumberAt numberAt) {
    std::int32_t low = 0;
    std::int32_t high = count - 1;
    while (low <= high) {
        const std::int32_t probe = low + (high - low) / 2;
        const std::int32_t at = numberAt(probe);
        if (at < number) {
            low = probe + 1;
        } else if (at > number) {
            high = probe - 1;
        } else {
            index = probe;
            return true;
        }
    }
    index = low;
    return false;
}

// positionOf(entry) gives an entry's file offset; write(offset, bytes, count)
// writes one run. Returns false when nothing was dirty. On a failed write the
// entries not yet on disk are dirty again and the error goes on.
template <class T, class PositionOf, class Write>
bool WriteBackDirtyRuns(const TSystemList& cache, std::int64_t entrySize, std::int64_t readStart,
                        std::int64_t readLength, std::int64_t bufferStep, std::uint8_t*& buffer,
                        std::int64_t& capacity, std::int64_t& runs, PositionOf positionOf, Write write) {
    std::vector<T*> dirty;
    for (std::int32_t i = 0; i < cache.Count(); ++i) {
        auto* entry = static_cast<T*>(cache.Get(i));
        if (!entry->Dirty || entry->IsPinned()) continue;
        const std::int64_t position = positionOf(entry);
        if (readLength > 0 && position + entrySize > readStart && position < readStart + readLength) continue;
        dirty.push_back(entry);
    }
    if (dirty.empty()) return false;
    ReserveBuffer(static_cast<std::int64_t>(dirty.size()) * entrySize, bufferStep, buffer, capacity);
    std::size_t start = 0;
    while (start < dirty.size()) {
        std::size_t end = start + 1;
        while (end < dirty.size() && positionOf(dirty[end]) == positionOf(dirty[end - 1]) + entrySize) ++end;
        for (std::size_t i = start; i < end; ++i) {
            dirty[i]->SaveTo(buffer + static_cast<std::int64_t>(i - start) * entrySize);
        }
        try {
            write(positionOf(dirty[start]), buffer, static_cast<std::int64_t>(end - start) * entrySize);
        } catch (...) {
            for (std::size_t i = start; i < dirty.size(); ++i) dirty[i]->Dirty = true;
            throw;
        }
        ++runs;
        start = end;
    }
    return true;
}

// Trims the cache back to `size` from the far end of the file down; dirty and
// pinned entries stay, and the capacity never drops below what is kept.
template <class T, class Unlink, class Pool>
void TrimCleanEntries(TSystemList& cache, std::int32_t size, Unlink unlink, Pool& pool) {
    for (std::int32_t i = cache.Count() - 1; i >= 0 && cache.Count() > size; --i) {
        auto* entry = static_cast<T*>(cache.Get(i));
        if (entry->Dirty || entry->IsPinned()) continue;
        cache.Delete(i);
        unlink(entry);
        pool.Push(entry);
    }
    cache.SetCapacity(cache.Count() > size ? cache.Count() : size);
}

}  // namespace vantrel
