#pragma once
// Walks whole index trees and free chains of an index file and reports every
// broken invariant as a test failure.
#include <cstdint>
#include <vector>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/key_comparer.h"

namespace vantrel::testing_support {

struct TTreeEntry {
    std::vector<std::uint8_t> Key;
    std::int32_t Record;
};

// Checks the trees of the given slots and the free chains of every slot:
// keys strictly ascending, separators equal to their child's first key,
// records-below counts exact, one depth for all leaves, level chains
// complete, every page reached once, free chains disjoint from live pages
// and from each other. Returns the entries of the first slot in index order.
std::vector<TTreeEntry> CheckIndexFile(TIndexFile& file, const std::vector<std::int32_t>& slots,
                                       const TKeyComparer& cmp = BytewiseKeyComparer());

// The offsets of a slot's free chain, in chain order.
std::vector<std::int32_t> FreeChain(TIndexFile& file, std::int32_t slot);

// A key of keySize bytes: presence byte, the encoded integer n, zeros.
std::vector<std::uint8_t> IntegerKey(std::int32_t keySize, std::int32_t n);
// Makes `file` a new in-memory index file holding one index over field 1:
// unique in slot 0, else in slot 1 named "ix". Returns the slot.
std::int32_t CreateOneIndex(TIndexFile& file, const char* fileName, std::int16_t keySize, bool unique,
                            std::uint8_t compression);
// Adds the integer keys from..from+count-1 to the slot's tree, record number n + 1.
void AddIntegerKeys(TIndexFile& file, std::int32_t slot, std::int32_t from, std::int32_t count);

}  // namespace vantrel::testing_support
