#pragma once
// One chunk of an archive's chunk stream: a block of at most kChunkBlockSize
// input bytes, compressed on its own as a complete zlib stream so that a
// damaged chunk spoils only its own block.
//
// The compressor and decompressor are set up once for a whole archive
// entry and reset between its chunks: zlib's state is a quarter of a
// megabyte, and setting it up anew for every 16 KB block cost more than
// the compression itself. A reset stream writes exactly the bytes a new
// one would, so each chunk stays one complete zlib stream.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace panelvault {

inline constexpr std::size_t kChunkBlockSize = 16384;

enum class TChunkResult {
    Compressed,  // the zlib stream fits into kChunkBlockSize bytes
    TooLarge,    // store the block raw instead
    Failed,      // the compressor reported an error
};

class TChunkCompressor {
public:
    // zlib level `level`: deflate, 15-bit window, memory level 8, default
    // strategy. A compressor that could not be set up fails every block.
    explicit TChunkCompressor(int level);
    ~TChunkCompressor();
    TChunkCompressor(const TChunkCompressor&) = delete;
    TChunkCompressor& operator=(const TChunkCompressor&) = delete;

    // Compresses `size` bytes (at most kChunkBlockSize) into `out`, which
    // holds kChunkBlockSize bytes.
    TChunkResult CompressBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t& outSize);

private:
    struct TStream;
    std::unique_ptr<TStream> stream_;  // null when zlib could not set it up
};

class TChunkDecompressor {
public:
    TChunkDecompressor();
    ~TChunkDecompressor();
    TChunkDecompressor(const TChunkDecompressor&) = delete;
    TChunkDecompressor& operator=(const TChunkDecompressor&) = delete;

    // Inflates one complete zlib stream into `out` (kChunkBlockSize bytes).
    // False when the data is not exactly one valid stream or inflates to
    // more than fits.
    bool DecompressBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t& outSize);

private:
    struct TStream;
    std::unique_ptr<TStream> stream_;
};

}  // namespace panelvault
