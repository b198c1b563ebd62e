/*
 * Hands out one bytewise comparer, built on first use.
 */
#include "engine/storage/index/key_comparer.h"

namespace vantrel {

const TKeyComparer& BytewiseKeyComparer() {
    static const TKeyComparer comparer;
    return comparer;
}

}  // namespace vantrel
