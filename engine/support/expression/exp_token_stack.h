#pragma once
// The process-wide pool of idle expression nodes (made by InitEngineLibrary).
// Nodes taken from it keep the buffer they had, so filters and evaluation stop
// allocating once the pool is warm.
#include <cstdint>
#include <mutex>

#include "engine/support/expression/exp_token.h"
#include "engine/support/core/owning_list.h"

namespace vantrel {

class TExpTokenStack : public TEngineObject {
public:
    TExpTokenStack();
    TExpTokenStack(const TExpTokenStack&) = delete;
    TExpTokenStack& operator=(const TExpTokenStack&) = delete;

    // The most recently returned node, cleared, or a new one.
    TExpToken* Pop();
    // Takes the node back (nullptr is ignored) and sets the reference to nullptr.
    void Push(TExpToken*& node);
    std::int32_t IdleCount();

private:
    std::recursive_mutex lock_;  // a leaf lock
    TOwningList<TExpToken> idle_;  // freed with the pool
};

// A node from the global pool (a new one before the library is started).
TExpToken* NewExpToken();
// Returns one node, not its children, to the pool; sets the reference to nullptr.
void FreeExpToken(TExpToken*& node);

}  // namespace vantrel
