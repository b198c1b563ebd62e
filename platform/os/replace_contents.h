#pragma once
// Writing a whole small file so that a reader never sees half of it: the
// bytes go to a new file beside the target (created exclusively, no link
// followed), reach the disk, and are renamed over the target. The target is
// then the old file or the whole new one, never a link's target.
#include <cstdint>
#include <string_view>
#include <string>

namespace os {

// 0, or an errno value; the new file is removed on every failure.
int ReplaceContents(const std::string& path, std::string_view contents, std::uint32_t permissions = 0644);

}  // namespace os
