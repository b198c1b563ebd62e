#pragma once
// The engine heap: zero-filled blocks with one failure code (11016), buffers
// that grow in fixed steps, and periodic compaction of the process heap.
#include <cstddef>
#include <cstdint>
#include <new>

namespace vantrel {

// A zero-filled block of `size` bytes; nullptr for a size of 0 or less.
void* EngineGetMem(std::int64_t size);
// Resizes `block` (allocating from nullptr, freeing at size 0 or less); the
// growth reads zero. On failure `block` is left as it was and 11016 is raised.
void EngineReallocMem(void*& block, std::int64_t size);
// Frees the block and sets the reference to nullptr; nullptr is ignored.
void EngineFreeMem(void*& block);
// Bytes the block was last sized to.
std::int64_t EngineMemSize(const void* block);

template <class T>
void EngineFreeMem(T*& block) {
    void* p = block;
    EngineFreeMem(p);
    block = nullptr;
}
template <class T>
void EngineReallocMem(T*& block, std::int64_t size) {
    void* p = block;
    EngineReallocMem(p, size);
    block = static_cast<T*>(p);
}

// Makes sure a growable buffer holds at least `size` bytes, rounded up to a
// multiple of `blockSize`; a size below 1 frees it. It never shrinks.
void ReserveBuffer(std::int64_t size, std::int64_t blockSize, void*& buffer, std::int64_t& capacity);
template <class T>
void ReserveBuffer(std::int64_t size, std::int64_t blockSize, T*& buffer, std::int64_t& capacity) {
    void* p = buffer;
    ReserveBuffer(size, blockSize, p, capacity);
    buffer = static_cast<T*>(p);
}

// Reallocations and frees since the last compaction, and compactions so far.
int EngineHeapCompactionCounter();
std::uint64_t EngineHeapCompactions();
inline constexpr int kCompactionInterval = 1020;

// Base of engine classes whose instances live on the engine heap (and so
// start zero-filled and report exhaustion as 11016).
struct TEngineObject {
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
};

// The lock held while the process's format settings are switched to a
// table's language (always taken before the pool, registry and file locks).
void LockLanguageSettings();
void UnlockLanguageSettings();

}  // namespace vantrel
