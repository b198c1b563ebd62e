/*
 * Checks the record bitmap against simple references. Random sets are built in both the bitmap and
 * a std::vector<bool> (index 0 for record 1), then membership, counts, And/Or/Invert, CountBefore
 * and the FindNext/FindPrior scans are compared. Further tests pin the 32-bit word sizing and the
 * 1024-byte buffer growth. They also pin the rule that bits past the record count are hidden but
 * kept, the two set-bit counters over raw words, and the pool that recycles bitmaps between
 * InitEngineLibrary and DoneEngineLibrary.
 */
#include "engine/support/core/records_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/support/core/engine_library.h"

namespace vantrel {
namespace {

using Reference = std::vector<bool>;  // index 0 is record 1

// Resizes and clears the bitmap first, so a bitmap reused across rounds carries no old bits.
// Density is a percentage: record n from 1 to count is set when a draw modulo 100 falls below it,
// and the same bit is mirrored at ref[n - 1].
void Fill(TRecordsBitmap& bitmap, Reference& ref, std::mt19937& rng, int count, unsigned density) {
    bitmap.SetRecordCount(count);
    bitmap.ClearAll();
    ref.assign(static_cast<std::size_t>(count), false);
    for (int n = 1; n <= count; ++n) {
        if (rng() % 100 < density) {
            bitmap.SetBit(n);
            ref[static_cast<std::size_t>(n - 1)] = true;
        }
    }
}

// Compares every record from 1 to ref.size() and stops at the first mismatch through ASSERT_EQ.
// The summed reference also checks that CountSet counts only records within the count.
void ExpectSame(const TRecordsBitmap& bitmap, const Reference& ref) {
    int count = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(bitmap.GetBit(static_cast<std::int32_t>(i + 1)), ref[i]) << "record " << i + 1;
        count += ref[i];
    }
    EXPECT_EQ(bitmap.CountSet(), count);
}

TEST(RecordsBitmap, SetOperationsAgreeWithAReferenceOverRandomSets) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // Counts run from 1 to 5000, so most rounds end inside a 32-bit word and exercise the
        // spare bits of the last word.
        const int count = 1 + static_cast<int>(rng() % 5000);
        // Sparse, middle and dense sets, so that whole empty words get skipped.
        const unsigned densities[] = {1, 50, 99};
        TRecordsBitmap a;
        TRecordsBitmap b;
        Reference ra;
        Reference rb;
        Fill(a, ra, rng, count, densities[rng() % 3]);
        Fill(b, rb, rng, count, densities[rng() % 3]);
        ExpectSame(a, ra);

        TRecordsBitmap c;
        // Each operation starts again from a copy of a made by Assign, so And, Or and Invert are
        // each checked alone against the element-wise reference rc.
        c.Assign(a);
        c.AndWith(b);
        Reference rc(ra.size());
        for (std::size_t i = 0; i < rc.size(); ++i) rc[i] = ra[i] && rb[i];
        ExpectSame(c, rc);

        c.Assign(a);
        c.OrWith(b);
        for (std::size_t i = 0; i < rc.size(); ++i) rc[i] = ra[i] || rb[i];
        ExpectSame(c, rc);

        c.Assign(a);
        c.Invert();
        for (std::size_t i = 0; i < rc.size(); ++i) rc[i] = !ra[i];
        ExpectSame(c, rc);

