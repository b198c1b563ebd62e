#pragma once
// One value of INSERT ... VALUES or of an UPDATE assignment, with its source
// text for messages.
#include <string>

#include "engine/support/core/engine_heap.h"
#include "engine/support/expression/expression_tree.h"

namespace vantrel {

class TQueryScope;

class TUpdateValue : public TEngineObject {
public:
    explicit TUpdateValue(const TQueryScope* query) : Query(query) {}

    const TQueryScope* const Query;
    std::string Text;
    TExpTokenPtr Expression;
};

}  // namespace vantrel
