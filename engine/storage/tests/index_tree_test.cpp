/*
 * Tests the B-tree of one index slot. Each test builds an index file through the fixture and
 * drives TIndexTree with AddKey, RemoveKey, FindKey, KeyAtPosition and AppendKey. It then inspects
 * pages directly through GetPage, which pins a page, and must pair each pin with ReleasePage.
 * CheckIndexFile validates the whole file and returns the entries in key order, so its size is the
 * key count. FlushPages followed by DropPages(true) makes later reads come back from the stored
 * page images, which exercises how pages are packed and unpacked.
 */
#include "engine/storage/index/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/index/index_key.h"
#include "engine/support/text/key_encoding.h"
#include "engine/support/tests/library_fixture.h"
#include "index_checker.h"

namespace vantrel {
namespace {

using testing_support::CheckIndexFile;
using testing_support::FreeChain;
using Key = std::vector<std::uint8_t>;

// Keys of one index have one length and order as unsigned bytes.
struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
        // Sorting by length first keeps the order strict even when sizes differ; keys of equal
        // length are ranked by the sign CompareBytes returns.
        if (a.size() != b.size()) return a.size() < b.size();
        return CompareBytes(a.data(), b.data(), static_cast<std::int32_t>(a.size())) < 0;
    }
};

// Operations of the randomized test per index kind; larger when optimized.
#ifdef NDEBUG
constexpr int kRandomOperations = 300000;
#else
constexpr int kRandomOperations = 8000;
#endif

class IndexTreeTest : public LibraryTest {
protected:
    // An in-memory index file with one index in slot 0 (unique) or slot 1.
    void Create(std::int16_t keySize, bool unique, std::uint8_t compression) {
        // The compression test calls this again after file_.Close(), so each call reuses file_ and
        // replaces slot_ and tree_.
        slot_ = testing_support::CreateOneIndex(file_, "tree.idx", keySize, unique, compression);
        tree_ = std::make_unique<TIndexTree>(file_, slot_);
    }

    // A key of the index's size: big-endian number at the front, rest zero.
    Key NumberKey(std::int32_t n) const { return testing_support::IntegerKey(file_.Descriptor(slot_).KeySize, n); }

    std::vector<testing_support::TTreeEntry> Check() { return CheckIndexFile(file_, {slot_}); }

    // The returned page is pinned; every caller here must hand it back with file_.ReleasePage.
    TPage* Root() { return file_.GetPage(slot_, file_.RootPage(slot_), false); }

    TIndexFile file_;
    std::int32_t slot_ = 0;
    std::unique_ptr<TIndexTree> tree_;
};

TEST_F(IndexTreeTest, The273rdKeySplitsTheRootLeafIntoTwoUnderARootBranch) {
    Create(9, false, kCompressNone);  // one integer, non-unique
    for (std::int32_t i = 1; i <= 272; ++i) tree_->AddKey(NumberKey(i).data(), i);
    TPage* root = Root();
    EXPECT_EQ(root->PageType, ptRootLeaf);
    EXPECT_EQ(root->KeyCount, 272);
    // With 9-byte keys a leaf is exactly full at 272 entries, so the next key cannot fit without a
    // split.
    EXPECT_EQ(root->Capacity(), 272);
    file_.ReleasePage(root);

    tree_->AddKey(NumberKey(273).data(), 273);
    root = Root();
    ASSERT_EQ(root->PageType, ptRootBranch);
    ASSERT_EQ(root->KeyCount, 2);
    // A branch page of the same index holds fewer entries, 214, than a leaf holds.
    EXPECT_EQ(root->Capacity(), 214);
    // The two child counts read through BelowAt add up to 273: the split leaves 137 keys on the
    // left and 136 on the right.
    EXPECT_EQ(root->BelowAt(1), 137);
    EXPECT_EQ(root->BelowAt(2), 136);
    file_.ReleasePage(root);
    EXPECT_EQ(Check().size(), 273u);
}

TEST_F(IndexTreeTest, ASmallestKeyCorrectsTheFirstSeparatorOnEveryLevel) {
    Create(200, true, kCompressNone);  // 19 entries a page: three levels quickly
    for (std::int32_t i = 0; i < 600; ++i) tree_->AddKey(NumberKey(1000 + i).data(), i + 1);
    Check();
    const Key smallest = NumberKey(5);
    tree_->AddKey(smallest.data(), 999);
    std::int32_t offset = file_.RootPage(slot_);
    int levels = 0;
    // Descends along the first entry of each page; on a branch ValueAt(1) is the child's offset,
    // and the loop ends after reaching the leaf.
    for (;;) {
        TPage* page = file_.GetPage(slot_, offset, false);
        EXPECT_EQ(Key(page->KeyAt(1), page->KeyAt(1) + 200), smallest) << "level " << levels;
        const bool leaf = page->IsLeaf();
        offset = page->ValueAt(1);
        file_.ReleasePage(page);
        ++levels;
        if (leaf) break;
    }
    // 600 keys at 19 a page need more than 31 leaves, more than one 19-entry branch can point to,
    // so a second branch level appears above them.
    EXPECT_GE(levels, 3);
    Check();
}

