#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_tree.h"
#include "engine/support/tests/library_fixture.h"
#include "index_checker.h"
#include "index_test_link.h"

namespace vantrel {
namespace {

using testing_support::CheckIndexFile;

// An index of wide keys (19 a page) so that a few hundred keys make many pages.
class PageCacheTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        file_.SetFileName(dir_.Path("cache.idx"));
        file_.Link = &link_;
        file_.CreateNew();
        TIndexDescriptor d{};
        d.KeySize = 200;
        d.FieldCount = 1;
        d.FieldNumbers[0] = 1;
        file_.AddPrimaryIndex(d);
    }
    void Add(std::int32_t from, std::int32_t count) { testing_support::AddIntegerKeys(file_, 0, from, count); }

    testing_support::TTestTableLink link_;
    TIndexFile file_;
};

TEST_F(PageCacheTest, WithoutAWriteLockTheCacheStaysSmallByWritingBack) {
    Add(0, 800);
    EXPECT_LE(file_.CachedPageCount(0), TIndexFile::kInitialCacheCapacity);
    EXPECT_GT(link_.Written, 0);
    file_.FlushPages();
    file_.DropPages(true);
    EXPECT_EQ(TIndexTree(file_, 0).Count(), 800);
    CheckIndexFile(file_, {0});

    // With every cache slot pinned no page can be had.
    std::vector<TPage*> pinned;
    for (std::int32_t offset = 4096; pinned.size() < TIndexFile::kInitialCacheCapacity; offset += 4096)
        pinned.push_back(file_.GetPage(0, offset, false));
    EXPECT_EQ(EngineErrorOf([&] { file_.GetPage(0, 4096 * 20, false); }, "comic"), err::IndexPagesCorrupt);
    for (TPage* page : pinned) file_.ReleasePage(page);
}

TEST_F(PageCacheTest, UnderAWriteLockDirtyPagesStayAndTrimmingKeepsThem) {
    link_.Locked = true;
    Add(0, 800);
    const std::int32_t cached = file_.CachedPageCount(0);
    EXPECT_GT(cached, 40);  // grown in steps of 64, nothing written
    EXPECT_EQ(link_.Written, 0);
    TPage* pinned = file_.GetPage(0, file_.EndOfPages() - 4096, false);

    // Every page is dirty: trimming drops none of them.
    file_.TrimPages(true);
    EXPECT_EQ(file_.CachedPageCount(0), cached);

    // Written in runs of consecutive offsets, 64 pages a piece (the pinned
    // last page waits).
    file_.Statistics = {};
    EXPECT_TRUE(file_.FlushPages());
    EXPECT_EQ(file_.Statistics.WriteRuns, (cached - 1 + 63) / 64);
    EXPECT_TRUE(pinned->Dirty);
    file_.TrimPages(true);
    EXPECT_LE(file_.CachedPageCount(0), TIndexFile::kInitialCacheCapacity + 1);
    EXPECT_EQ(file_.GetPage(0, pinned->Offset, false), pinned);  // a pinned page stays put
    file_.ReleasePage(pinned);
    file_.ReleasePage(pinned);
    file_.FlushPages();
    file_.WriteHeader(false);

    // Everything reached the disk: a new handle sees the same tree.
    file_.Close();
    TIndexFile other;
    other.SetFileName(dir_.Path("cache.idx"));
    other.Open();
    EXPECT_EQ(TIndexTree(other, 0).Count(), 800);
    CheckIndexFile(other, {0});
}

// A long run of dirty neighbours goes out in pieces of 64 pages through one
// small buffer; the file is the same as from a single write.
TEST_F(PageCacheTest, ALongRunIsWrittenInPiecesAndReadsBackWhole) {
    link_.Locked = true;
    Add(0, 3000);
    const std::int32_t pages = file_.EndOfPages() / 4096 - 1;
    ASSERT_GT(pages, 2 * 64);
    ASSERT_EQ(file_.CachedPageCount(0), pages);
    file_.Statistics = {};
    EXPECT_TRUE(file_.FlushPages());
    EXPECT_EQ(file_.Statistics.WriteRuns, (pages + 63) / 64);
    file_.WriteHeader(false);
    file_.Close();
    TIndexFile other;
    other.SetFileName(dir_.Path("cache.idx"));
    other.Open();
    EXPECT_EQ(TIndexTree(other, 0).Count(), 3000);
    CheckIndexFile(other, {0});
}

