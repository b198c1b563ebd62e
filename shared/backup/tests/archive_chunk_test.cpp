// Chunks compressed one after another by one compressor, and inflated one
// after another by one decompressor: each chunk is byte for byte the zlib
// stream a compressor set up for it alone makes, whatever came before it
// (a block too large to shrink, a damaged chunk).
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "shared/backup/archive_chunk.h"

namespace panelvault {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The chunk a compressor set up for this block alone makes.
TBytes FreshChunk(const TBytes& block, int level, bool& finished) {
    // One-shot deflate with the zlib defaults (15-bit window, memory level 8) into room for one
    // block. finished is false when Z_FINISH cannot end the stream in that room, i.e. the block
    // does not shrink below kChunkBlockSize.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    TBytes out(kChunkBlockSize);
    stream.next_in = const_cast<Bytef*>(block.data());
    stream.avail_in = static_cast<uInt>(block.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(kChunkBlockSize - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

std::vector<TBytes> Blocks() {
    // The fixed seed 7 keeps the noise the same on every run.
    std::mt19937 random(7);
    TBytes noise(kChunkBlockSize);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    TBytes text;
    while (text.size() < kChunkBlockSize) {
        const std::string line = "Issue " + std::to_string(text.size() % 997) + " of Spider-Man, Marvel\r\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(kChunkBlockSize);
    // Nine blocks: text that compresses well, noise that does not fit, all zeros, a single byte, a
    // short run of noise, an empty block and repeated bytes. Text and noise appear twice, so the
    // test can show that earlier chunks leave no state behind in the compressor.
    return {text, noise, TBytes(kChunkBlockSize, 0), TBytes{42}, TBytes(noise.begin(), noise.begin() + 1000), text,
            TBytes{}, noise, TBytes(kChunkBlockSize, 'x')};
}

TEST(ArchiveChunkTest, OneCompressorMakesEachChunkAsAFreshOneWould) {
    const std::vector<TBytes> blocks = Blocks();
    // Level 0 only stores, so a full-size block cannot come out smaller and is expected as
    // TooLarge; the short blocks still fit.
    for (int level : {Z_DEFAULT_COMPRESSION, 0, 1, 9}) {
        SCOPED_TRACE(level);
        TChunkCompressor compressor(level);
        TChunkDecompressor decompressor;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            SCOPED_TRACE(i);
            bool finished = false;
            const TBytes expected = FreshChunk(blocks[i], level, finished);
            TBytes out(kChunkBlockSize);
            std::size_t outSize = 0;
            const TChunkResult result =
                compressor.CompressBlock(blocks[i].data(), blocks[i].size(), out.data(), outSize);
            // When a fresh compressor cannot fit the chunk into one block, the shared compressor
            // must report TooLarge, and nothing is decompressed for that block.
            if (!finished) {
                EXPECT_EQ(result, TChunkResult::TooLarge);
                continue;
            }
            ASSERT_EQ(result, TChunkResult::Compressed);
            out.resize(outSize);
            EXPECT_EQ(out, expected);
            TBytes back(kChunkBlockSize);
            std::size_t backSize = 0;
            ASSERT_TRUE(decompressor.DecompressBlock(out.data(), out.size(), back.data(), backSize));
            back.resize(backSize);
            EXPECT_EQ(back, blocks[i]);
        }
    }
}

TEST(ArchiveChunkTest, ADamagedChunkSpoilsOnlyItself) {
    const TBytes block = Blocks()[0];
    TChunkCompressor compressor(Z_DEFAULT_COMPRESSION);
    TBytes chunk(kChunkBlockSize);
    std::size_t size = 0;
    ASSERT_EQ(compressor.CompressBlock(block.data(), block.size(), chunk.data(), size), TChunkResult::Compressed);
    chunk.resize(size);
    // Three damaged forms of one good chunk: its first half only, a spoiled first header byte, and
    // the whole chunk with one extra byte after its stream end.
    TBytes cut(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(size / 2));
    TBytes garbage = chunk;
    garbage[0] ^= 0xFF;  // not a zlib header
    TBytes trailing = chunk;
    trailing.push_back(0);  // more than one stream

    TChunkDecompressor decompressor;
    TBytes out(kChunkBlockSize);
    std::size_t outSize = 0;
    for (const TBytes* bad : {&cut, &garbage, &trailing}) {
        EXPECT_FALSE(decompressor.DecompressBlock(bad->data(), bad->size(), out.data(), outSize));
        // Right after each failure, the same decompressor must still inflate the good chunk back
        // to the original block.
        ASSERT_TRUE(decompressor.DecompressBlock(chunk.data(), chunk.size(), out.data(), outSize));
        EXPECT_EQ(TBytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outSize)), block);
    }
}

}  // namespace
}  // namespace panelvault
