// The tests of this folder share one QApplication.
#include "testing/qt_test_application.h"

namespace {

[[maybe_unused]] const auto* const gQtApplication =
    ::testing::AddGlobalTestEnvironment(new testing_support::QtTestApplication);

}  // namespace
