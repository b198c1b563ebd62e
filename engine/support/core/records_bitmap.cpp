/*
 * Keeps one bit per 1-based record number in 32-bit words on the engine heap. SetRecordCount sizes
 * the buffer, the bit, count and search methods use it, and the word-wise operations combine
 * bitmaps of equal size. On x86, counting uses the popcnt instruction when the CPU has it, chosen
 * at run time. Idle bitmaps wait in a locked pool, which NewRecordsBitmap and FreeRecordsBitmap
 * use while the library is started; otherwise those calls fall back to new and delete.
 */
#include "engine/support/core/records_bitmap.h"

#include <bit>
#include <cstring>
#include <utility>

#include "engine/support/core/engine_library.h"

namespace vantrel {
namespace {

constexpr std::int64_t kBitmapBlockSize = 1024;
constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;

// Record 1 is bit 0 of word 0; record 32 is bit 31 of word 0, and record 33 is bit 0 of word 1.
std::uint32_t WordBit(std::int32_t recNo) { return 1u << ((recNo - 1) % 32); }
std::int32_t WordIndex(std::int32_t recNo) { return (recNo - 1) / 32; }

// Bits of the word holding records first..last (1-based, same word).
std::uint32_t Bits(std::int32_t word, std::int32_t last) {
    // For word 1 and last 40, inWord is 8, and the mask 0xFF covers records 33..40; the 32 case
    // avoids shifting by the full word width.
    const std::int32_t inWord = last - word * 32;
    return inWord >= 32 ? kAllBits : ((1u << inWord) - 1u);
}

// The classic bit-slicing sum of 64 bits.
std::uint64_t SetBitsOf(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555u);
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (v * 0x0101010101010101u) >> 56;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) std::int64_t CountSetBitsInstruction(const std::uint32_t* words, std::int32_t count) {
    std::int64_t total = 0;
    std::int32_t w = 0;
    // Two words are read as one 64-bit value through memcpy, so no aligned 64-bit load is needed;
    // an odd last word is counted alone.
    for (; w + 1 < count; w += 2) {
        std::uint64_t pair;
        std::memcpy(&pair, words + w, sizeof pair);
        total += __builtin_popcountll(pair);
    }
    if (w < count) total += __builtin_popcount(words[w]);
    return total;
}

using TCountSetBits = std::int64_t (*)(const std::uint32_t*, std::int32_t);

TCountSetBits ChooseCountSetBits() {
    // Runs once, from the function-local static in CountSetBits, so the CPU is queried a single
    // time per process.
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") ? CountSetBitsInstruction : CountSetBitsPortable;
}
#endif

}  // namespace

std::int64_t CountSetBitsPortable(const std::uint32_t* words, std::int32_t count) {
    std::int64_t total = 0;
    std::int32_t w = 0;
    for (; w + 1 < count; w += 2) {
        std::uint64_t pair;
        std::memcpy(&pair, words + w, sizeof pair);
        total += static_cast<std::int64_t>(SetBitsOf(pair));
    }
    if (w < count) total += static_cast<std::int64_t>(SetBitsOf(words[w]));
    return total;
}

std::int64_t CountSetBits(const std::uint32_t* words, std::int32_t count) {
#if defined(__x86_64__) || defined(__i386__)
    static const TCountSetBits counter = ChooseCountSetBits();
    return counter(words, count);
#else
    // Other targets have a bit-count instruction std::popcount compiles to.
    std::int64_t total = 0;
    for (std::int32_t w = 0; w < count; ++w) total += std::popcount(words[w]);
    return total;
#endif
}

TRecordsBitmap::~TRecordsBitmap() { EngineFreeMem(bits_); }

void TRecordsBitmap::SetRecordCount(std::int32_t count) {
    if (count == recordCount_) return;
    if (count < 0) count = 0;
    // For 100 records this gives 128 bits and 4 words; the 16 bytes asked for are rounded to one
    // 1024-byte block. The buffer never shrinks, new bytes read zero, and a count of 0 frees it.
    const std::int32_t rounded = static_cast<std::int32_t>((static_cast<std::int64_t>(count) + 31) / 32 * 32);
    ReserveBuffer(static_cast<std::int64_t>(rounded) / 8, kBitmapBlockSize, bits_, capacity_);
    recordCount_ = count;
    roundedCount_ = rounded;
    wordCount_ = rounded / 32;
}

// Bits past the record count are left as whole-word operations (SetAll,
// Invert) or a shrinking count leave them: no record stands there.
bool TRecordsBitmap::GetBit(std::int32_t recNo) const {
    if (recNo < 1 || recNo > recordCount_) return false;
    return (bits_[WordIndex(recNo)] & WordBit(recNo)) != 0;
}

void TRecordsBitmap::SetBit(std::int32_t recNo) {
    // Only the lower bound is checked; callers keep recNo within the count set by SetRecordCount.
    if (recNo < 1) return;
    bits_[WordIndex(recNo)] |= WordBit(recNo);
}

void TRecordsBitmap::ClearBit(std::int32_t recNo) {
    if (recNo < 1) return;
    bits_[WordIndex(recNo)] &= ~WordBit(recNo);
}

