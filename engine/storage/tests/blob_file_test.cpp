// BLOB chains: sizes from empty to megabytes, reuse of freed blocks when a
// value shrinks, damaged chains, the block size check and encrypted blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/storage/blob/blob_buffer.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/files/scrambler.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

// Bytes differ by seed, and the i/251 term keeps the sequence from repeating every 256 bytes, so a
// misplaced or shifted block does not compare equal.
std::string Pattern(std::int32_t size, std::uint8_t seed) {
    std::string s(static_cast<std::size_t>(size), '\0');
    for (std::int32_t i = 0; i < size; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

class BlobChains : public LibraryTest {
protected:
    ~BlobChains() override { file_.reset(); }

    // Each call makes the file anew at the same path, so a test looping over cases starts every
    // case from an empty file.
    void Create(std::uint32_t blockSize = 512, bool encrypted = false) {
        blockSize_ = blockSize;
        encrypted_ = encrypted;
        file_ = NewFile();
        file_->CreateNew();
        file_->WriteHeader(false);
    }
    // Reopen and PatchInt build a fresh handler with the same block size and encryption, so
    // everything it knows comes from the disk.
    std::unique_ptr<TBlobFile> NewFile() {
        auto file = std::make_unique<TBlobFile>();
        file->SetBlockSize(blockSize_);
        file->Encrypted = encrypted_;
        file->SetFileName(dir_.Path("BOOKS.BLB"));
        return file;
    }
    // Saves a value as the cursor does; returns the first block.
    std::int32_t Save(const std::string& value, std::int32_t blobId, std::int32_t firstBlock = 0) {
        TBlobBuffer buffer(file_.get(), nullptr);
        buffer.BlobId = blobId;
        // A nonzero first block makes the save reuse that chain; blocks past the new size go to
        // the free chain.
        buffer.FirstBlock = firstBlock;
        buffer.SetSize(static_cast<std::int32_t>(value.size()));
        if (!value.empty()) std::memcpy(buffer.GetBuffer(), value.data(), value.size());
        // An empty value is not saved: its blocks are freed and FirstBlock comes back 0.
        if (value.empty()) {
            buffer.FreeBlocks();
        } else {
            buffer.Save();
        }
        return buffer.FirstBlock;
    }
    std::string Load(std::int32_t firstBlock, std::int32_t blobId) {
        TBlobBuffer buffer(file_.get(), nullptr);
        buffer.BlobId = blobId;
        buffer.FirstBlock = firstBlock;
        buffer.Load();
        // A plain load must not leave the buffer marked as changed.
        EXPECT_FALSE(buffer.Modified);
        return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), static_cast<std::size_t>(buffer.Size()));
    }
    // Dirty blocks and then the header reach the file, so the disk image read by the tests matches
    // the handler's state.
    void WriteBack() {
        file_->FlushBlocks();
        file_->WriteHeader(false);
    }
    // The new handler reads only what is on disk, so everything is written back first.
    void Reopen() {
        WriteBack();
        file_ = NewFile();
        file_->Open();
    }
    // The 512-byte header is not counted; for example, an end of 1536 with 512-byte blocks gives
    // (1536 - 512) / 512 = 2.
    std::int32_t Blocks() const { return (file_->EndOfBlocks() - kBlobFileHeaderSize) / static_cast<std::int32_t>(blockSize_); }
    // The handler is dropped before the patch so that none of its cached state is written over it,
    // then reopened to read the patched bytes.
    void PatchInt(std::size_t offset, std::int32_t value) {
        file_.reset();
        std::string image = dir_.ReadFile("BOOKS.BLB");
        image.replace(offset, 4, reinterpret_cast<const char*>(&value), 4);
        dir_.WriteFile("BOOKS.BLB", image);
        file_ = NewFile();
        file_->Open();
    }
    // Free-chain length, walking the links on disk.
    std::int32_t FreeBlocksOnDisk() {
        const std::string image = dir_.ReadFile("BOOKS.BLB");
        std::int32_t n = 0;
        // The chain starts at header byte 9 and each free block keeps its next link at byte 4; 0
        // ends it, and the 100000 bound stops a looped chain from hanging the test.
        for (std::int32_t at = ReadLE<std::int32_t>(image, 9); at != 0 && n < 100000; ++n) {
            at = ReadLE<std::int32_t>(image, static_cast<std::size_t>(at) + 4);
        }
        return n;
    }

    std::uint32_t blockSize_ = 512;
    bool encrypted_ = false;
    std::unique_ptr<TBlobFile> file_;
};

