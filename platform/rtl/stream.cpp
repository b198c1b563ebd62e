/*
 * Implements TStream's generic parts on top of Read, Write and Seek, which each concrete stream
 * supplies.
 */
#include "platform/rtl/stream.h"

#include <algorithm>
#include <vector>

namespace rtl {

std::int64_t TStream::Size() {
    // The position is saved and restored around the seek to the end, so Size leaves the stream
    // where it was.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::int64_t kChunk = 64 * 1024;
    // The buffer is no larger than one 64 KiB chunk, nor larger than count. A 100-byte copy
    // allocates 100 bytes, and a 150 KiB copy runs as chunks of 64, 64 and 22 KiB.
    std::vector<char> chunk(static_cast<std::size_t>(std::min(count, kChunk)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min(left, kChunk);
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

}  // namespace rtl
