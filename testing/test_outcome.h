#pragma once
// How a test program ends. CTest counts a program that ran no case as
// passed unless the program says otherwise: a program whose every case was
// skipped (a screen test without a screen) ends with kAllSkippedExitCode,
// which the test registration gives CTest as the skip code.
#include <gtest/gtest.h>

namespace testing_support {

inline constexpr int kAllSkippedExitCode = 77;

// RUN_ALL_TESTS, with the skip code when cases ran, none failed and all
// of them skipped.
inline int RunAllTests() {
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return kAllSkippedExitCode;
    return result;
}

}  // namespace testing_support