        // CountBefore and the scans at random positions.
        for (int k = 0; k < 20; ++k) {
            // n runs from 0 to count + 1, so positions before the first record and past the last
            // are both probed.
            const int n = static_cast<int>(rng() % static_cast<unsigned>(count + 2));
            int before = 0;
            // CountBefore(n) counts set records strictly below n, so for n = 5 records 1 to 4 are
            // counted.
            for (int i = 1; i < n && i <= count; ++i) before += ra[static_cast<std::size_t>(i - 1)];
            EXPECT_EQ(a.CountBefore(n), before) << "n " << n;

            const int want = 1 + static_cast<int>(rng() % 3);
            int expectNext = -1;
            int found = 0;
            // The scan starts after n and stops at the want-th set record. FindNext must move
            // recNo to that record, or to the last one found when fewer exist. It must set counter
            // to the number found and return true only when all want were found.
            for (int i = n + 1; i <= count && found < want; ++i) {
                if (ra[static_cast<std::size_t>(i - 1)]) {
                    expectNext = i;
                    ++found;
                }
            }
            std::int32_t recNo = n;
            std::int32_t counter = 0;
            EXPECT_EQ(a.FindNext(recNo, want, counter), found == want);
            EXPECT_EQ(counter, found);
            // When nothing is found recNo stays at n.
            EXPECT_EQ(recNo, found > 0 ? expectNext : n);

            int expectPrior = -1;
            found = 0;
            // Starting at min(n - 1, count) makes a position past the count search down from the
            // last record.
            for (int i = std::min(n - 1, count); i >= 1 && found < want; --i) {
                if (ra[static_cast<std::size_t>(i - 1)]) {
                    expectPrior = i;
                    ++found;
                }
            }
            recNo = n;
            counter = 0;
            EXPECT_EQ(a.FindPrior(recNo, want, counter), found == want);
            // FindPrior reports its finds as a negative counter, so two records found give -2.
            EXPECT_EQ(counter, -found);
            EXPECT_EQ(recNo, found > 0 ? expectPrior : n);
        }
    }
}

TEST(RecordsBitmap, BitCountsWithAndWithoutTheInstructionAgreeWithCountingBitByBit) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        // Odd and even word counts; sparse, random and full words.
        std::vector<std::uint32_t> words(static_cast<std::size_t>(round % 7 == 0 ? round % 2 : rng() % 200));
        for (std::uint32_t& w : words) {
            const unsigned kind = rng() % 3;
            w = kind == 0 ? 1u << (rng() % 32) : kind == 1 ? static_cast<std::uint32_t>(rng()) : 0xFFFFFFFFu;
        }
        std::int64_t expected = 0;
        for (const std::uint32_t w : words) {
            for (int b = 0; b < 32; ++b) expected += (w >> b) & 1u;
        }
        const std::int32_t count = static_cast<std::int32_t>(words.size());
        // Both counters must match the bit-by-bit total, zero words included.
        EXPECT_EQ(CountSetBits(words.data(), count), expected) << count << " words";
        EXPECT_EQ(CountSetBitsPortable(words.data(), count), expected) << count << " words";
    }
}

TEST(RecordsBitmap, SizesCountsAndEdges) {
    TRecordsBitmap bitmap;
    bitmap.SetRecordCount(33);
    // 33 records need two 32-bit words, so the rounded count is 64 and the first 1024-byte buffer
    // step is enough.
    EXPECT_EQ(bitmap.WordCount(), 2);
    EXPECT_EQ(bitmap.RoundedCount(), 64);
    EXPECT_EQ(bitmap.BufferCapacity(), 1024);
    bitmap.SetAll();
    EXPECT_EQ(bitmap.CountSet(), 33);  // the spare bits of the last word do not count
    EXPECT_EQ(bitmap.CountBefore(1), 0);
    EXPECT_EQ(bitmap.CountBefore(0), 0);
    EXPECT_EQ(bitmap.CountBefore(20), 19);
    // Record numbers start at 1; 0 and negatives read as clear, and writes to them are ignored.
    EXPECT_FALSE(bitmap.GetBit(0));
    bitmap.SetBit(0);   // below 1: nothing
    bitmap.ClearBit(-3);

    std::int32_t recNo = 0;
    std::int32_t counter = 0;
    // Starting from 0, the next set record is record 1.
    EXPECT_TRUE(bitmap.FindNext(recNo, 1, counter));
    EXPECT_EQ(recNo, 1);
    recNo = 33;
    EXPECT_FALSE(bitmap.FindNext(recNo, 1, counter));  // never past the record count
    EXPECT_EQ(recNo, 33);
    recNo = 1;
    counter = 0;
    EXPECT_FALSE(bitmap.FindPrior(recNo, 1, counter));
    EXPECT_EQ(recNo, 1);
    EXPECT_EQ(counter, 0);

    // Lowering the count keeps the bits beyond it; raising it shows them again.
    bitmap.ClearAll();
    bitmap.SetBit(30);
    // Record 30 stays stored while the count is 10 but is hidden from CountSet, and it counts
    // again once the count returns to 33.
    bitmap.SetRecordCount(10);
    EXPECT_EQ(bitmap.CountSet(), 0);
    bitmap.SetRecordCount(33);
    EXPECT_EQ(bitmap.CountSet(), 1);

    // Growth is in steps of 1024 bytes and never shrinks.
    bitmap.SetRecordCount(8193);
    EXPECT_EQ(bitmap.BufferCapacity(), 2048);
    bitmap.SetRecordCount(5);
    EXPECT_EQ(bitmap.BufferCapacity(), 2048);
}

