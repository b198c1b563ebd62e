#pragma once
// Byte scrambler of encrypted tables: applied to a buffer just before it is
// written and just after it is read. It is obfuscation that keeps the table
// file format, not protection. The transformation is its own inverse.
#include <cstdint>

#include "engine/support/core/engine_settings.h"

namespace vantrel {

void ScrambleBuffer(void* buffer, std::uint32_t length, std::uint8_t seed1, std::uint8_t seed2);
void UnscrambleBuffer(void* buffer, std::uint32_t length, std::uint8_t seed1, std::uint8_t seed2);

inline void ScrambleBuffer(void* buffer, std::uint32_t length, TScramblerSeeds seeds) {
    ScrambleBuffer(buffer, length, seeds.Seed1, seeds.Seed2);
}
inline void UnscrambleBuffer(void* buffer, std::uint32_t length, TScramblerSeeds seeds) {
    UnscrambleBuffer(buffer, length, seeds.Seed1, seeds.Seed2);
}

}  // namespace vantrel
