#include "engine/support/core/engine_heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/support/core/engine_error.h"

namespace vantrel {
namespace {

// Each block carries its size in front, so that growth can be zero-filled.
struct alignas(std::max_align_t) BlockHeader {
    std::int64_t size;
};

std::atomic<int> gCompactionCounter{0};
std::atomic<std::uint64_t> gCompactions{0};
// Bytes given back to the heap since memory was last returned to the system.
std::atomic<std::int64_t> gFreedSinceTrim{0};
// Returning memory walks every free chunk and advises the system page by
// page, which costs about as much as the heap is large; below this much freed
// memory the walk costs more than it returns (closing a table after a large
// transaction frees a block per cached record and used to trim many times).
constexpr std::int64_t kTrimThreshold = 64 << 20;

BlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

void CountTowardsCompaction(std::int64_t freedBytes) {
    if (freedBytes > 0) gFreedSinceTrim.fetch_add(freedBytes, std::memory_order_relaxed);
    if (gCompactionCounter.fetch_add(1, std::memory_order_relaxed) + 1 >= kCompactionInterval) {
        gCompactionCounter.store(0, std::memory_order_relaxed);
        gCompactions.fetch_add(1, std::memory_order_relaxed);
        if (gFreedSinceTrim.load(std::memory_order_relaxed) >= kTrimThreshold) {
            gFreedSinceTrim.store(0, std::memory_order_relaxed);
            malloc_trim(0);
        }
    }
}

bool FitsHeap(std::int64_t size) {
    return static_cast<std::uint64_t>(size) <= SIZE_MAX - sizeof(BlockHeader) - 64;
}

// The C heap's own return of memory follows the same rule: by default it
// gives back the top of the heap whenever 128 KiB or so lie free there, so
// that a block freed and taken again at every statement (a table's record
// list, an in-memory result) paid each time for the system to drop the pages
// and fault them in again.
void FollowTrimRuleOnce() {
    static const bool done = [] {
        // Fixing the trim limit stops the C heap from raising its mapping
        // limit as it goes; this is the ceiling it would raise it to.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
        return true;
    }();
    (void)done;
}

}  // namespace

void* EngineGetMem(std::int64_t size) {
    if (size <= 0) return nullptr;
    FollowTrimRuleOnce();
    void* raw = FitsHeap(size) ? std::calloc(1, sizeof(BlockHeader) + static_cast<std::size_t>(size)) : nullptr;
    if (!raw) RaiseEngineError(err::OutOfMemory);
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    return header + 1;
}

void EngineReallocMem(void*& block, std::int64_t size) {
    if (!block) {
        block = EngineGetMem(size);
        return;
    }
    if (size <= 0) {
        EngineFreeMem(block);
        return;
    }
    BlockHeader* old = HeaderOf(block);
    const std::int64_t oldSize = old->size;
    void* raw = FitsHeap(size) ? std::realloc(old, sizeof(BlockHeader) + static_cast<std::size_t>(size)) : nullptr;
    if (!raw) RaiseEngineError(err::OutOfMemory);
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    char* data = reinterpret_cast<char*>(header + 1);
    if (size > oldSize) std::memset(data + oldSize, 0, static_cast<std::size_t>(size - oldSize));
    block = data;
    CountTowardsCompaction(oldSize - size);
}

void EngineFreeMem(void*& block) {
    if (!block) return;
    BlockHeader* header = HeaderOf(block);
    const std::int64_t size = header->size;
    std::free(header);
    block = nullptr;
    CountTowardsCompaction(size);
}

std::int64_t EngineMemSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

void ReserveBuffer(std::int64_t size, std::int64_t blockSize, void*& buffer, std::int64_t& capacity) {
    if (size < 1) {
        if (capacity > 0) {
            EngineFreeMem(buffer);
            capacity = 0;
        }
        return;
    }
    if (blockSize < 1) blockSize = 1;
    const std::int64_t rounded = (size + blockSize - 1) / blockSize * blockSize;
    if (rounded <= capacity) return;
    if (capacity == 0 || !buffer) {
        buffer = EngineGetMem(rounded);
    } else {
        EngineReallocMem(buffer, rounded);
    }
    capacity = rounded;
}

int EngineHeapCompactionCounter() { return gCompactionCounter.load(std::memory_order_relaxed); }
std::uint64_t EngineHeapCompactions() { return gCompactions.load(std::memory_order_relaxed); }

void* TEngineObject::operator new(std::size_t size) {
    return EngineGetMem(static_cast<std::int64_t>(size == 0 ? 1 : size));
}

void TEngineObject::operator delete(void* p) noexcept { EngineFreeMem(p); }

namespace {
std::recursive_mutex& LanguageSettingsLock() {
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

void LockLanguageSettings() { LanguageSettingsLock().lock(); }
void UnlockLanguageSettings() { LanguageSettingsLock().unlock(); }

}  // namespace vantrel
