/*
 * Matches a file name against a DOS-style wildcard mask without regard to letter case. Glob walks
 * the '*' and '?' rules, and MatchesFileMask adds one retry that drops a trailing ".*" for names
 * that hold no dot.
 */
#include "shared/backup/file_mask.h"

#include <cctype>

namespace panelvault {
namespace {

bool SameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Classic '*' / '?' matching with backtracking to the last star.
bool Glob(std::string_view name, std::string_view mask) {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && SameLetter(mask[m], name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            // Remember where the star sits and which name position it started at, so that a later
            // mismatch can let the star take one more character.
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
    if (Glob(name, mask)) {
        return true;
    }
    // Example: "noext" against "*.*" fails in Glob at the '.', then matches the remaining "*".
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos) {
        return Glob(name, mask.substr(0, mask.size() - 2));
    }
    return false;
}

}  // namespace panelvault
