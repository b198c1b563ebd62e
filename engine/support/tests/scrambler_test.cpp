/*
 * Checks the byte scrambler, which XORs each byte with two running byte seeds, one counting up and
 * one counting down from its start. Because the key depends only on position and seeds, scrambling
 * is its own inverse, and UnscrambleBuffer undoes ScrambleBuffer. Tests cover round trips over
 * many lengths and seed pairs, the exact per-byte pattern, and lengths that are multiples of
 * 65536, which are left as they are.
 */
#include "engine/support/files/scrambler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vantrel {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::mt19937& rng) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

TEST(Scrambler, RoundTripsForAnyLengthAndBothSeedPairs) {
    std::mt19937 rng(3);
    // The zero pair is tried alongside the two seed pairs from EngineSettings.
    for (TScramblerSeeds seeds : {EngineSettings().PageSeeds, EngineSettings().TextSeeds, TScramblerSeeds{0, 0}}) {
        // Lengths sit on both sides of 65536 and beyond it, as well as at one and two bytes.
        for (std::size_t n : {1u, 2u, 127u, 768u, 4096u, 65535u, 65537u, 70000u}) {
            const auto original = RandomBytes(n, rng);
            auto buffer = original;
            ScrambleBuffer(buffer.data(), static_cast<std::uint32_t>(n), seeds);
            UnscrambleBuffer(buffer.data(), static_cast<std::uint32_t>(n), seeds);
            EXPECT_EQ(buffer, original) << n;
            // Since the key byte at each position is fixed by the seeds, two scrambles cancel out.
            ScrambleBuffer(buffer.data(), static_cast<std::uint32_t>(n), seeds);
            ScrambleBuffer(buffer.data(), static_cast<std::uint32_t>(n), seeds);
            EXPECT_EQ(buffer, original) << n;
        }
    }
}

TEST(Scrambler, XorsEachByteWithBothRunningSeeds) {
    std::vector<std::uint8_t> buffer(300, 0);
    // With a zero buffer the output is the key itself. For example, byte 10 is (260 mod 256 = 4)
    // XOR (3 - 10 mod 256 = 249).
    ScrambleBuffer(buffer.data(), 300, 250, 3);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const auto a = static_cast<std::uint8_t>(250 + i);
        const auto b = static_cast<std::uint8_t>(3 - i);
        ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(a ^ b)) << i;
    }
}

TEST(Scrambler, MultiplesOf65536AreLeftAloneAndTheDefaultSeedsChangeEveryByte) {
    std::mt19937 rng(5);
    for (std::uint32_t n : {0u, 65536u, 131072u}) {
        const auto original = RandomBytes(n, rng);
        auto buffer = original;
        ScrambleBuffer(buffer.data(), n, EngineSettings().PageSeeds);
        EXPECT_EQ(buffer, original) << n;
    }
    for (TScramblerSeeds seeds : {EngineSettings().PageSeeds, EngineSettings().TextSeeds}) {
        const auto original = RandomBytes(65537, rng);
        auto buffer = original;
        ScrambleBuffer(buffer.data(), 65537, seeds);
        // For 65537 bytes under either default pair no key byte may be zero, so every byte must
        // change.
        for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_NE(buffer[i], original[i]) << i;
    }
}

}  // namespace
}  // namespace vantrel
