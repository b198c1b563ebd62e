/*
 * Recycles pages: Pop returns the last page pushed or allocates one; Push keeps pages up to
 * kCapacity, unlinked and unpinned.
 */
#include "engine/storage/index/page_stack.h"

#include <utility>

namespace vantrel {

TPage* TPageStack::Pop(TIndexFile* indexFile) {
    if (pages_.Count() == 0) return new TPage(indexFile);
    return pages_.ExtractLast().release();
}

void TPageStack::Push(TPage* page) {
    if (page == nullptr) return;
    std::unique_ptr<TPage> owned(page);
    // The unique_ptr frees a page the pool has no room for.
    if (pages_.Count() >= kCapacity) return;
    page->Older = page->Newer = nullptr;
    page->ClearPins();
    page->Dirty = false;
    pages_.Add(std::move(owned));
}

}  // namespace vantrel