TEST_F(BlobChains, ValuesOfEverySizeComeBackWhole) {
    struct Case {
        std::int32_t size;
        std::int32_t blocks;
    };
    // A 512-byte block holds 494 data bytes after its 18-byte header, so 495 bytes take two blocks
    // and 3 MiB takes ceil(3145728 / 494) = 6368.
    const Case cases[] = {{0, 0}, {1, 1}, {494, 1}, {495, 2}, {494 * 5, 5}, {3 * 1024 * 1024, 6368}};
    Create();
    std::vector<std::int32_t> firsts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::int32_t before = Blocks();
        const auto id = static_cast<std::int32_t>(firsts.size());
        firsts.push_back(Save(Pattern(c.size, static_cast<std::uint8_t>(id)), id + 1));
        EXPECT_EQ(Blocks() - before, c.blocks);
        // Only the empty value gets no first block.
        EXPECT_EQ(firsts.back() == 0, c.size == 0);
    }
    Reopen();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].size);
        const auto blobId = static_cast<std::int32_t>(i + 1);
        EXPECT_EQ(Load(firsts[i], blobId), Pattern(cases[i].size, static_cast<std::uint8_t>(i)));
    }
    // The cache never held the large value whole: blocks were let go once copied.
    EXPECT_LE(file_->CachedCount(), file_->CacheCapacity());
}

TEST_F(BlobChains, BlockLayoutOnDisk) {
    Create();
    const std::int32_t first = Save(Pattern(495, 3), 42);
    WriteBack();
    const std::string image = dir_.ReadFile("BOOKS.BLB");
    // 495 bytes take two blocks after the 512-byte header.
    ASSERT_EQ(image.size(), 512u + 2 * 512);
    EXPECT_EQ(ReadLE<std::uint8_t>(image, 8), 4);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 13), 512 + 2 * 512);  // end of blocks
    EXPECT_EQ(first, 512);
    // First block: no previous, next = second, full, id, total length.
    EXPECT_EQ(ReadLE<std::int32_t>(image, 512 + 0), 0);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 512 + 4), 1024);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 512 + 8), 494);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 512 + 10), 42);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 512 + 14), 495);
    // Second block: one byte used, length 0.
    EXPECT_EQ(ReadLE<std::int32_t>(image, 1024 + 0), 512);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 1024 + 4), 0);
    EXPECT_EQ(ReadLE<std::uint16_t>(image, 1024 + 8), 1);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 1024 + 10), 42);
    EXPECT_EQ(ReadLE<std::int32_t>(image, 1024 + 14), 0);
    // The second block carries the single byte left over after the first block's 494.
    EXPECT_EQ(image.substr(1024 + 18, 1), Pattern(495, 3).substr(494));
}

TEST_F(BlobChains, ShrinkFreesTheTailAndGrowthReusesIt) {
    Create();
    // Five full blocks plus one for the second value give 6.
    std::int32_t first = Save(Pattern(494 * 5, 1), 1);
    const std::int32_t other = Save(Pattern(100, 9), 2);
    ASSERT_EQ(Blocks(), 6);
    // The value is saved again under a new id; the tail keeps the old one.
    first = Save(Pattern(300, 5), 3, first);
    EXPECT_EQ(Blocks(), 6);
    WriteBack();
    EXPECT_EQ(FreeBlocksOnDisk(), 4);
    EXPECT_EQ(Load(first, 3), Pattern(300, 5));

    // 494 * 4 bytes need exactly the four freed blocks.
    const std::int32_t reused = Save(Pattern(494 * 4, 7), 4);
    EXPECT_EQ(Blocks(), 6) << "freed blocks are taken before the file grows";
    // With every freed block taken, the reported head equals the end of blocks.
    EXPECT_EQ(file_->FreeChainHead(), file_->EndOfBlocks());
    // 2 * 494 + 10 bytes need three blocks: the value already has one, and two more grow the file
    // to 8.
    first = Save(Pattern(494 * 2 + 10, 8), 5, first);
    EXPECT_EQ(Blocks(), 8);

    Reopen();
    EXPECT_EQ(Load(first, 5), Pattern(494 * 2 + 10, 8));
    EXPECT_EQ(Load(reused, 4), Pattern(494 * 4, 7));
    EXPECT_EQ(Load(other, 2), Pattern(100, 9));

    // An empty value keeps no blocks, also when its blocks carry another id.
    EXPECT_EQ(Save("", 99, first), 0);
    WriteBack();
    EXPECT_EQ(FreeBlocksOnDisk(), 3);
}

