// One QApplication for every test of a program (the widgets need it); the
// platform plugin is the offscreen one that CTest's environment names.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[11] = "panelvault";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const gQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace
