#pragma once
// Builds indexes from their keys gathered in memory: the keys of every
// record are collected first (a unique index answering whether it already
// holds a key, as its tree would), then sorted and added to the emptied
// trees in key order. Each key then goes after the last one, so the pages a
// tree is done with are never touched again and each page is written about
// once, however many pages the index has and whatever the records' order.
// The pages are those the tree gives keys added one by one in key order.
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_key_layout.h"

namespace vantrel {

class TIndexBuild {
public:
    // The keys of `layout`'s slot of `file`, whose tree must be empty.
    TIndexBuild(TIndexFile& file, const TIndexKeyLayout& layout);
    TIndexBuild(const TIndexBuild&) = delete;
    TIndexBuild& operator=(const TIndexBuild&) = delete;

    std::int32_t Slot() const { return layout_.Slot(); }
    bool Unique() const { return unique_; }
    std::int32_t KeySize() const { return layout_.KeySize(); }
    // Whether a key equal to key (in the index's order) was added; always
    // false for an index that is not unique.
    bool Holds(const std::uint8_t* key) const;
    void Add(const std::uint8_t* key, std::int32_t recordNumber);
    // Room for `keys` keys, so that gathering them never moves those held.
    void Reserve(std::int32_t keys);
    std::int32_t Count() const { return static_cast<std::int32_t>(numbers_.size()); }

    // Adds the keys of every build to its tree in key order, the n-th key
    // of each build in turn: the order in which a table whose records are
    // in the key order of every index adds them record by record, so that
    // such a table's file is the very one the one-by-one adding gives.
    // The builds' memory is given back.
    static void AddToTrees(std::span<TIndexBuild* const> builds);

private:
    const std::uint8_t* KeyAt(std::int32_t entry) const {
        return keys_.data() + static_cast<std::size_t>(entry) * static_cast<std::size_t>(layout_.KeySize());
    }
    // Orders entries (by number) and keys (by address) of a unique index.
    struct TLess {
        using is_transparent = void;
        const TIndexBuild* Build;
        const std::uint8_t* Key(std::int32_t entry) const { return Build->KeyAt(entry); }
        static const std::uint8_t* Key(const std::uint8_t* key) { return key; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return Build->layout_.Compare(Key(a), Key(b), Build->layout_.KeySize()) < 0;
        }
    };
    // Starts reading the key and record number of an entry into the cache.
    void Prefetch(std::int32_t entry) const;
    // The entries in key order, the memory of the lists given back.
    std::vector<std::int32_t> TakeKeyOrder();
    // Puts entries in key order.
    void Sort(std::vector<std::int32_t>& entries) const;
    // The same for keys ordered as their bytes, whose first `from` bytes
    // are one for all: sorted by the next eight bytes beyond those all
    // share, each run of equal ones then by the eight after, and so on, so
    // that each key is read a few times rather than at every comparison.
    // `scratch` holds at least entries.size() elements.
    struct TPrefixed {
        std::uint64_t Prefix;
        std::int32_t Entry;
    };
    void SortBytewise(std::span<std::int32_t> entries, std::int32_t from, std::span<TPrefixed> scratch) const;

    TIndexFile& file_;
    TIndexKeyLayout layout_;
    bool unique_;
    std::vector<std::uint8_t> keys_;
    std::vector<std::int32_t> numbers_;
    // Records mostly come in the order of some index (of the record ids at
    // least): the entries whose key came above every key before it are a
    // run in key order already, rising_, which needs no sorting and answers
    // a unique index's look-ups by binary search. The others are held_ in
    // key order for a unique index, gathered in others_ for the rest.
    std::vector<std::int32_t> rising_;
    std::vector<std::int32_t> others_;
    std::multiset<std::int32_t, TLess> held_;
};

}  // namespace vantrel
