// The main of every test program that has none of its own.
#include "testing/test_outcome.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return testing_support::RunAllTests();
}
