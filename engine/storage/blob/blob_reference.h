#pragma once
// The BLOB reference: the 8 value bytes of a BLOB field in a record, the
// offset of the value's first block (0 for an empty value) and its BLOB id.
#include <cstdint>
#include <cstring>

namespace vantrel {

struct TBlobReference {
    std::int32_t FirstBlock = 0;
    std::int32_t BlobId = 0;

    static TBlobReference ReadFrom(const std::uint8_t* value) {
        TBlobReference r;
        std::memcpy(&r.FirstBlock, value, 4);
        std::memcpy(&r.BlobId, value + 4, 4);
        return r;
    }
    void WriteTo(std::uint8_t* value) const {
        std::memcpy(value, &FirstBlock, 4);
        std::memcpy(value + 4, &BlobId, 4);
    }
};

}  // namespace vantrel
