#pragma once
// Tests that use the file registry run with the engine library started, in a
// fresh directory of their own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_library.h"
#include "platform/os/tests/temp_dir.h"

namespace vantrel {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { InitEngineLibrary(); }
    void TearDown() override { DoneEngineLibrary(); }

    testing_support::TempDir dir_;
};

// The code of the engine error `action` raises, 0 when it raises none; the
// message must name `name`.
inline int EngineErrorOf(const std::function<void()>& action, const std::string& name = {}) {
    try {
        action();
    } catch (const EVantrelEngineError& e) {
        if (!name.empty()) {
            EXPECT_NE(e.Message().find("'" + name + "'"), std::string::npos) << e.Message();
        }
        return e.GetError(0).ErrorCode;
    }
    return 0;
}

}  // namespace vantrel
