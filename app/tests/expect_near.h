#pragma once
// Money and percentages the arithmetic cannot give exactly, compared within
// a small share of the expected value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace panelvault {

inline constexpr double kTolerance = 1e-12;

inline void ExpectNear(double actual, double expected, const std::string& what) {
    EXPECT_LE(std::fabs(actual - expected), kTolerance * std::max(1.0, std::fabs(expected)))
        << what << ": " << actual << " instead of " << expected;
}

}  // namespace panelvault
