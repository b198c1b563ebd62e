/*
 * Implements the byte-vector stream. Reads and writes copy between the caller's buffer and data_
 * at position_, writes grow the vector as needed, and Seek only moves position_ without checking
 * it.
 */
#include "platform/rtl/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace rtl {

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t size = Size();
    if (count <= 0 || position_ < 0 || position_ >= size) return 0;
    // The read is clipped to what is left: with 10 bytes and position 8, a read of 5 copies 2.
    const std::int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0 || position_ < 0) return 0;
    const std::int64_t end = position_ + count;
    // Writing past the end grows the vector, and its new bytes are zero. Writing 3 bytes at
    // position 12 of a 10-byte stream leaves bytes 10 and 11 zero and a size of 15.
    if (end > Size()) data_.resize(static_cast<std::size_t>(end));
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: position_ = offset; break;
        case TSeekOrigin::soCurrent: position_ += offset; break;
        case TSeekOrigin::soEnd: position_ = Size() + offset; break;
    }
    return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EStreamError("Stream size cannot be negative");
    data_.resize(static_cast<std::size_t>(size));
}

void TMemoryStream::Clear() {
    data_.clear();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const std::int64_t size = source.Size();
    // The source is read into a separate vector first, so an EReadError from ReadBuffer leaves
    // this stream's content and position as they were.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    source.ReadBuffer(data.data(), size);
    data_ = std::move(data);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) { target.WriteBuffer(data_.data(), Size()); }

}  // namespace rtl
