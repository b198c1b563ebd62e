#pragma once
// One QApplication for every test of a program (the windows and widgets
// need it); the platform plugin is the offscreen one that CTest's
// environment names. A test folder registers it once, in a helper file.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace testing_support {

class QtTestApplication : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[11] = "panelvault";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace testing_support
