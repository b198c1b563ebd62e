#include "engine/support/expression/exp_token_stack.h"

#include <utility>

#include "engine/support/core/engine_library.h"

namespace vantrel {
namespace {
constexpr std::int32_t kInitialIdleCapacity = 1024;
}

TExpTokenStack::TExpTokenStack() { idle_.SetCapacity(kInitialIdleCapacity); }

TExpToken* TExpTokenStack::Pop() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (idle_.Count() == 0) return new TExpToken();
    TExpToken* node = idle_.ExtractLast().release();
    node->Clear();
    return node;
}

void TExpTokenStack::Push(TExpToken*& node) {
    if (!node) return;
    std::unique_ptr<TExpToken> owned(std::exchange(node, nullptr));
    std::lock_guard<std::recursive_mutex> guard(lock_);
    idle_.Add(std::move(owned));
}

std::int32_t TExpTokenStack::IdleCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return idle_.Count();
}

TExpToken* NewExpToken() {
    TExpTokenStack* pool = ExpTokenPool();
    return pool ? pool->Pop() : new TExpToken();
}

void FreeExpToken(TExpToken*& node) {
    if (!node) return;
    if (TExpTokenStack* pool = ExpTokenPool()) {
        pool->Push(node);
    } else {
        delete node;
        node = nullptr;
    }
}

}  // namespace vantrel
