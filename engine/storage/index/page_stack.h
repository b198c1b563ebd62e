#pragma once
// Pool of unused pages of one index file. The pool owns the pages it holds;
// a page handed out belongs to the index file's cache until it comes back.
#include <cstdint>

#include "engine/storage/index/page.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

class TPageStack {
public:
    static constexpr std::int32_t kCapacity = 4095;

    TPageStack() = default;
    TPageStack(const TPageStack&) = delete;
    TPageStack& operator=(const TPageStack&) = delete;

    // A pooled page, or a new one for indexFile.
    TPage* Pop(TIndexFile* indexFile);
    // Keeps the page for reuse; beyond the capacity it is freed.
    void Push(TPage* page);
    std::int32_t Count() const { return pages_.Count(); }

private:
    TOwningList<TPage> pages_;
};

}  // namespace vantrel
