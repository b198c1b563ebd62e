#pragma once
// How the B-tree orders keys. The default compares unsigned bytes, which is
// the order of every key of a table without a language and of "Sys Deleted";
// the cursor supplies a comparer that applies the table's collation.
#include <cstdint>
#include <cstring>

namespace vantrel {

class TKeyComparer {
public:
    virtual ~TKeyComparer() = default;
    // Below 0, 0 or above 0 as a orders before, with or after b.
    virtual int Compare(const std::uint8_t* a, const std::uint8_t* b, std::int32_t size) const {
        return size > 0 ? std::memcmp(a, b, static_cast<std::size_t>(size)) : 0;
    }
};

// The bytewise comparer, shared.
const TKeyComparer& BytewiseKeyComparer();

}  // namespace vantrel