// Past the record count no record is in the set, whatever bits a whole-word
// operation or a lowered count left there.
TEST(RecordsBitmap, NoRecordPastTheCount) {
    TRecordsBitmap bitmap;
    bitmap.SetRecordCount(40);
    bitmap.ClearAll();
    for (const std::int32_t n : {3, 36, 38}) bitmap.SetBit(n);
    // Lowering the count to 35 hides records 36 and 38 from GetBit, and FindPrior from 39 skips
    // them to reach record 3.
    bitmap.SetRecordCount(35);
    EXPECT_FALSE(bitmap.GetBit(36));
    EXPECT_FALSE(bitmap.GetBit(38));
    std::int32_t recNo = 39;
    std::int32_t counter = 0;
    ASSERT_TRUE(bitmap.FindPrior(recNo, 1, counter));
    EXPECT_EQ(recNo, 3);
    bitmap.SetRecordCount(5);
    bitmap.SetAll();
    // SetAll at a count of 5 sets records 1 to 5 only, and FindPrior from 20 lands on the last
    // record within the count.
    EXPECT_TRUE(bitmap.GetBit(5));
    EXPECT_FALSE(bitmap.GetBit(6));
    recNo = 20;
    ASSERT_TRUE(bitmap.FindPrior(recNo, 1, counter));
    EXPECT_EQ(recNo, 5);
    // Record 38, set while the count was 40, survives both lowered counts and the SetAll, and
    // reads as set again at count 38.
    bitmap.SetRecordCount(38);
    EXPECT_TRUE(bitmap.GetBit(38)) << "raising the count shows the bits again";
}

TEST(RecordsBitmap, PoolHandsBackClearedBitmapsWithTheirCount) {
    // The pool exists only between InitEngineLibrary and DoneEngineLibrary, which the test calls
    // first and last.
    InitEngineLibrary();
    ASSERT_NE(RecordsBitmapPool(), nullptr);
    TRecordsBitmap* bitmap = NewRecordsBitmap();
    bitmap->SetRecordCount(100);
    bitmap->SetBit(5);
    TRecordsBitmap* const original = bitmap;
    // FreeRecordsBitmap takes the pointer by reference, hands the bitmap to the pool and nulls the
    // caller's pointer, so the second call passes null.
    FreeRecordsBitmap(bitmap);
    EXPECT_EQ(bitmap, nullptr);
    FreeRecordsBitmap(bitmap);  // nil is ignored

    TRecordsBitmap* again = NewRecordsBitmap();
    // The freed bitmap comes back first, with its record count kept but every bit cleared. The
    // next request finds the pool empty and gets a new bitmap with count 0.
    EXPECT_EQ(again, original);
    EXPECT_EQ(again->RecordCount(), 100);
    EXPECT_EQ(again->CountSet(), 0);
    TRecordsBitmap* fresh = NewRecordsBitmap();
    EXPECT_EQ(fresh->RecordCount(), 0);
    FreeRecordsBitmap(again);
    FreeRecordsBitmap(fresh);
    // Both freed bitmaps stay idle in the pool until DoneEngineLibrary drops it.
    EXPECT_EQ(RecordsBitmapPool()->IdleCount(), 2);
    DoneEngineLibrary();
    EXPECT_EQ(RecordsBitmapPool(), nullptr);
}

}  // namespace
}  // namespace vantrel
