// The record pool: records made a block at a time keep buffers of their own
// bytes, outlive the pool that made them, and leave the block when they grow.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/table/record_stack.h"
#include "storage_fixture.h"

namespace vantrel {
namespace {

class RecordPool : public LibraryTest {};

// Fills each record's whole buffer with a byte of its own.
void Stamp(const std::vector<TRecord*>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::memset(records[i]->Buffer(), static_cast<int>(i % 251 + 1), static_cast<std::size_t>(records[i]->RecordLength()));
    }
}
void ExpectStamped(const std::vector<TRecord*>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint8_t* b = records[i]->Buffer();
        for (std::int32_t k = 0; k < records[i]->RecordLength(); ++k) {
            ASSERT_EQ(b[k], i % 251 + 1) << "record " << i << " byte " << k;
        }
    }
}

TEST_F(RecordPool, RecordsOfOneBlockAndOfSeveralKeepTheirOwnBytes) {
    TRecordStack pool(nullptr);
    std::vector<TRecord*> records;
    for (int i = 0; i < 100; ++i) records.push_back(pool.Pop());
    for (TRecord* r : records) {
        ASSERT_EQ(r->RecordLength(), kRecordHeaderSize);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % alignof(TRecord), 0u);
    }
    Stamp(records);
    ExpectStamped(records);
    for (TRecord*& r : records) pool.Push(r);
    EXPECT_EQ(pool.Count(), 100);
    // Pooled records come back cleared.
    TRecord* again = pool.Pop();
    for (std::int32_t k = 5; k < again->RecordLength(); ++k) ASSERT_EQ(again->Buffer()[k], 0) << k;
    pool.Push(again);
}

TEST_F(RecordPool, RecordsOutliveTheirPoolAndGrowOutOfTheBlock) {
    std::vector<TRecord*> records;
    {
        TRecordStack pool(nullptr);
        for (int i = 0; i < 40; ++i) records.push_back(pool.Pop());
        TRecord* pooled = pool.Pop();
        pool.Push(pooled);
        pool.Clear();  // a file closing with records still out
        records.push_back(pool.Pop());
    }
    Stamp(records);
    // Growing past the block's buffer keeps the bytes and leaves the others alone.
    const std::int32_t before = records[3]->RecordLength();
    records[3]->SetRecordLength(1000);
    for (std::int32_t k = 0; k < before; ++k) ASSERT_EQ(records[3]->Buffer()[k], 4) << k;
    std::memset(records[3]->Buffer(), 4, static_cast<std::size_t>(records[3]->RecordLength()));
    ExpectStamped(records);
    // Another pool takes them over and frees them (the sanitizer build
    // reports a block freed too early or never).
    TRecordStack other(nullptr);
    for (TRecord*& r : records) other.Push(r);
    other.Clear();
}

}  // namespace
}  // namespace vantrel
