#pragma once
// The cache shared by the record, page and block caches: entries kept in a
// list sorted by their position in the file (record number, file offset),
// a most-recently-used chain through the entries, a capacity that grows
// when everything held is dirty or pinned, and the pool of spare entries
// that evicted and dropped entries go back to.
//
// Entry is a TCacheEntry (dirty flag, pins, recency links); KeyOf gives an
// entry's position. With MirrorKeys the positions are also kept in an array
// in step with the list, so that a search reads no entry (the page cache,
// whose look-ups outnumber its changes); such a cache is changed only
// through its own calls, never through List(). Pool is the file's pool of spare entries: Pop() gives a
// cleared entry, Push(entry) takes one back. The cache owns the entries it
// lists; it does not own the pool. Which entry to evict, when to flush and
// when to grow stay with the file, which knows its locks and read runs; the
// cache gives the pieces (the oldest evictable entry, Grow, WriteBackDirty).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/storage/cache/recency_chain.h"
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

// The largest single write of a write-back: a commit of a long transaction
// needs no buffer as big as everything it changed.
inline constexpr std::int64_t kMaxWriteBackBytes = std::int64_t{1} << 20;

template <class Entry, auto KeyOf, class Pool, bool MirrorKeys = false>
class TEntryCache {
public:
    using TChain = TRecencyChain<Entry, &Entry::Older, &Entry::Newer>;

    TEntryCache(Pool& pool, std::int32_t capacity) : pool_(pool) { list_.SetCapacity(capacity); }
    TEntryCache(const TEntryCache&) = delete;
    TEntryCache& operator=(const TEntryCache&) = delete;
    // Listed entries go back to the pool, which frees them.
    ~TEntryCache() { Clear(0); }

    static std::int32_t KeyOfEntry(const Entry* entry) { return (entry->*KeyOf)(); }

    std::int32_t Count() const { return list_.Count(); }
    std::int32_t Capacity() const { return list_.Capacity(); }
    void SetCapacity(std::int32_t capacity) { list_.SetCapacity(capacity); }
    // Room for `by` more entries: dirty entries of a write-locked table must
    // stay in memory until the write-back.
    void Grow(std::int32_t by) { list_.SetCapacity(list_.Capacity() + by); }
    Entry* At(std::int32_t index) const { return static_cast<Entry*>(list_.Get(index)); }
    // The sorted list itself, for a file that mends it in bulk (a read run).
    TSystemList& List()
        requires(!MirrorKeys)
    {
        return list_;
    }
    const TSystemList& List() const { return list_; }

    // The index of `position` in the sorted list, or where it would go.
    bool Search(std::int32_t position, std::int32_t& index) const {
        if constexpr (MirrorKeys) {
            const auto at = std::lower_bound(keys_.begin(), keys_.end(), position);
            index = static_cast<std::int32_t>(at - keys_.begin());
            return at != keys_.end() && *at == position;
        } else {
            return SearchSortedCache(list_.Count(), position, index,
                                     [this](std::int32_t i) { return KeyOfEntry(At(i)); });
        }
    }
    // The listed entry at `position`, made the newest; nullptr when missing.
    // The `probes` newest entries are looked at before the list is searched:
    // a reader mostly asks again for what it just used.
    Entry* Find(std::int32_t position, std::int32_t probes) {
        Entry* entry = newest_;
        for (std::int32_t i = 0; entry && i < probes; ++i, entry = entry->Older) {
            if (KeyOfEntry(entry) == position) break;
        }
        if (!entry || KeyOfEntry(entry) != position) {
            std::int32_t index = 0;
            if (!Search(position, index)) return nullptr;
            entry = At(index);
        }
        MoveToHead(entry);
        return entry;
    }
    // Lists an entry; false, with nothing listed, when its position is listed already.
    bool Insert(Entry* entry) {
        std::int32_t index = 0;
        if (Search(KeyOfEntry(entry), index)) return false;
        list_.Insert(index, entry);
        if constexpr (MirrorKeys) keys_.insert(keys_.begin() + index, KeyOfEntry(entry));
        return true;
    }
    // Takes the entry out of the list and the recency chain; it is the caller's then.
    void Remove(Entry* entry) {
        std::int32_t index = 0;
        if (Search(KeyOfEntry(entry), index) && At(index) == entry) DeleteAt(index);
        Unlink(entry);
    }

    // The recency chain: newest at the head, oldest at the tail.
    Entry* Newest() const { return newest_; }
    Entry* Oldest() const { return oldest_; }
    void LinkAtHead(Entry* entry) { TChain::PushHead(newest_, oldest_, entry); }
    void Unlink(Entry* entry) { TChain::Unlink(newest_, oldest_, entry); }
    void MoveToHead(Entry* entry) { TChain::MoveToHead(newest_, oldest_, entry); }

    // The least recently used entry that is clean, unpinned and not kept by
    // `keep(entry)`; the chain is not changed.
    template <class Keep>
    Entry* OldestEvictable(Keep keep) const {
        for (Entry* e = oldest_; e; e = e->Newer) {
            if (!e->Dirty && !e->IsPinned() && !keep(e)) return e;
        }
        return nullptr;
    }
    // The same over at most `limit` entries, moving those that cannot go to
    // the newest end as they are passed, so that the dirty entries of a long
    // transaction are not walked again at the next eviction; `passed`: how
    // many were moved.
    Entry* OldestEvictableRotating(std::int32_t limit, std::int32_t& passed) {
        passed = 0;
        for (std::int32_t n = limit; n > 0 && oldest_; --n) {
            Entry* e = oldest_;
            if (!e->Dirty && !e->IsPinned()) return e;
            MoveToHead(e);
            ++passed;
        }
        return nullptr;
    }