TEST_F(BlobChains, DamagedChainsFailWithoutHanging) {
    // Three blocks at 512, 1024, 1536; offsets of the header fields.
    struct Case {
        const char* name;
        std::size_t at;
        std::int32_t value;
        TEngineErrorCode code;
    };
    // The three-block chain lies at 512, 1024 and 1536; most cases patch the second block's next
    // link at 1024 + 4, one patches the total length at 512 + 14 and one patches the block id at
    // 1024 + 10.
    const Case cases[] = {
        {"second block points back to the first", 1024 + 4, 512, err::BlobBuffersCorrupt},
        {"second block points to itself", 1024 + 4, 1024, err::BlobBuffersCorrupt},
        {"link beyond the end of blocks", 1024 + 4, 4096, err::BlobBuffersCorrupt},
        {"link into the middle of a block", 1024 + 4, 1500, err::BlobBuffersCorrupt},
        {"chain ends early", 1024 + 4, 0, err::EndOfBlob},
        {"length larger than the file", 512 + 14, 1 << 30, err::EndOfBlob},
        {"rewritten by another session", 1024 + 10, 8, err::RecordChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh file and a fresh value, so no patch carries over to the
        // next case.
        Create();
        const std::int32_t first = Save(Pattern(494 * 3, 1), 7);
        WriteBack();
        PatchInt(c.at, c.value);
        EXPECT_EQ(EngineErrorOf([&] { Load(first, 7); }, dir_.Path("BOOKS.BLB")), c.code);
        // Saving over a looped chain fails too instead of writing forever.
        if (c.code == err::BlobBuffersCorrupt) {
            EXPECT_EQ(EngineErrorOf([&] { Save(Pattern(494 * 6, 2), 8, first); }), err::BlobBuffersCorrupt);
        }
    }
}

TEST_F(BlobChains, FreeingAChainChecksItFirst) {
    Create();
    std::int32_t first = Save(Pattern(494 * 3, 1), 7);
    WriteBack();
    // The third block's next link now points back to the first, making a loop.
    PatchInt(1536 + 4, 512);
    EXPECT_EQ(EngineErrorOf([&] { file_->FreeChain(nullptr, false, 7, first); }), err::BlobBuffersCorrupt);
    // The failed free leaves the caller's first block as it was.
    EXPECT_EQ(first, 512);
    EXPECT_EQ(file_->FreeChainHead(), file_->EndOfBlocks()) << "nothing was freed";
    std::int32_t foreign = first;
    // The chain is whole again but carries id 7, so freeing it under id 8 fails unless the third
    // argument is true; that call frees all three blocks and clears the first block.
    PatchInt(1536 + 4, 0);
    EXPECT_EQ(EngineErrorOf([&] { file_->FreeChain(nullptr, false, 8, foreign); }), err::BlobBuffersCorrupt);
    file_->FreeChain(nullptr, true, 8, foreign);
    EXPECT_EQ(foreign, 0);
    WriteBack();
    EXPECT_EQ(FreeBlocksOnDisk(), 3);
}

TEST_F(BlobChains, BlockSizeIsCheckedBeforeUse) {
    TBlobFile file;
    // Each of these sizes is refused, and the block size stays at its default of 512.
    for (std::uint32_t bad : {0u, 1u, 18u, 63u, 70000u}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(EngineErrorOf([&] { file.SetBlockSize(bad); }), err::HeaderCorrupt);
    }
    EXPECT_EQ(file.BlockSize(), 512);
    file.SetBlockSize(64);
    // A 64-byte block keeps 64 - 18 = 46 data bytes.
    EXPECT_EQ(file.DataBytesPerBlock(), 46);
    EXPECT_EQ(file.CacheSize(), 2047);
    EXPECT_EQ(file.ReadAheadCount(), 1023);
}

TEST_F(BlobChains, EncryptedBlocksAreScrambledInTwoParts) {
    Create(64, true);
    // 46 * 2 + 5 = 97 bytes fill three 64-byte blocks after the 512-byte header.
    const std::string value = Pattern(46 * 2 + 5, 11);
    const std::int32_t first = Save(value, 5);
    WriteBack();
    const std::string image = dir_.ReadFile("BOOKS.BLB");
    ASSERT_EQ(image.size(), 512u + 3 * 64);
    EXPECT_NE(ReadLE<std::uint8_t>(image, 8), 4) << "the header is scrambled";
    EXPECT_EQ(image.find(value.substr(0, 46)), std::string::npos);
    // Each part is scrambled on its own: the data part alone unscrambles.
    std::string data = image.substr(static_cast<std::size_t>(first) + 18, 46);
    UnscrambleBuffer(data.data(), 46, EngineSettings().PageSeeds);
    EXPECT_EQ(data, value.substr(0, 46));
    Reopen();
    // The scrambled header reads back with the right end of blocks: 512 + 3 * 64.
    EXPECT_EQ(file_->EndOfBlocks(), 512 + 3 * 64);
    EXPECT_EQ(Load(first, 5), value);
}

TEST_F(BlobChains, AnotherHandlesHeaderWriteIsSeenOnceInPlainAndScrambledFiles) {
    for (const bool encrypted : {false, true}) {
        Create(64, encrypted);
        Reopen();
        auto other = NewFile();
        other->Open();
        EXPECT_FALSE(file_->HeaderChangedOnDisk()) << encrypted;
        // The other handler's header write must be noticed by file_ exactly once, with its change
        // counter taken over.
        other->WriteHeader(true);
        EXPECT_TRUE(file_->HeaderChangedOnDisk()) << encrypted;
        EXPECT_EQ(file_->ChangeCounter(), other->ChangeCounter()) << encrypted;
        EXPECT_FALSE(file_->HeaderChangedOnDisk()) << "seen once; " << encrypted;
        // Both handlers go before the next iteration's Create makes the file anew.
        other.reset();
        file_.reset();
    }
}

TEST_F(BlobChains, BlockDataCopiesStayInsideTheBlock) {
    Create(64);
    TBlock* block = nullptr;
    file_->NewBlock(nullptr, block);
    char bytes[64] = {};
    // The data room is 46 bytes, so writing 47 from 0, or 7 from 40, runs past it.
    EXPECT_EQ(EngineErrorOf([&] { block->WriteData(0, 47, bytes); }), err::InvalidBlobLength);
    EXPECT_EQ(EngineErrorOf([&] { block->WriteData(40, 7, bytes); }), err::InvalidBlobLength);
    block->WriteData(0, 10, "0123456789");
    EXPECT_TRUE(block->Dirty);
    // A read of the whole room returns only the 10 bytes in use, while asking for 47 is refused.
    EXPECT_EQ(block->ReadData(0, 46, bytes), 10) << "reading stops at the bytes used";
    EXPECT_EQ(EngineErrorOf([&] { block->ReadData(0, 47, bytes); }), err::InvalidBlobLength);
    file_->ReleaseBlock(block);
}

TEST_F(BlobChains, EmptyCutsBackToTheHeader) {
    Create();
    // 2000 bytes take five blocks, since 2000 / 494 rounds up to 5.
    Save(Pattern(2000, 1), 1);
    WriteBack();
    const std::int32_t counter = file_->ChangeCounter();
    file_->Empty();
    EXPECT_TRUE(file_->HeaderChanged());
    file_->WriteHeader(false);
    EXPECT_EQ(dir_.ReadFile("BOOKS.BLB").size(), 512u);
    EXPECT_EQ(file_->EndOfBlocks(), 512);
    // Emptying counts as one change.
    EXPECT_EQ(file_->ChangeCounter(), counter + 1);
}

}  // namespace
}  // namespace vantrel
