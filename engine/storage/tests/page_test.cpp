#include "engine/storage/index/page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/page_stack.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/tests/library_fixture.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A leaf of the given index kind holding keys with record numbers 1, 2, ...
class PageTest : public ::testing::Test {
protected:
    void SetUp() override { file_.SetFileName("t.idx"); }
    void Kind(std::int16_t keySize, bool unique, std::uint8_t compression) {
        TIndexDescriptor d{};
        d.KeySize = keySize;
        d.Unique = unique;
        d.Compression = compression;
        page_.SetIndexAttributes(0, d);
        page_.Clear();
        page_.PageType = ptLeaf;
    }
    void Add(const Bytes& key) { page_.InsertAt(page_.KeyCount + 1, key.data(), page_.KeyCount + 1, 0); }
    // The packed entries as stored.
    Bytes Packed() {
        Bytes image(kIndexPageSize);
        page_.Store(image.data());
        const std::uint16_t used = static_cast<std::uint16_t>(image[11] | image[12] << 8);
        const std::size_t length = page_.IsCompressedLeaf() ? used : page_.KeyCount * (page_.KeySize + 4);
        return Bytes(image.begin() + kPageHeaderSize, image.begin() + kPageHeaderSize + length);
    }

    TIndexFile file_;
    TPage page_{&file_};
};

// Two keys of a non-unique index: 6 field bytes, then the record-id suffix.
const Bytes kFirst = {'A', 'B', 0, 0, 0, 0, 0x80, 0, 0, 1};
const Bytes kSecond = {'A', 'C', 'D', 0, 0, 0, 0x80, 0, 0, 2};

