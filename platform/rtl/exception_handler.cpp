/*
 * Keeps one process-wide handler behind a mutex and sends caught exceptions to it. HandleException
 * copies the handler under the lock and calls the copy outside it, so a handler can call
 * SetExceptionHandler without deadlocking. With no handler installed, or when the handler throws,
 * the message goes to stderr.
 */
#include "platform/rtl/exception_handler.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/rtl/exception.h"

namespace rtl {
namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

TExceptionHandler& Installed() {
    static TExceptionHandler handler;
    return handler;
}

void WriteToStderr(const std::exception_ptr& error) {
    std::fprintf(stderr, "%s\n", ExceptionMessage(error).c_str());
}

}  // namespace

std::string ExceptionMessage(const std::exception_ptr& error) {
    if (!error) return "Unknown exception";
    try {
        // Rethrowing is the only way to learn the type behind an exception_ptr. Exception is
        // caught before std::exception because it derives from it.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void HandleException(TObject* sender) {
    const std::exception_ptr error = std::current_exception();
    TExceptionHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        handler = Installed();
    }
    if (!handler) {
        WriteToStderr(error);
        return;
    }
    try {
        handler(sender, error);
    } catch (...) {
        WriteToStderr(std::current_exception());
    }
}

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    TExceptionHandler previous = std::move(Installed());
    Installed() = std::move(handler);
    return previous;
}

}  // namespace rtl
