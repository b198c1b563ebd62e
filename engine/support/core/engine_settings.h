#pragma once
// Engine settings that used to be built-in constants. Change them only before
// the engine opens a table: tables written under one set of seeds are readable
// only under the same seeds.
#include <cstdint>

namespace vantrel {

struct TScramblerSeeds {
    std::uint8_t Seed1;
    std::uint8_t Seed2;
};

struct TEngineSettings {
    // The seeds of the page scrambler of encrypted tables. Each pair has an
    // odd difference, which makes every byte of a scrambled buffer change.
    TScramblerSeeds PageSeeds{0x5A, 0x33};
    TScramblerSeeds TextSeeds{0xA7, 0x1C};
};

TEngineSettings& EngineSettings();

}  // namespace vantrel
