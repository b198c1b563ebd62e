#pragma once
// A set of 1-based record numbers kept as a bitmap, and the process-wide pool
// that bitmaps are taken from and returned to.
#include <cstdint>
#include <mutex>

#include "engine/support/core/engine_heap.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

class TRecordsBitmap : public TEngineObject {
public:
    TRecordsBitmap() = default;
    TRecordsBitmap(const TRecordsBitmap&) = delete;
    TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;
    ~TRecordsBitmap();

    void SetRecordCount(std::int32_t count);
    bool GetBit(std::int32_t recNo) const;
    void SetBit(std::int32_t recNo);
    void ClearBit(std::int32_t recNo);
    std::int32_t CountSet() const;
    std::int32_t CountBefore(std::int32_t recNo) const;
    bool FindNext(std::int32_t& recNo, std::int32_t count, std::int32_t& counter) const;
    bool FindPrior(std::int32_t& recNo, std::int32_t count, std::int32_t& counter) const;
    void AndWith(const TRecordsBitmap& other);
    void OrWith(const TRecordsBitmap& other);
    void Invert();
    void ClearAll();
    void SetAll();
    void Assign(const TRecordsBitmap& other);

    std::int32_t RecordCount() const { return recordCount_; }
    std::int32_t RoundedCount() const { return roundedCount_; }
    std::int32_t WordCount() const { return wordCount_; }
    std::int64_t BufferCapacity() const { return capacity_; }

private:
    std::uint32_t* bits_ = nullptr;
    std::int64_t capacity_ = 0;
    std::int32_t recordCount_ = 0;
    std::int32_t roundedCount_ = 0;
    std::int32_t wordCount_ = 0;
};

// Set bits in words[0..count). The processor's popcnt instruction is used
// when it has one: the default x86-64 target lacks it, and the library call
// that std::popcount becomes there is slow in the cursors' counting loops.
std::int64_t CountSetBits(const std::uint32_t* words, std::int32_t count);
// The same without the instruction, as processors that lack it run it.
std::int64_t CountSetBitsPortable(const std::uint32_t* words, std::int32_t count);

// The pool of idle bitmaps (one per process, made by InitEngineLibrary).
class TRecordsBitmapStack : public TEngineObject {
public:
    TRecordsBitmapStack();

    TRecordsBitmap* Take();
    void Return(TRecordsBitmap* bitmap);
    std::int32_t IdleCount();

private:
    std::recursive_mutex lock_;
    TOwningList<TRecordsBitmap> idle_;  // freed with the pool
};

// A cleared bitmap from the pool; it keeps the record count of its last use.
TRecordsBitmap* NewRecordsBitmap();
// Returns the bitmap to the pool and sets the reference to nullptr.
void FreeRecordsBitmap(TRecordsBitmap*& bitmap);

}  // namespace vantrel
