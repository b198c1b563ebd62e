#include "platform/os/thread.h"

#include <unistd.h>

namespace os {

std::int64_t CurrentThreadId() { return static_cast<std::int64_t>(gettid()); }

}  // namespace os
