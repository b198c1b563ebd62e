#pragma once
// One chunk of an archive's chunk stream: a block of at most kChunkBlockSize
// input bytes, compressed on its own as a complete zlib stream so that a
// damaged chunk spoils only its own block.
#include <cstddef>
#include <cstdint>

namespace panelvault {

inline constexpr std::size_t kChunkBlockSize = 16384;

enum class TChunkResult {
    Compressed,  // the zlib stream fits into kChunkBlockSize bytes
    TooLarge,    // store the block raw instead
    Failed,      // the compressor reported an error
};

// Compresses `size` bytes (at most kChunkBlockSize) at zlib level `level` into
// `out`, which holds kChunkBlockSize bytes.
TChunkResult CompressBlock(const std::uint8_t* in, std::size_t size, int level, std::uint8_t* out,
                           std::size_t& outSize);

// Inflates one complete zlib stream into `out` (kChunkBlockSize bytes). False when
// the data is not exactly one valid stream or inflates to more than fits.
bool DecompressBlock(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t& outSize);

}  // namespace panelvault
