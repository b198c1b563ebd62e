#include "shared/backup/archive_chunk.h"

#include <zlib.h>

namespace panelvault {

namespace {

// Points a stream at one block's input and at an output of one block's size.
void Aim(z_stream& z, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(kChunkBlockSize);
}

}  // namespace

struct TChunkCompressor::TStream {
    z_stream z{};
    ~TStream() { deflateEnd(&z); }
};

TChunkCompressor::TChunkCompressor(int level) {
    auto stream = std::make_unique<TStream>();
    // A failed set-up leaves no state behind, and ending no state is harmless.
    if (deflateInit2(&stream->z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK) stream_ = std::move(stream);
}

TChunkCompressor::~TChunkCompressor() = default;

TChunkResult TChunkCompressor::CompressBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                                             std::size_t& outSize) {
    outSize = 0;
    if (stream_ == nullptr || deflateReset(&stream_->z) != Z_OK) return TChunkResult::Failed;
    z_stream& z = stream_->z;
    Aim(z, in, size, out);
    const int status = deflate(&z, Z_FINISH);
    outSize = kChunkBlockSize - z.avail_out;
    if (status == Z_STREAM_END) return TChunkResult::Compressed;
    // Output space ran out before the stream was finished.
    if (status == Z_OK || status == Z_BUF_ERROR) return TChunkResult::TooLarge;
    return TChunkResult::Failed;
}

struct TChunkDecompressor::TStream {
    z_stream z{};
    ~TStream() { inflateEnd(&z); }
};

TChunkDecompressor::TChunkDecompressor() {
    auto stream = std::make_unique<TStream>();
    if (inflateInit(&stream->z) == Z_OK) stream_ = std::move(stream);
}

TChunkDecompressor::~TChunkDecompressor() = default;

bool TChunkDecompressor::DecompressBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                                         std::size_t& outSize) {
    outSize = 0;
    if (stream_ == nullptr || inflateReset(&stream_->z) != Z_OK) return false;
    z_stream& z = stream_->z;
    Aim(z, in, size, out);
    const int status = inflate(&z, Z_FINISH);
    outSize = kChunkBlockSize - z.avail_out;
    return status == Z_STREAM_END && z.avail_in == 0;
}

}  // namespace panelvault