// Passing one past the count counts every record and ignores any bits beyond it.
std::int32_t TRecordsBitmap::CountSet() const { return CountBefore(recordCount_ + 1); }

std::int32_t TRecordsBitmap::CountBefore(std::int32_t recNo) const {
    if (recNo < 2) return 0;
    std::int32_t last = recNo - 1;  // count records 1..last
    if (last > recordCount_) last = recordCount_;
    // For recNo 41, last is 40: word 0 is counted whole, and word 1 through the mask of records
    // 33..40.
    const std::int32_t whole = last / 32;
    std::int64_t total = CountSetBits(bits_, whole);
    if (last % 32 != 0) {
        const std::uint32_t part = bits_[whole] & Bits(whole, last);
        total += CountSetBits(&part, 1);
    }
    return static_cast<std::int32_t>(total);
}

bool TRecordsBitmap::FindNext(std::int32_t& recNo, std::int32_t count, std::int32_t& counter) const {
    std::int32_t found = 0;
    // The search starts after recNo. On success, recNo is the count-th set record found and
    // counter has grown by count; on failure, both reflect only the records actually found.
    std::int32_t n = recNo + 1;
    if (n < 1) n = 1;
    while (found < count && n <= recordCount_) {
        const std::uint32_t word = bits_[WordIndex(n)];
        if (word == 0) {
            n = (WordIndex(n) + 1) * 32 + 1;  // skip a whole empty word
            continue;
        }
        if (word & WordBit(n)) {
            recNo = n;
            ++counter;
            ++found;
        }
        ++n;
    }
    return found == count;
}

bool TRecordsBitmap::FindPrior(std::int32_t& recNo, std::int32_t count, std::int32_t& counter) const {
    // Record 1 has nothing before it, so the search fails without touching recNo or counter.
    if (recNo < 2) return false;
    std::int32_t found = 0;
    std::int32_t n = recNo - 1;
    if (n > recordCount_) n = recordCount_;
    while (found < count && n >= 1) {
        const std::uint32_t word = bits_[WordIndex(n)];
        if (word == 0) {
            n = WordIndex(n) * 32;  // last record of the word before
            continue;
        }
        if (word & WordBit(n)) {
            recNo = n;
            --counter;
            ++found;
        }
        --n;
    }
    return found == count;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
    // Only this bitmap's words are visited, so other must have at least as many.
    for (std::int32_t w = 0; w < wordCount_; ++w) bits_[w] &= other.bits_[w];
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
    for (std::int32_t w = 0; w < wordCount_; ++w) bits_[w] |= other.bits_[w];
}

void TRecordsBitmap::Invert() {
    for (std::int32_t w = 0; w < wordCount_; ++w) bits_[w] = ~bits_[w];
}

void TRecordsBitmap::ClearAll() {
    // The whole capacity is written, including bytes past the record count; GetBit, CountBefore
    // and the searches never read past that count.
    if (bits_) std::memset(bits_, 0, static_cast<std::size_t>(capacity_));
}

void TRecordsBitmap::SetAll() {
    if (bits_) std::memset(bits_, 0xFF, static_cast<std::size_t>(capacity_));
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
    if (&other == this) return;
    // Capacity only grows here, so the bytes beyond other's capacity are zeroed below, leaving no
    // stale bits for a later SetRecordCount to expose.
    ReserveBuffer(other.capacity_, kBitmapBlockSize, bits_, capacity_);
    if (other.capacity_ > 0) std::memcpy(bits_, other.bits_, static_cast<std::size_t>(other.capacity_));
    if (capacity_ > other.capacity_) {
        std::memset(reinterpret_cast<char*>(bits_) + other.capacity_, 0,
                    static_cast<std::size_t>(capacity_ - other.capacity_));
    }
    recordCount_ = other.recordCount_;
    roundedCount_ = other.roundedCount_;
    wordCount_ = other.wordCount_;
}

TRecordsBitmapStack::TRecordsBitmapStack() { idle_.SetCapacity(512); }

TRecordsBitmap* TRecordsBitmapStack::Take() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A pooled bitmap keeps its buffer and record count but is cleared before reuse.
    if (idle_.Count() == 0) return new TRecordsBitmap();
    TRecordsBitmap* bitmap = idle_.ExtractLast().release();
    bitmap->ClearAll();
    return bitmap;
}

void TRecordsBitmapStack::Return(TRecordsBitmap* bitmap) {
    // The bitmap is owned before the lock is taken, so it is destroyed, not leaked, if adding it
    // to the pool throws.
    std::unique_ptr<TRecordsBitmap> owned(bitmap);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    idle_.Add(std::move(owned));
}

std::int32_t TRecordsBitmapStack::IdleCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return idle_.Count();
}

TRecordsBitmap* NewRecordsBitmap() {
    TRecordsBitmapStack* pool = RecordsBitmapPool();
    return pool ? pool->Take() : new TRecordsBitmap();
}

void FreeRecordsBitmap(TRecordsBitmap*& bitmap) {
    if (!bitmap) return;
    TRecordsBitmapStack* pool = RecordsBitmapPool();
    if (pool) {
        pool->Return(bitmap);
    } else {
        delete bitmap;
    }
    bitmap = nullptr;
}

}  // namespace vantrel
