#pragma once
// Matching of file names against the wildcard masks of a backup's file
// list ("*.*", "comic.*", "?ooks.dat"), with DOS-style rules that
// archives and users expect: letters match without regard to case, and a mask
// ending in ".*" also matches a name without any dot.
#include <string_view>

namespace panelvault {

bool MatchesFileMask(std::string_view name, std::string_view mask);

}  // namespace panelvault
