#include "engine/support/core/engine_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/support/core/engine_error.h"

namespace vantrel {
namespace {

bool AllZero(const void* p, std::int64_t from, std::int64_t to) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::int64_t i = from; i < to; ++i) {
        if (b[i] != 0) return false;
    }
    return true;
}

TEST(EngineHeap, GetMemIsZeroFilledAndNonPositiveSizesGiveNothing) {
    void* p = EngineGetMem(100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 0, 100));
    EXPECT_EQ(EngineMemSize(p), 100);
    EngineFreeMem(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(EngineGetMem(0), nullptr);
    EXPECT_EQ(EngineGetMem(-5), nullptr);
}

TEST(EngineHeap, ReallocZeroFillsTheGrowth) {
    void* p = EngineGetMem(16);
    std::memset(p, 0xAB, 16);
    EngineReallocMem(p, 4096);
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], 0xAB);
    EXPECT_TRUE(AllZero(p, 16, 4096));
    // Shrink and grow again: the bytes that come back read zero too.
    EngineReallocMem(p, 8);
    EngineReallocMem(p, 32);
    EXPECT_TRUE(AllZero(p, 8, 32));
    EngineReallocMem(p, 0);
    EXPECT_EQ(p, nullptr);
}

TEST(EngineHeap, ExhaustionRaises11016AndLeavesTheBlockAlone) {
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    try {
        EngineGetMem(huge);
        FAIL();
    } catch (const EVantrelEngineError& e) {
        EXPECT_EQ(e.GetError(0).ErrorCode, err::OutOfMemory);
    }
    void* p = EngineGetMem(10);
    void* before = p;
    EXPECT_THROW(EngineReallocMem(p, huge), EVantrelEngineError);
    EXPECT_EQ(p, before);
    std::int64_t capacity = 10;
    EXPECT_THROW(ReserveBuffer(huge, 1024, p, capacity), EVantrelEngineError);
    EXPECT_EQ(p, before);
    EXPECT_EQ(capacity, 10);
    EngineFreeMem(p);
}

TEST(EngineHeap, ReserveBufferGrowsInBlocksAndNeverShrinks) {
    void* buffer = nullptr;
    std::int64_t capacity = 0;
    struct Step {
        std::int64_t size;
        std::int64_t capacityAfter;
    };
    const Step steps[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {10, 2048}, {0, 0}, {0, 0}, {2048, 2048}, {-1, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.size);
        ReserveBuffer(s.size, 1024, buffer, capacity);
        EXPECT_EQ(capacity, s.capacityAfter);
        EXPECT_EQ(buffer == nullptr, s.capacityAfter == 0);
    }
    // Growth keeps the old bytes and zero-fills the rest.
    ReserveBuffer(100, 255, buffer, capacity);
    EXPECT_EQ(capacity, 255);
    static_cast<char*>(buffer)[0] = 7;
    ReserveBuffer(256, 255, buffer, capacity);
    EXPECT_EQ(capacity, 510);
    EXPECT_EQ(static_cast<char*>(buffer)[0], 7);
    EXPECT_TRUE(AllZero(buffer, 1, 510));
    ReserveBuffer(0, 255, buffer, capacity);
    EXPECT_EQ(buffer, nullptr);
}

TEST(EngineHeap, EveryThousandTwentiethFreeOrReallocCompacts) {
    // Bring the counter to a known point: run up to the next compaction.
    const std::uint64_t start = EngineHeapCompactions();
    while (EngineHeapCompactions() == start) {
        void* p = EngineGetMem(8);
        EngineFreeMem(p);
    }
    ASSERT_EQ(EngineHeapCompactionCounter(), 0);
    const std::uint64_t base = EngineHeapCompactions();

    void* nil = nullptr;
    EngineFreeMem(nil);  // a nil free does not count
    void* p = EngineGetMem(8);  // an allocation does not count
    EXPECT_EQ(EngineHeapCompactionCounter(), 0);
    for (int i = 1; i < kCompactionInterval; ++i) {
        EngineReallocMem(p, 8 + (i % 7));
    }
    EXPECT_EQ(EngineHeapCompactionCounter(), kCompactionInterval - 1);
    EXPECT_EQ(EngineHeapCompactions(), base);
    EngineFreeMem(p);  // the 1020th
    EXPECT_EQ(EngineHeapCompactions(), base + 1);
    EXPECT_EQ(EngineHeapCompactionCounter(), 0);
    p = EngineGetMem(8);
    EngineFreeMem(p);  // the 1021st starts a new count
    EXPECT_EQ(EngineHeapCompactionCounter(), 1);
}

struct Sample : TEngineObject {
    std::int64_t a;
    char text[40];
};

TEST(EngineHeap, EngineObjectsLiveOnTheEngineHeap) {
    auto* s = new Sample;  // default-initialised: the heap's zero fill shows
    EXPECT_EQ(s->a, 0);
    EXPECT_EQ(s->text[39], 0);
    EXPECT_EQ(EngineMemSize(s), static_cast<std::int64_t>(sizeof(Sample)));
    delete s;
}

}  // namespace
}  // namespace vantrel
