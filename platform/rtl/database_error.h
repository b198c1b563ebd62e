#pragma once
// Raising the framework's database error: every misuse that the components
// and the data-set framework refuse is an EDatabaseError with a fixed text.
#include <string>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"

namespace rtl {

[[noreturn]] void DatabaseError(const std::string& message);

// The message with its %s and %d directives filled in order.
template <class... Args>
[[noreturn]] void DatabaseErrorFmt(std::string_view format, const Args&... arguments) {
    DatabaseError(Format(format, arguments...));
}

}  // namespace rtl
