#pragma once
// The calling thread's identity, as the engine's temporary names use it.
#include <cstdint>

namespace os {

std::int64_t CurrentThreadId();

}  // namespace os
