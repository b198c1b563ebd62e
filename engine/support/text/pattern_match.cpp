#include "engine/support/text/pattern_match.h"

#include <vector>

#include "engine/support/text/collation.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Equality of a pattern character and a string character under the table's
// language: bytes for language 0, the locale with accents ignored otherwise.
bool LikeCharsEqual(std::int32_t languageId, std::int32_t sortId, char patternChar, char c) {
    if (patternChar == c) return true;
    if (languageId == 0) return false;
    return CompareChars(static_cast<TLanguageID>(languageId), static_cast<TSortID>(sortId), patternChar, c) == 0;
}

bool AllPercent(const char* p) {
    while (*p == '%') ++p;
    return *p == 0;
}

}  // namespace

bool MatchLike(std::int32_t languageId, std::int32_t sortId, const char* s, const char* pattern) {
    const char* p = pattern;
    // One backtrack point: the most recent "%" and the string position there.
    const char* backString = nullptr;
    const char* backPattern = nullptr;
    for (;;) {
        if (p[0] == '%' && p[1] == 0) return true;
        if (*s == 0) return AllPercent(p);
        if (*p == '%') {
            backString = s;
            backPattern = p++;
            continue;
        }
        if (*p != 0 && (*p == '_' || LikeCharsEqual(languageId, sortId, *p, *s))) {
            ++s;
            ++p;
            continue;
        }
        if (!backPattern) return false;
        // Let the "%" take one more character; re-reading it sets the point again.
        s = backString + 1;
        p = backPattern;
        backPattern = nullptr;
    }
}

bool MatchWildcard(const std::string& s, const std::string& pattern) {
    // match[i][j]: s from i matches pattern from j. Filled from the ends, which
    // gives the recursive definition's results without its exponential cost.
    const std::size_t n = s.size();
    const std::size_t m = pattern.size();
    std::vector<char> match((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return match[i * (m + 1) + j]; };
    for (std::size_t i = n + 1; i-- > 0;) {
        for (std::size_t j = m + 1; j-- > 0;) {
            bool result;
            if (m - j == 1 && pattern[j] == '*') {
                result = true;  // exactly "*" is left
            } else if (i == n) {
                result = j == m;
            } else if (j == m) {
                result = false;
            } else if (pattern[j] != '*') {
                result = UpperCaseChar(pattern[j]) == UpperCaseChar(s[i]) && at(i + 1, j + 1);
            } else {
                result = at(i, j + 1) || at(i + 1, j);
            }
            at(i, j) = result;
        }
    }
    return at(0, 0);
}

bool MatchFileMask(const std::string& name, const std::string& mask) { return MatchWildcard(name, mask); }

}  // namespace vantrel
