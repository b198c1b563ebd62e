#include "engine/support/files/scrambler.h"

namespace vantrel {

void ScrambleBuffer(void* buffer, std::uint32_t length, std::uint8_t seed1, std::uint8_t seed2) {
    // A length whose low 16 bits are zero leaves the buffer alone, as tables
    // written so far expect.
    if ((length & 0xFFFFu) == 0) return;
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint8_t a = seed1;
    std::uint8_t b = seed2;
    for (std::uint32_t i = 0; i < length; ++i) {
        p[i] = static_cast<std::uint8_t>(p[i] ^ a ^ b);
        ++a;
        --b;
    }
}

void UnscrambleBuffer(void* buffer, std::uint32_t length, std::uint8_t seed1, std::uint8_t seed2) {
    ScrambleBuffer(buffer, length, seed1, seed2);
}

}  // namespace vantrel
