/*
 * Hands out the single process-wide settings object, built on first use.
 */
#include "engine/support/core/engine_settings.h"

namespace vantrel {

TEngineSettings& EngineSettings() {
    static TEngineSettings settings;
    return settings;
}

}  // namespace vantrel