TEST_F(PageCacheTest, UnderAWriteLockCleanPagesStayUntilTheBoundAndGoAtTrimming) {
    Add(0, 1200);
    file_.FlushPages();
    file_.WriteHeader(false);
    file_.DropPages(true);
    const std::int32_t pages = file_.EndOfPages() / 4096 - 1;
    ASSERT_GT(pages, 2 * TIndexFile::kInitialCacheCapacity);
    link_.Locked = true;
    // Every page read under the lock stays, and nothing is written for room.
    const std::int32_t written = link_.Written;
    for (std::int32_t pass = 0; pass < 2; ++pass) {
        for (std::int32_t offset = 4096; offset < file_.EndOfPages(); offset += 4096)
            file_.ReleasePage(file_.GetPage(0, offset, false));
        EXPECT_EQ(file_.CachedPageCount(0), pages);
    }
    EXPECT_EQ(link_.Written, written);
    // Changes and look-ups on the kept pages give what they gave before.
    TIndexTree tree(file_, 0);
    testing_support::AddIntegerKeys(file_, 0, 5000, 50);
    EXPECT_EQ(tree.Count(), 1250);
    CheckIndexFile(file_, {0});
    file_.FlushPages();
    file_.TrimPages(true);
    EXPECT_LE(file_.CachedPageCount(0), TIndexFile::kInitialCacheCapacity);
    // At the bound the slot takes clean pages again.
    file_.WriteLockedCachePages = 20;
    for (std::int32_t offset = 4096; offset < file_.EndOfPages(); offset += 4096)
        file_.ReleasePage(file_.GetPage(0, offset, false));
    EXPECT_EQ(file_.CachedPageCount(0), 20);
}

TEST_F(PageCacheTest, UnderAWriteLockPagesTurnedCleanAreTakenBeforeTheCacheGrows) {
    file_.WriteLockedCachePages = 0;  // the bound reached from the start
    Add(0, 800);
    file_.FlushPages();
    file_.DropPages(true);
    link_.Locked = true;
    Add(800, 400);  // a cache of dirty pages only, grown
    const std::int32_t cached = file_.CachedPageCount(0);
    const std::int32_t pages = file_.EndOfPages() / 4096 - 1;
    ASSERT_GT(pages, cached + TIndexFile::kCacheGrowth);
    // Written back, every page is clean again: reading the whole file fills
    // the slots of the last growth step, then reuses clean pages.
    EXPECT_TRUE(file_.FlushPages());
    for (std::int32_t offset = 4096; offset < file_.EndOfPages(); offset += 4096)
        file_.ReleasePage(file_.GetPage(0, offset, false));
    const std::int32_t full = file_.CachedPageCount(0);
    EXPECT_LT(full, cached + TIndexFile::kCacheGrowth);
    EXPECT_LT(full, pages);
    // Pages read under the lock are clean too: a second pass does not grow it.
    for (std::int32_t offset = file_.EndOfPages() - 4096; offset > 0; offset -= 4096)
        file_.ReleasePage(file_.GetPage(0, offset, false));
    EXPECT_EQ(file_.CachedPageCount(0), full);
    file_.FlushPages();
    file_.WriteHeader(false);
    EXPECT_EQ(TIndexTree(file_, 0).Count(), 1200);
    CheckIndexFile(file_, {0});
}

TEST_F(PageCacheTest, FreePagesAreTakenBackBeforeTheFileGrows) {
    Add(0, 300);
    const std::int32_t end = file_.EndOfPages();
    TIndexTree(file_, 0).FreeAllPages();
    EXPECT_EQ(file_.FreeChainHead(0) < end, true);
    file_.FlushPages();
    file_.DropPages(true);  // the chain is read back from the pages on disk
    Add(1000, 300);
    EXPECT_EQ(file_.EndOfPages(), end);
    EXPECT_EQ(file_.FreeChainHead(0), file_.EndOfPages());  // chain used up
    CheckIndexFile(file_, {0});

    // A chain that runs into a live page is refused, not followed.
    file_.SetFreeChainHead(0, file_.RootPage(0));
    EXPECT_EQ(EngineErrorOf([&] { file_.NewPage(0); }), err::IndexPagesCorrupt);
    file_.SetFreeChainHead(0, 0);
    EXPECT_EQ(EngineErrorOf([&] { file_.GetPage(0, 0, false); }), err::IndexPagesCorrupt);
    EXPECT_EQ(EngineErrorOf([&] { file_.GetPage(0, file_.EndOfPages() + 4096, false); }), err::IndexPagesCorrupt);
    CheckIndexFile(file_, {0});
}

}  // namespace
}  // namespace vantrel
