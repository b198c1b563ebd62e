#include "shared/backup/archive_chunk.h"

#include <zlib.h>

namespace panelvault {

TChunkResult CompressBlock(const std::uint8_t* in, std::size_t size, int level, std::uint8_t* out,
                           std::size_t& outSize) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return TChunkResult::Failed;
    }
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(kChunkBlockSize);
    const int status = deflate(&stream, Z_FINISH);
    outSize = kChunkBlockSize - stream.avail_out;
    deflateEnd(&stream);
    if (status == Z_STREAM_END) {
        return TChunkResult::Compressed;
    }
    // Output space ran out before the stream was finished.
    if (status == Z_OK || status == Z_BUF_ERROR) {
        return TChunkResult::TooLarge;
    }
    return TChunkResult::Failed;
}

bool DecompressBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t& outSize) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(kChunkBlockSize);
    const int status = inflate(&stream, Z_FINISH);
    outSize = kChunkBlockSize - stream.avail_out;
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

}  // namespace panelvault
