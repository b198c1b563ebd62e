#pragma once
// The application's exception handler: where an exception goes that a
// component catches because nobody up the stack could take it (a failing
// event handler inside a record filter, a change event raised while a BLOB
// stream closes). The program installs one that shows the message; tests
// install one that records it. The default writes the message to stderr.
#include <exception>
#include <functional>

#include "platform/rtl/object.h"

namespace rtl {

using TExceptionHandler = std::function<void(TObject* sender, std::exception_ptr error)>;

// Hands the exception being handled (call it inside a catch block) to the
// installed handler. A handler that throws is not allowed to escape: its
// exception goes to stderr.
void HandleException(TObject* sender);

// Installs a handler (an empty one restores the default) and returns the
// one it replaces.
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);

// Installs a handler for its own lifetime.
class TScopedExceptionHandler {
public:
    explicit TScopedExceptionHandler(TExceptionHandler handler) : previous_(SetExceptionHandler(std::move(handler))) {}
    ~TScopedExceptionHandler() { SetExceptionHandler(std::move(previous_)); }
    TScopedExceptionHandler(const TScopedExceptionHandler&) = delete;
    TScopedExceptionHandler& operator=(const TScopedExceptionHandler&) = delete;

private:
    TExceptionHandler previous_;
};

// The message of an exception: Exception::Message, what() of other standard
// exceptions, "Unknown exception" otherwise.
std::string ExceptionMessage(const std::exception_ptr& error);

}  // namespace rtl
