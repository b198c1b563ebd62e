#pragma once
// Runs a window's event handler from a Qt signal: what it raises goes to the
// application's exception handler (which shows the message) instead of
// unwinding through Qt's event loop, which cannot carry exceptions.
#include "platform/rtl/exception_handler.h"

namespace panelvault {

template <class Handler>
void RunHandler(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        rtl::HandleException(nullptr);
    }
}

}  // namespace panelvault