TEST_F(IndexTreeTest, DeletingEveryKeyFreesEveryPageAndTheyAreReusedFirst) {
    Create(200, true, kCompressNone);
    for (std::int32_t i = 0; i < 500; ++i) tree_->AddKey(NumberKey(i).data(), i + 1);
    const std::int32_t end = file_.EndOfPages();
    std::vector<std::int32_t> order(500);
    for (std::int32_t i = 0; i < 500; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // The seeded shuffle makes the removal order random but the same on every run.
    for (std::int32_t i : order) tree_->RemoveKey(NumberKey(i).data());
    EXPECT_EQ(file_.RootPage(slot_), 0);
    // Every page between the header and the end of pages must be on the free chain, so none is
    // lost or left in use.
    EXPECT_EQ(FreeChain(file_, slot_).size(), static_cast<std::size_t>((end - kIndexHeaderSize) / kIndexPageSize));
    Check();

    for (std::int32_t i = 0; i < 500; ++i) tree_->AddKey(NumberKey(i).data(), i + 1);
    // Reinserting the same keys in the same order takes pages from the free chain first, so the
    // file does not grow past its old end.
    EXPECT_EQ(file_.EndOfPages(), end);
    EXPECT_EQ(tree_->Count(), 500);
    Check();
}

TEST_F(IndexTreeTest, ACompressedIndexHoldsMoreKeysPerLeafAndSplitsByPackedSize) {
    auto leaves = [&](std::uint8_t compression) {
        Create(120, true, compression);
        for (std::int32_t i = 0; i < 400; ++i) {
            Key key(120, 0);
            const std::string text = "Amazing Spider-Man Annual " + std::to_string(100000 + i * 7);
            std::memcpy(key.data(), text.data(), text.size());
            tree_->AddKey(key.data(), i + 1);
        }
        Check();
        file_.FlushPages();
        file_.DropPages(true);
        Check();  // the same tree read back from its packed pages
        std::int32_t count = 0;
        TPage* root = Root();
        // When the tree has two levels, the root branch holds one entry per leaf, so its KeyCount
        // is the leaf count; a root that is itself a leaf counts as one.
        count = root->IsLeaf() ? 1 : root->KeyCount;
        file_.ReleasePage(root);
        // Closing here lets the next call of the lambda create a fresh file for the next
        // compression mode.
        file_.Close();
        return count;
    };
    const std::int32_t plain = leaves(kCompressNone);  // 32 keys a leaf
    EXPECT_LT(leaves(kCompressDuplicates), plain);
    EXPECT_LT(leaves(kCompressTrailing), plain / 2);
    EXPECT_LT(leaves(kCompressBoth), plain / 4);
}

TEST_F(IndexTreeTest, ADeleteThatLengthensACompressedLeafSplitsIt) {
    // Per group g: x = g 'A' 0..., y = g 'A' 'B' 0..., z = y with a last byte
    // of 1. y and z pack to a few bytes each; without y, z shares only g 'A'
    // with x and packs to 43 bytes: the leaf grows by deleting.
    Create(40, true, kCompressBoth);
    auto key = [](std::int32_t group, int which) {
        Key k(40, 0);
        k[0] = static_cast<std::uint8_t>(group >> 8);
        k[1] = static_cast<std::uint8_t>(group);
        k[2] = 'A';
        if (which > 0) k[3] = 'B';
        if (which > 1) k[39] = 1;
        return k;
    };
    std::int32_t groups = 0;
    for (;; ++groups) {
        if (file_.RootPage(slot_) == 0) {
            tree_->AddKey(key(groups, 0).data(), 1);
            tree_->AddKey(key(groups, 1).data(), 2);
            tree_->AddKey(key(groups, 2).data(), 3);
            continue;
        }
        TPage* root = Root();
        // A group is added only while 30 bytes of room remain, so the root stays a single leaf; on
        // leaving the loop, groups is the number of groups added.
        const bool room = root->IsLeaf() && root->BytesUsed + 30 <= kPageEntryRoom;
        file_.ReleasePage(root);
        if (!room) break;
        for (int which = 0; which < 3; ++which) tree_->AddKey(key(groups, which).data(), groups * 3 + which + 1);
    }
    TPage* root = Root();
    ASSERT_EQ(root->PageType, ptRootLeaf);
    file_.ReleasePage(root);

    // Removing y from a middle group leaves its z sharing only g 'A' with x, so z needs far more
    // bytes and the full leaf must split.
    tree_->RemoveKey(key(groups / 2, 1).data());
    root = Root();
    EXPECT_EQ(root->PageType, ptRootBranch);
    file_.ReleasePage(root);
    // One key fewer than the three per group that were added.
    EXPECT_EQ(Check().size(), static_cast<std::size_t>(groups * 3 - 1));
    file_.FlushPages();  // every page fits its 4096 bytes
    file_.DropPages(true);
    EXPECT_EQ(tree_->Count(), groups * 3 - 1);
}

TEST_F(IndexTreeTest, FailuresChangeNoCount) {
    Create(200, true, kCompressNone);
    for (std::int32_t i = 0; i < 100; ++i) tree_->AddKey(NumberKey(i * 2).data(), i + 1);
    const auto before = Check();

    // A key that is not there.
    EXPECT_EQ(EngineErrorOf([&] { tree_->RemoveKey(NumberKey(3).data()); }, "tree.idx"), err::IndexPagesCorrupt);
    // A key that is there already.
    EXPECT_EQ(EngineErrorOf([&] { tree_->AddKey(NumberKey(4).data(), 7); }), err::DuplicateKey);
    EXPECT_EQ(tree_->Count(), 100);
    EXPECT_EQ(Check().size(), before.size());

    // A full file: the first insert that must split cannot get its pages.
    file_.FlushPages();
    // Rewrites the stored header and reads it back, so the file's page allocator sees the new end
    // of pages.
    auto setEndOfPages = [&](std::int32_t end) {
        TIndexFileHeader header = file_.Header();
        header.EndOfPages = end;
        file_.Seek(0, 0);
        file_.Write(&header, sizeof header);
        file_.ReadHeader();
    };
    const std::int32_t end = file_.EndOfPages();
    // With the end of pages raised to this value, the first insert that needs a new page is
    // expected to fail with TableFull.
    setEndOfPages(2000003072);
    int failures = 0;
    // Odd keys land between the existing even ones; the inserts before the failure fit in existing
    // leaves, and the loop stops at the first failure.
    for (std::int32_t i = 0; i < 100 && failures == 0; ++i) {
        const Key key = NumberKey(i * 2 + 1);
        const int code = EngineErrorOf([&] { tree_->AddKey(key.data(), 500 + i); });
        if (code != 0) {
            EXPECT_EQ(code, err::TableFull);
            ++failures;
            std::int32_t record;
            EXPECT_FALSE(tree_->FindKey(key.data(), record));
            // The i keys inserted before the failure are counted, and the refused key is not.
            EXPECT_EQ(tree_->Count(), 100 + i);
        }
    }
    EXPECT_EQ(failures, 1);
    setEndOfPages(end);  // no page was taken for the failed split
    Check();
}

// Keys appended in key order along a pinned right edge give the very pages
// AddKey gives them, from one leaf to several levels and in compressed
// leaves; the edge lets go of every page, also after a refused key, which
// changes nothing.
TEST_F(IndexTreeTest, KeysAppendedAlongTheRightEdgeMakeThePagesAddKeyMakes) {
    struct TCase {
        std::int16_t KeySize;
        bool Unique;
        std::uint8_t Compression;
        std::int32_t Keys;
    } cases[] = {{9, false, kCompressNone, 3000}, {200, true, kCompressNone, 800}, {64, false, kCompressBoth, 3000}};
    for (const TCase& c : cases) {
        // Each case runs on two fresh files: file_ built by AddKey and appended built by
        // AppendKey, compared page by page afterwards.
        SCOPED_TRACE(testing::Message() << c.KeySize << " bytes, compression " << int{c.Compression});
        // Texts sharing long prefixes where they fit.
        auto key = [&](std::int32_t n) {
            // The 9-byte key gets an integer encoding; the wider keys get text.
            if (c.KeySize < 32) return testing_support::IntegerKey(c.KeySize, n);
            Key k(static_cast<std::size_t>(c.KeySize), 0);
            char text[32];
            // n / 40 and n % 40 give 40 consecutive keys the same "Series NNN issue " prefix,
            // which compressed pages can share.
            std::snprintf(text, sizeof text, "Series %03d issue %03d", n / 40, n % 40);
            k[0] = 1;
            std::memcpy(k.data() + 1, text, std::strlen(text));
            return k;
        };
        Create(c.KeySize, c.Unique, c.Compression);
        TIndexFile appended;
        const std::int32_t slot = testing_support::CreateOneIndex(appended, "appended.idx", c.KeySize, c.Unique,
                                                                  c.Compression);
        TIndexTree tree(appended, slot);
        {
            // The edge exists only inside this block, so whatever it pins is let go before the
            // page comparison below.
            TIndexTree::TRightEdge edge;
            for (std::int32_t n = 0; n < c.Keys; ++n) {
                tree_->AddKey(key(n).data(), n + 1);
                tree.AppendKey(edge, key(n).data(), n + 1);
            }
            EXPECT_EQ(EngineErrorOf([&] { tree.AppendKey(edge, key(c.Keys - 1).data(), 1); }), err::DuplicateKey);
            // Key 7 comes before the edge's last key, so appending it out of order is reported as
            // corrupt pages of appended.idx.
            EXPECT_EQ(EngineErrorOf([&] { tree.AppendKey(edge, key(7).data(), 1); }, "appended.idx"),
                      err::IndexPagesCorrupt);
            tree_->AddKey(key(c.Keys).data(), c.Keys + 1);
            // After the two refusals the edge still accepts the next key in order, showing that
            // neither refusal changed it.
            tree.AppendKey(edge, key(c.Keys).data(), c.Keys + 1);
        }
        EXPECT_EQ(CheckIndexFile(appended, {slot}).size(), static_cast<std::size_t>(c.Keys + 1));
        ASSERT_EQ(appended.EndOfPages(), file_.EndOfPages());
        // The file has more than three pages, so the comparison covers more than a single leaf.
        ASSERT_GT(file_.EndOfPages(), kIndexHeaderSize + 3 * kIndexPageSize);
        for (std::int32_t offset = kIndexHeaderSize; offset < file_.EndOfPages(); offset += kIndexPageSize) {
            TPage* made = file_.GetPage(slot_, offset, false);
            TPage* page = appended.GetPage(slot, offset, false);
            // A pin count of 1 means only this comparison's GetPage holds the page.
            EXPECT_EQ(page->PinCount(), 1) << "page " << offset / kIndexPageSize << " left pinned";
            std::vector<std::uint8_t> expected(kIndexPageSize), image(kIndexPageSize);
            // Store writes each page's stored image, so the two files must agree byte for byte,
            // compression included.
            made->Store(expected.data());
            page->Store(image.data());
            EXPECT_EQ(image, expected) << "page " << offset / kIndexPageSize;
            file_.ReleasePage(made);
            appended.ReleasePage(page);
        }
        appended.Close();
        file_.Close();
    }
}

// One randomized run: keys inserted and deleted in batches against a
// std::map, the whole tree checked after every batch.
struct TRandomCase {
    const char* Name;
    std::int16_t KeySize;
    bool Unique;
    std::uint8_t Compression;
    enum { Integer, DescendingSmallInt, CaseInsensitiveText } Kind;
    std::int32_t ValueRange;  // small ranges make many equal field values
};

class RandomIndexTest : public IndexTreeTest, public ::testing::WithParamInterface<TRandomCase> {
protected:
    // The key of a field value for record id `id`, built by the key encoder
    // of a table without a language.
    Key MakeKey(const TRandomCase& c, std::int32_t value, std::int32_t id) const {
        Key key(c.KeySize, 0);
        // A non-unique key ends in a 4-byte record id, so the field gets KeySize - 4 bytes; a
        // unique key is all field.
        const std::int32_t fieldBytes = c.Unique ? c.KeySize : c.KeySize - 4;
        key[0] = 1;  // presence
        switch (c.Kind) {
            case TRandomCase::Integer:
                EncodeKeySegment(eftInteger, 4, &value, key.data(), false, false, 0, 0);
                break;
            case TRandomCase::DescendingSmallInt: {
                const std::int16_t v = static_cast<std::int16_t>(value);
                EncodeKeySegment(eftSmallInt, 2, &v, key.data(), false, true, 0, 0);
                break;
            }
            case TRandomCase::CaseInsensitiveText: {
                static const char* const kWords[] = {"spawn", "SPAWN", "X-Men", "x-men", "Hellboy", "hulk"};
                // value lies in [-ValueRange/2, ValueRange/2), so adding ValueRange keeps n
                // non-negative for % and /; for example, with ValueRange 3000 and value -1500, n
                // is 1500, the word is "spawn" and the number is 250.
                const std::int32_t n = value + c.ValueRange;  // not negative
                char text[512] = {};  // room for the widest field
                std::snprintf(text, sizeof text, "%s #%d", kWords[n % 6], n / 6);
                EncodeKeySegment(eftString, fieldBytes - 1, text, key.data(), true, false, 0, 0);
                break;
            }
        }
        // The trailing id makes equal field values distinct keys; a unique index has no id, so an
        // equal value repeats a key.
        if (!c.Unique) IntegerToKey(id, key.data() + fieldBytes);
        return key;
    }
};

TEST_P(RandomIndexTest, KeysPositionsAndPagesStayExact) {
    const TRandomCase c = GetParam();
    Create(c.KeySize, c.Unique, c.Compression);
    std::map<Key, std::int32_t, KeyLess> reference;
    std::mt19937 random(12345);
    std::int32_t nextId = 1;
    // With 8000 operations a batch is 666, so the loop runs 13 batches, the last one passing 8000.
    const int batch = std::max(kRandomOperations / 12, 1);
    for (int done = 0; done < kRandomOperations; done += batch) {
        // Grow during the first half, shrink towards empty in the second.
        const int insertShare = done < kRandomOperations / 2 ? 70 : 30;
        for (int i = 0; i < batch; ++i) {
            if (reference.empty() || static_cast<int>(random() % 100) < insertShare) {
                const std::int32_t value = static_cast<std::int32_t>(random() % c.ValueRange) - c.ValueRange / 2;
                const Key key = MakeKey(c, value, nextId);
                // A key already present is skipped without using up an id, so ids stay consecutive
                // among the inserted keys.
                if (reference.count(key) != 0) continue;
                tree_->AddKey(key.data(), nextId);
                reference[key] = nextId++;
            } else {
                auto it = reference.begin();
                // Picks one of the first 64 keys, or, half the time, one of the last 64, so
                // removals keep hitting both edges of the tree.
                std::advance(it, random() % std::min<std::size_t>(reference.size(), 64));
                if (random() % 2 == 0) it = std::prev(reference.end(), 1 + random() % std::min<std::size_t>(reference.size(), 64));
                tree_->RemoveKey(it->first.data());
                reference.erase(it);
            }
        }
        const auto entries = Check();
        ASSERT_EQ(entries.size(), reference.size());
        ASSERT_EQ(tree_->Count(), static_cast<std::int32_t>(reference.size()));
        std::int32_t position = 0;
        auto it = reference.begin();
        for (const auto& e : entries) {
            ++position;
            ASSERT_EQ(e.Key, it->first);
            ASSERT_EQ(e.Record, it->second);
            // Positions are 1-based. Positions 1, 98, 195 and so on, plus the last, check that
            // FindKey reports the key's position and that KeyAtPosition returns the same key and
            // record.
            if (position % 97 == 1 || position == static_cast<std::int32_t>(entries.size())) {
                std::int32_t record = 0, found = 0;
                ASSERT_TRUE(tree_->FindKey(it->first.data(), record, &found));
                EXPECT_EQ(found, position);
                Key key(c.KeySize);
                ASSERT_TRUE(tree_->KeyAtPosition(position, key.data(), record));
                EXPECT_EQ(key, it->first);
                EXPECT_EQ(record, it->second);
            }
            ++it;
        }
        Key key(c.KeySize);
        std::int32_t record;
        // A position one past the last entry has no key.
        EXPECT_FALSE(tree_->KeyAtPosition(position + 1, key.data(), record));
        // Every other batch from disk: the pages must read back as written.
        if ((done / batch) % 2 == 1) {
            file_.FlushPages();
            file_.DropPages(true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RandomIndexTest,
    ::testing::Values(
        TRandomCase{"UniqueInteger", 5, true, kCompressNone, TRandomCase::Integer, 1 << 30},
        TRandomCase{"NonUniqueInteger", 9, false, kCompressNone, TRandomCase::Integer, 50},
        TRandomCase{"DescendingSmallInt", 7, false, kCompressNone, TRandomCase::DescendingSmallInt, 300},
        TRandomCase{"WideUniqueText", 220, true, kCompressNone, TRandomCase::CaseInsensitiveText, 100000},
        TRandomCase{"TextPrefixes", 64, false, kCompressDuplicates, TRandomCase::CaseInsensitiveText, 3000},
        TRandomCase{"TextTrailingZeros", 64, false, kCompressTrailing, TRandomCase::CaseInsensitiveText, 3000},
        TRandomCase{"TextBoth", 300, true, kCompressBoth, TRandomCase::CaseInsensitiveText, 100000},
        TRandomCase{"IntegerBoth", 9, false, kCompressBoth, TRandomCase::Integer, 40}),
    [](const ::testing::TestParamInfo<TRandomCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vantrel