TEST_F(PageTest, EachCompressionFormPacksAsSpecifiedAndReadsBack) {
    struct Case {
        std::uint8_t Compression;
        Bytes Packed;
    } cases[] = {
        {kCompressNone, {'A', 'B', 0, 0, 0, 0, 0x80, 0, 0, 1, 1, 0, 0, 0,  //
                         'A', 'C', 'D', 0, 0, 0, 0x80, 0, 0, 2, 2, 0, 0, 0}},
        {kCompressDuplicates, {0, 0, 'A', 'B', 0, 0, 0, 0, 0x80, 0, 0, 1, 1, 0, 0, 0,  //
                               1, 0, 'C', 'D', 0, 0, 0, 0x80, 0, 0, 2, 2, 0, 0, 0}},
        {kCompressTrailing, {4, 0, 'A', 'B', 0x80, 0, 0, 1, 1, 0, 0, 0,  //
                             3, 0, 'A', 'C', 'D', 0x80, 0, 0, 2, 2, 0, 0, 0}},
        {kCompressBoth, {0, 4, 'A', 'B', 0x80, 0, 0, 1, 1, 0, 0, 0,  //
                         1, 3, 'C', 'D', 0x80, 0, 0, 2, 2, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Kind(10, false, c.Compression);
        Add(kFirst);
        Add(kSecond);
        EXPECT_EQ(Packed(), c.Packed) << "form " << int(c.Compression);

        Bytes image(kIndexPageSize);
        page_.Store(image.data());
        TPage loaded(&file_);
        TIndexDescriptor d{};
        d.KeySize = 10;
        d.Compression = c.Compression;
        loaded.SetIndexAttributes(0, d);
        loaded.Load(image.data(), false);
        ASSERT_EQ(loaded.KeyCount, 2);
        EXPECT_EQ(Bytes(loaded.KeyAt(1), loaded.KeyAt(1) + 10), kFirst);
        EXPECT_EQ(Bytes(loaded.KeyAt(2), loaded.KeyAt(2) + 10), kSecond);
        EXPECT_EQ(loaded.ValueAt(2), 2);
    }
}

TEST_F(PageTest, TrailingZerosNeverReachIntoTheRecordIdSuffix) {
    // Equal field bytes: the prefix runs into the suffix, fewer than 5 bytes
    // follow it, so form 3 drops no trailing byte.
    Kind(10, false, kCompressBoth);
    Add({'A', 'A', 0, 0, 0, 0, 0x80, 0, 0, 0});
    Add({'A', 'A', 0, 0, 0, 0, 0x80, 0, 0, 7});
    const Bytes packed = Packed();
    const Bytes second(packed.begin() + 2 + 2 + 4 + 4, packed.end());
    EXPECT_EQ(second, (Bytes{9, 0, 7, 2, 0, 0, 0}));
    // A unique index may drop zeros up to the end of the key.
    Kind(6, true, kCompressTrailing);
    Add({'Z', 0, 0, 0, 0, 0});
    EXPECT_EQ(Packed(), (Bytes{5, 0, 'Z', 1, 0, 0, 0}));
}

// Each change repacks only its neighbours; the forms and byte count kept so
// must be exactly those of a full repack, or the pages written change.
TEST_F(PageTest, PackingKeptThroughChangesEqualsAFullRepack) {
    struct Case {
        std::int16_t KeySize;
        bool Unique;
        std::uint8_t Compression;
    } cases[] = {
        {12, false, kCompressDuplicates}, {12, false, kCompressTrailing}, {12, false, kCompressBoth},
        {12, true, kCompressBoth},        {8, true, kCompressTrailing},   {300, true, kCompressBoth},  // prefixes past 255
    };
    std::mt19937 random(4711);
    auto below = [&](std::int32_t n) { return static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n)); };
    for (const Case& c : cases) {
        SCOPED_TRACE("key size " + std::to_string(c.KeySize) + ", form " + std::to_string(c.Compression));
        Kind(c.KeySize, c.Unique, c.Compression);
        TPage other(&file_);
        TIndexDescriptor d{};
        d.KeySize = c.KeySize;
        d.Unique = c.Unique;
        d.Compression = c.Compression;
        other.SetIndexAttributes(0, d);
        other.Clear();
        other.PageType = ptLeaf;
        // A run of one byte ending anywhere or near the end, one byte changed
        // anywhere or near the end: shared prefixes of every length (past 255
        // too) and varied trailing zeros.
        const std::int32_t fieldBytes = c.Unique ? c.KeySize : c.KeySize - 4;
        auto nearEnd = [&] { return fieldBytes - 1 - below(random() % 2 ? fieldBytes : fieldBytes / 8 + 1); };
        auto randomKey = [&] {
            Bytes key(c.KeySize, 0);
            std::fill_n(key.begin(), nearEnd() + 1, 'A');
            key[nearEnd()] = static_cast<std::uint8_t>(below(3));
            for (std::int32_t i = fieldBytes; i < c.KeySize; ++i) key[i] = static_cast<std::uint8_t>(below(2));
            return key;
        };
        auto expectFullRepackAgrees = [&](TPage& page, int step) {
            Bytes kept(kIndexPageSize), repacked(kIndexPageSize);
            const std::uint16_t used = page.BytesUsed;
            page.Store(kept.data());
            page.RecomputeBytesUsed();
            page.Store(repacked.data());
            ASSERT_EQ(used, page.BytesUsed) << "step " << step;
            ASSERT_EQ(kept, repacked) << "step " << step;
        };
        const std::int32_t roomy = kPageEntryRoom - 2 * (c.KeySize + 6);
        for (int step = 0; step < 1000; ++step) {
            const std::int32_t op = below(100);
            TPage& from = op < 90 ? page_ : other;
            TPage& to = op < 90 ? other : page_;
            if (op < 45 && page_.BytesUsed < roomy) {
                page_.InsertAt(1 + below(page_.KeyCount + 1), randomKey().data(), step, 0);
            } else if (op < 70 && page_.KeyCount > 0) {
                page_.DeleteAt(1 + below(page_.KeyCount));
            } else if (op < 80 && page_.KeyCount > 0) {
                page_.SetKeyAt(1 + below(page_.KeyCount), randomKey().data());
            } else if (op >= 80 && from.KeyCount > 0 && to.BytesUsed < roomy / 2) {
                const std::int32_t first = 1 + below(from.KeyCount);
                const std::int32_t count = 1 + below(std::min(from.KeyCount - first + 1, 8));
                from.MoveEntriesTo(to, first, count, 1 + below(to.KeyCount + 1));
            } else if (op < 45) {
                // Through its stored image: the next change starts from the forms read.
                Bytes image(kIndexPageSize);
                page_.Store(image.data());
                page_.Load(image.data(), false);
            }
            expectFullRepackAgrees(page_, step);
            expectFullRepackAgrees(other, step);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(PageTest, APageReadWithFormsOfItsOwnIsRepackedWholeAtItsFirstChange) {
    // Valid pages of three keys "ABC", "ABD", "ABE" (zero-filled to 6 bytes,
    // unique) with one entry packed shorter than this engine packs it; the
    // change drops the last entry and leaves that one in place.
    struct Case {
        const char* What;
        std::uint8_t Compression;
        Bytes Entries;
    } cases[] = {
        {"common prefix left out", kCompressDuplicates,
         {0, 0, 'A', 'B', 'C', 0, 0, 0, 1, 0, 0, 0, 0, 0, 'A', 'B', 'D', 0, 0, 0, 2, 0, 0, 0,  //
          2, 0, 'E', 0, 0, 0, 3, 0, 0, 0}},
        {"both: common prefix left out", kCompressBoth,
         {0, 3, 'A', 'B', 'C', 1, 0, 0, 0, 0, 3, 'A', 'B', 'D', 2, 0, 0, 0, 2, 3, 'E', 3, 0, 0, 0}},
        {"both: trailing zeros left in", kCompressBoth,
         {0, 3, 'A', 'B', 'C', 1, 0, 0, 0, 2, 1, 'D', 0, 0, 2, 0, 0, 0, 2, 3, 'E', 3, 0, 0, 0}},
        {"trailing zeros left in the first entry", kCompressTrailing,
         {1, 0, 'A', 'B', 'C', 0, 0, 1, 0, 0, 0, 3, 0, 'A', 'B', 'D', 2, 0, 0, 0, 3, 0, 'A', 'B', 'E', 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Kind(6, true, c.Compression);
        Bytes image(kIndexPageSize, 0);
        image[0] = ptLeaf;
        image[1] = 3;
        image[11] = static_cast<std::uint8_t>(c.Entries.size());
        std::copy(c.Entries.begin(), c.Entries.end(), image.begin() + kPageHeaderSize);
        page_.Load(image.data(), false);
        ASSERT_EQ(page_.KeyCount, 3) << c.What;
        EXPECT_EQ(Bytes(page_.KeyAt(3), page_.KeyAt(3) + 6), (Bytes{'A', 'B', 'E', 0, 0, 0})) << c.What;
        page_.DeleteAt(3);
        const Bytes changed = Packed();
        Kind(6, true, c.Compression);
        Add({'A', 'B', 'C', 0, 0, 0});
        Add({'A', 'B', 'D', 0, 0, 0});
        EXPECT_EQ(changed, Packed()) << c.What;
    }
}

TEST_F(PageTest, CapacitiesFollowTheKeySize) {
    Kind(9, false, kCompressNone);
    EXPECT_EQ(page_.Capacity(), 272);
    page_.PageType = ptBranch;
    EXPECT_EQ(page_.Capacity(), 214);
}

// An uncompressed page takes the buffer for its entries once, at its first
// insert, and fills it up to the entry that makes it split without taking
// it again; a compressed leaf, which has no count limit, grows it in whole
// blocks, at least doubling it each time, so that filling it moves its
// entries about once; the pool hands a page out again with its buffer.
TEST_F(PageTest, APageTakesItsEntryBufferOnceAndKeepsItInThePool) {
    constexpr std::int64_t kBlock = 8192;
    struct Case {
        std::int16_t KeySize;
        std::uint8_t Type;
    } cases[] = {{1, ptLeaf}, {1, ptBranch}, {9, ptLeaf}, {205, ptBranch}, {kMaxKeySize, ptLeaf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.KeySize);
        Kind(c.KeySize, true, kCompressNone);
        page_.PageType = c.Type;
        Add(Bytes(static_cast<std::size_t>(c.KeySize), 1));
        const std::int64_t taken = page_.EntryBufferBytes();
        EXPECT_EQ(taken, kBlock);
        while (!page_.Overfull()) Add(Bytes(static_cast<std::size_t>(c.KeySize), 1));
        EXPECT_EQ(page_.EntryBufferBytes(), taken);
    }
    Kind(200, true, kCompressBoth);
    std::int64_t held = 0;
    for (int i = 0; i < 100; ++i) {
        Add(Bytes(200, 0));
        if (page_.EntryBufferBytes() == held) continue;
        EXPECT_GE(page_.EntryBufferBytes(), 2 * held) << "grown at entry " << i + 1 << " from " << held;
        held = page_.EntryBufferBytes();
    }
    EXPECT_FALSE(page_.Overfull());
    EXPECT_GE(page_.EntryBufferBytes(), 100 * (200 + 12));
    EXPECT_LE(page_.EntryBufferBytes(), 2 * 100 * (200 + 12));
    EXPECT_EQ(page_.EntryBufferBytes() % kBlock, 0);

    TPageStack pool;
    TPage* page = pool.Pop(&file_);
    TIndexDescriptor small{};
    small.KeySize = 9;
    page->SetIndexAttributes(0, small);
    page->Clear();
    page->InsertAt(1, Bytes(9, 1).data(), 1, 0);
    pool.Push(page);
    TPage* again = pool.Pop(&file_);
    EXPECT_EQ(again, page);
    EXPECT_EQ(again->EntryBufferBytes(), kBlock);
    pool.Push(again);
}

TEST_F(PageTest, DamagedImagesAreRefusedWith8965) {
    Kind(10, false, kCompressBoth);
    Add(kFirst);
    Add(kSecond);
    Bytes good(kIndexPageSize);
    page_.Store(good.data());
    struct Case {
        const char* What;
        std::size_t At;
        std::uint8_t Byte;
    } cases[] = {
        {"page type 7", 0, 7},
        {"key count past the packed bytes", 1, 3},
        {"huge key count", 2, 0x40},
        {"bytes used beyond the page", 12, 0x20},
        {"bytes used short of the entries", 11, 10},
        {"trailing count longer than the key", kPageHeaderSize + 1, 40},
        {"prefix past the trailing zeros", kPageHeaderSize + 12, 9},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.At] = c.Byte;
        EXPECT_EQ(EngineErrorOf([&] { page_.Load(bad.data(), false); }, "t.idx"), err::IndexPagesCorrupt) << c.What;
        EXPECT_EQ(page_.KeyCount, 0) << c.What;
    }
    // An uncompressed page claiming more entries than fit.
    Kind(9, false, kCompressNone);
    Bytes full(kIndexPageSize, 0);
    full[0] = ptLeaf;
    full[1] = 17;
    full[2] = 1;  // 273 entries
    EXPECT_EQ(EngineErrorOf([&] { page_.Load(full.data(), false); }), err::IndexPagesCorrupt);
}

TEST_F(PageTest, CountsThatCannotBeTrueAreRefusedWith8965) {
    // A leaf whose type byte says branch: its keys and record numbers are
    // taken for child offsets and counts.
    Kind(9, false, kCompressNone);
    for (int i = 0; i < 40; ++i) Add(Bytes(9, 0x7F));
    Bytes leaf(kIndexPageSize);
    page_.Store(leaf.data());
    leaf[0] = ptBranch;
    auto loadAndCount = [&] {
        page_.Load(leaf.data(), false);
        page_.RecordCount();
    };
    EXPECT_EQ(EngineErrorOf(loadAndCount, "t.idx"), err::IndexPagesCorrupt);
    EXPECT_EQ(page_.KeyCount, 0);

    // A branch of sane counts under a parent that counted more before it:
    // together they pass every rank a table can have.
    Kind(5, true, kCompressNone);
    page_.PageType = ptBranch;
    page_.InsertAt(1, Bytes{1, 0, 0, 0, 1}.data(), 4096, 60000000);
    page_.InsertAt(2, Bytes{1, 0, 0, 0, 2}.data(), 8192, 40000000);
    Bytes branch(kIndexPageSize);
    page_.Store(branch.data());
    page_.Load(branch.data(), false);
    EXPECT_EQ(page_.RecordCount(), 100000000);
    const Bytes key = {1, 0, 0, 0, 3};
    std::int32_t before = 2100000000;
    const std::int32_t pos = page_.EntriesBelow(key.data(), 0, false, BytewiseKeyComparer());
    EXPECT_EQ(EngineErrorOf([&] { page_.AddRecordsBefore(pos, before); }, "t.idx"), err::IndexPagesCorrupt);
    before = 0;
    page_.AddRecordsBefore(pos, before);
    EXPECT_EQ(before, 60000000);
}

TEST_F(PageTest, AFreePageIsWrittenWithItsChainLinkOnly) {
    Kind(9, false, kCompressNone);
    Add(Bytes(9, 5));
    page_.Free = true;
    page_.NextPage = 8192;
    Bytes image(kIndexPageSize, 0xEE);
    page_.Store(image.data());
    std::int32_t next;
    std::memcpy(&next, image.data() + 7, 4);
    EXPECT_EQ(next, 8192);
    EXPECT_EQ(image[1] | image[2] << 8, 0);
    EXPECT_EQ(Bytes(image.begin() + kPageHeaderSize, image.end()), Bytes(kPageEntryRoom, 0));
}

TEST_F(PageTest, EntriesBelowAKeyWholeOrByItsPrefix) {
    Kind(5, true, kCompressNone);
    for (std::uint8_t v : {10, 20, 30, 40}) Add({1, 0, 0, 0, v});
    const TKeyComparer& cmp = BytewiseKeyComparer();
    struct Case {
        std::uint8_t Value;
        std::int32_t Length;
        bool OrEqual;
        std::int32_t Below;
    };
    for (const Case& k : {Case{30, 0, false, 2}, Case{30, 0, true, 3}, Case{25, 0, false, 2}, Case{25, 0, true, 2},
                          Case{5, 0, true, 0}, Case{45, 0, false, 4}, Case{99, 1, false, 0}, Case{99, 1, true, 4}}) {
        const Bytes key = {1, 0, 0, 0, k.Value};
        EXPECT_EQ(page_.EntriesBelow(key.data(), k.Length, k.OrEqual, cmp), k.Below)
            << int(k.Value) << " " << k.Length << " " << k.OrEqual;
    }
}

}  // namespace
}  // namespace vantrel
