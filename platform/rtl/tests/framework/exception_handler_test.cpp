/*
 * Checks the error helpers and the exception hook. DatabaseError and DatabaseErrorFmt throw
 * EDatabaseError with a formatted message. HandleException, called inside a catch block, passes
 * the current exception and a sender to the handler that TScopedExceptionHandler installs for its
 * scope.
 */
#include "platform/rtl/exception_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/database_error.h"

namespace rtl {
namespace {

TEST(DatabaseError, FormatsItsMessage) {
    struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {[] {
             try {
                 DatabaseErrorFmt("Field '%s' not found", "Title");
             } catch (const EDatabaseError& e) {
                 return e.Message();
             }
         }(),
         "Field 'Title' not found"},
        {[] {
             try {
                 DatabaseErrorFmt("Parameter '%s', cannot save data larger than %d bytes", "P1", 2048);
             } catch (const EDatabaseError& e) {
                 return e.Message();
             }
         }(),
         "Parameter 'P1', cannot save data larger than 2048 bytes"},
        {Format("100%% of %s, %d and %s", "one"), "100% of one, %d and %s"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(ExceptionHandler, InstalledHandlerGetsTheExceptionAndTheSender) {
    std::vector<std::string> seen;
    TObject sender;
    {
        TScopedExceptionHandler scoped([&](TObject* from, std::exception_ptr error) {
            // ExceptionMessage gives "Unknown exception" for a thrown value that is not an
            // exception object, as the thrown int below shows.
            seen.push_back((from == &sender ? "sender: " : "other: ") + ExceptionMessage(error));
        });
        try {
            DatabaseError("Dataset not in edit or insert mode");
        } catch (...) {
            HandleException(&sender);
        }
        try {
            throw 42;
        } catch (...) {
            // A null sender reaches the handler as null and is recorded as other.
            HandleException(nullptr);
        }
    }
    const std::vector<std::string> expected = {"sender: Dataset not in edit or insert mode", "other: Unknown exception"};
    EXPECT_EQ(seen, expected);
}

TEST(ExceptionHandler, AThrowingHandlerDoesNotEscape) {
    // The handler itself throws, and HandleException has to absorb that, since it is called from
    // inside a catch block.
    TScopedExceptionHandler scoped([](TObject*, std::exception_ptr) { throw Exception("handler failed"); });
    try {
        throw Exception("first");
    } catch (...) {
        EXPECT_NO_THROW(HandleException(nullptr));
    }
}

}  // namespace
}  // namespace rtl
