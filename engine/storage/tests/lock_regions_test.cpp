// Lock regions of table files, between handles of one process and between
// processes: writers and readers exclude each other, record locks are
// tried the given number of times.
#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/locking/lock_regions.h"
#include "engine/support/core/engine_library.h"
#include "peer_process.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

using testing_support::PeerProcess;

class LockRegions : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        saved_ = FileLockRetry();
        // The retry setting is shared by the whole process, so it is saved here and put back in
        // TearDown.
        FileLockRetry() = TFileLockRetry{3, 0};
        dir_.WriteFile("T.IDX", std::string(64, '\0'));
    }
    void TearDown() override {
        FileLockRetry() = saved_;
        LibraryTest::TearDown();
    }
    // Each call opens a separate handle to the same file, so two handles of one process can
    // contend for the same regions.
    std::unique_ptr<TFileHandler> OpenHandle() {
        auto file = std::make_unique<TFileHandler>();
        file->SetFileName(dir_.Path("T.IDX"));
        file->Open();
        return file;
    }

    TFileLockRetry saved_;
};

TEST_F(LockRegions, EveryReaderByteLiesInTheWriterRange) {
    // Each reader byte lies inside the writer range, so a writer lock overlaps every held reader
    // byte.
    static_assert(ReaderByteOffset(1) < kWriterRangeOffset + kWriterRangeLength);
    static_assert(ReaderByteOffset(kMaxReaderByte) >= kWriterRangeOffset);
    static_assert(RecordLockOffset(100000000) > 2000000000 && RecordLockOffset(1) < kTableSemaphoreOffset);
    auto a = OpenHandle();
    auto b = OpenHandle();
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    ASSERT_TRUE(LockReaderByte(*a, first));
    ASSERT_TRUE(LockReaderByte(*b, second));
    // Each handle gets its own reader byte, so releasing one reader does not release another.
    EXPECT_NE(first, second);
    EXPECT_FALSE(LockWriterRange(*b)) << "a writer waits for every reader";
    EXPECT_TRUE(UnlockReaderByte(*a, first));
    EXPECT_TRUE(UnlockReaderByte(*b, second));
    EXPECT_FALSE(UnlockReaderByte(*b, second)) << "releasing fails when not held";
    ASSERT_TRUE(LockWriterRange(*a));
    EXPECT_FALSE(LockReaderByte(*b, second)) << "no reader gets in while the writer holds the range";
    EXPECT_TRUE(UnlockWriterRange(*a));
    EXPECT_TRUE(LockReaderByte(*b, second));
}

TEST_F(LockRegions, AnotherProcessHoldsTheRegionsToo) {
    std::unique_ptr<TFileHandler> held;
    // Each command number maps to one lock call on a handle the peer opens on its first command;
    // the peer answers with the call's result.
    PeerProcess peer([&](std::int32_t command) -> std::int32_t {
        if (!held) held = OpenHandle();
        switch (command) {
            case 1: return LockWriterRange(*held);
            case 2: return UnlockWriterRange(*held);
            case 3: return LockRecordByte(*held, 7, 1, 0);
            default: return -1;
        }
    });
    ASSERT_TRUE(peer.Started());
    auto mine = OpenHandle();
    ASSERT_EQ(peer.Ask(1), 1);
    std::uint16_t reader = 0;
    EXPECT_FALSE(LockReaderByte(*mine, reader));
    ASSERT_EQ(peer.Ask(2), 1);
    EXPECT_TRUE(LockReaderByte(*mine, reader));
    ASSERT_EQ(peer.Ask(3), 1);
    // The peer holds the lock on record 7, so this handle cannot take it, while record 8 is still
    // free.
    EXPECT_FALSE(LockRecordByte(*mine, 7, 4, 1));
    EXPECT_TRUE(LockRecordByte(*mine, 8, 1, 0));
    peer.Stop();
    // After Stop the peer's lock on record 7 is gone, so this handle now gets it.
    EXPECT_TRUE(LockRecordByte(*mine, 7, 1, 0)) << "a process that ends lets its locks go";
}

}  // namespace
}  // namespace vantrel