    // Whether any listed entry waits to be written back.
    bool AnyDirty() const {
        for (std::int32_t i = 0; i < list_.Count(); ++i) {
            if (At(i)->Dirty) return true;
        }
        return false;
    }

    // The pool of spare entries.
    Entry* TakeSpare() { return pool_.Pop(); }
    void ReturnSpare(Entry*& entry) { pool_.Push(entry); }

    // Writes the dirty, unpinned entries back in runs of neighbours (one
    // positioned write per run, a long run cut into pieces of at most
    // kMaxWriteBackBytes); entries inside the read-ahead window
    // [skipStart, skipStart + skipLength) being filled are left for later.
    // positionOf(entry) gives an entry's file offset; write(offset, bytes,
    // count) writes one piece. False when nothing was dirty. On a failed
    // write the entries not yet on disk are dirty again and the error goes on.
    template <class PositionOf, class Write>
    bool WriteBackDirty(std::int64_t entrySize, std::int64_t skipStart, std::int64_t skipLength,
                        std::int64_t bufferStep, std::uint8_t*& buffer, std::int64_t& capacity, std::int64_t& runs,
                        PositionOf positionOf, Write write) const {
        return WriteBackDirty(entrySize, skipStart, skipLength, 0, bufferStep, buffer, capacity, runs, positionOf,
                              [](std::int64_t, std::uint8_t*, std::int64_t) {}, write);
    }
    // The same, with dirty entries at most `maxGap` bytes apart written as
    // one piece: the bytes between them are read from the file first
    // (read(offset, bytes, count), zeros past its end) and written back as
    // they were, so that the file ends the same while a write-back of many
    // scattered entries costs a few large writes instead of one per entry.
    template <class PositionOf, class Read, class Write>
    bool WriteBackDirty(std::int64_t entrySize, std::int64_t skipStart, std::int64_t skipLength, std::int64_t maxGap,
                        std::int64_t bufferStep, std::uint8_t*& buffer, std::int64_t& capacity, std::int64_t& runs,
                        PositionOf positionOf, Read read, Write write) const {
        std::vector<Entry*> dirty;
        for (std::int32_t i = 0; i < list_.Count(); ++i) {
            Entry* entry = At(i);
            if (!entry->Dirty || entry->IsPinned()) continue;
            const std::int64_t position = positionOf(entry);
            if (skipLength > 0 && position + entrySize > skipStart && position < skipStart + skipLength) continue;
            dirty.push_back(entry);
        }
        if (dirty.empty()) return false;
        std::size_t start = 0;
        while (start < dirty.size()) {
            const std::int64_t first = positionOf(dirty[start]);
            std::size_t end = start + 1;
            bool gaps = false;
            while (end < dirty.size()) {
                const std::int64_t next = positionOf(dirty[end]);
                const std::int64_t gap = next - (positionOf(dirty[end - 1]) + entrySize);
                if (gap < 0 || gap > maxGap || next + entrySize - first > kMaxWriteBackBytes) break;
                if (gap > 0) gaps = true;
                ++end;
            }
            // A single entry larger than a piece still goes alone.
            const std::int64_t bytes = positionOf(dirty[end - 1]) + entrySize - first;
            ReserveBuffer(bytes, bufferStep, buffer, capacity);
            if (gaps) {
                read(first, buffer, bytes);
            }
            for (std::size_t i = start; i < end; ++i) dirty[i]->SaveTo(buffer + (positionOf(dirty[i]) - first));
            try {
                write(first, buffer, bytes);
            } catch (...) {
                for (std::size_t i = start; i < dirty.size(); ++i) dirty[i]->Dirty = true;
                throw;
            }
            ++runs;
            start = end;
        }
        return true;
    }

    // Trims the cache back to `size` from the far end of the file down; dirty
    // and pinned entries stay, and the capacity never drops below what is kept.
    void Trim(std::int32_t size) {
        for (std::int32_t i = list_.Count() - 1; i >= 0 && list_.Count() > size; --i) {
            Entry* entry = At(i);
            if (entry->Dirty || entry->IsPinned()) continue;
            DeleteAt(i);
            Unlink(entry);
            pool_.Push(entry);
        }
        list_.SetCapacity(list_.Count() > size ? list_.Count() : size);
    }

    // Every entry back to the pool, dirty or not; the capacity becomes `size`.
    void Clear(std::int32_t size) {
        for (std::int32_t i = 0; i < list_.Count(); ++i) {
            Entry* entry = At(i);
            entry->Older = nullptr;
            entry->Newer = nullptr;
            pool_.Push(entry);
        }
        list_.Clear();
        if constexpr (MirrorKeys) keys_.clear();
        list_.SetCapacity(size);
        newest_ = nullptr;
        oldest_ = nullptr;
    }

private:
    void DeleteAt(std::int32_t index) {
        list_.Delete(index);
        if constexpr (MirrorKeys) keys_.erase(keys_.begin() + index);
    }

    Pool& pool_;
    TSystemList list_;  // sorted by position
    std::vector<std::int32_t> keys_;  // with MirrorKeys: the positions of list_
    Entry* newest_ = nullptr;
    Entry* oldest_ = nullptr;
};

}  // namespace vantrel
