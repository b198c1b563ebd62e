#pragma once
// TMemoryStream: a stream over a byte vector it owns. A negative position
// (reachable by Seek) reads and writes nothing.
#include <cstdint>
#include <vector>

#include "platform/rtl/stream.h"

namespace rtl {

class TMemoryStream : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    // The position stays where it is, even beyond the new end.
    void SetSize(std::int64_t size) override;

    void Clear();
    // The whole content of the other stream, position 0 afterwards.
    void LoadFromStream(TStream& source);
    // The whole content into the other stream at its position.
    void SaveToStream(TStream& target);

    const std::vector<std::uint8_t>& Memory() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

}  // namespace rtl
