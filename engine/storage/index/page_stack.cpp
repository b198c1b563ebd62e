#include "engine/storage/index/page_stack.h"

namespace vantrel {

TPageStack::~TPageStack() {
    for (std::int32_t i = 0; i < pages_.Count(); ++i) delete static_cast<TPage*>(pages_.Get(i));
}

TPage* TPageStack::Pop(TIndexFile* indexFile) {
    if (pages_.Count() == 0) return new TPage(indexFile);
    TPage* page = static_cast<TPage*>(pages_.Last());
    pages_.Delete(pages_.Count() - 1);
    return page;
}

void TPageStack::Push(TPage* page) {
    if (page == nullptr) return;
    if (pages_.Count() >= kCapacity) {
        delete page;
        return;
    }
    page->MruPrev = page->MruNext = nullptr;
    page->PinCount = 0;
    page->Dirty = false;
    pages_.Add(page);
}

}  // namespace vantrel
