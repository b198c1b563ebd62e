#include "engine/support/text/pattern_match.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/support/text/collation.h"
#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Equality of character pairs under one language, each pair asked of the
// locale once: its comparison of single characters is slow, and LIKE asks
// it for nearly every character of every value it tests.
class TCharEquality {
public:
    TCharEquality(std::int32_t languageId, std::int32_t sortId) : languageId_(languageId), sortId_(sortId) {}
    bool Equal(char a, char b) {
        auto& known = known_[static_cast<std::uint8_t>(a) * 256u + static_cast<std::uint8_t>(b)];
        std::uint8_t state = known.load(std::memory_order_relaxed);
        if (state == kUnknown) {
            state = CompareChars(static_cast<TLanguageID>(languageId_), static_cast<TSortID>(sortId_), a, b) == 0
                        ? kEqual
                        : kDifferent;
            known.store(state, std::memory_order_relaxed);
        }
        return state == kEqual;
    }

    // The table of a language, made on first use and kept.
    static TCharEquality& Of(std::int32_t languageId, std::int32_t sortId) {
        static std::mutex mutex;
        static std::map<std::pair<std::int32_t, std::int32_t>, std::unique_ptr<TCharEquality>> tables;
        const std::lock_guard<std::mutex> lock(mutex);
        auto& table = tables[{languageId, sortId}];
        if (!table) table = std::make_unique<TCharEquality>(languageId, sortId);
        return *table;
    }

private:
    static constexpr std::uint8_t kUnknown = 0;
    static constexpr std::uint8_t kEqual = 1;
    static constexpr std::uint8_t kDifferent = 2;
    const std::int32_t languageId_;
    const std::int32_t sortId_;
    std::array<std::atomic<std::uint8_t>, 256 * 256> known_{};
};

// Equality of a pattern character and a string character under the table's
// language: bytes for language 0, the locale with accents ignored otherwise.
bool LikeCharsEqual(TCharEquality* language, char patternChar, char c) {
    if (patternChar == c) return true;
    return language && language->Equal(patternChar, c);
}

bool AllPercent(const char* p) {
    while (*p == '%') ++p;
    return *p == 0;
}

}  // namespace

bool MatchLike(std::int32_t languageId, std::int32_t sortId, const char* s, const char* pattern) {
    const char* p = pattern;
    TCharEquality* language = languageId == 0 ? nullptr : &TCharEquality::Of(languageId, sortId);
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
        if (*p != 0 && (*p == '_' || LikeCharsEqual(language, *p, *s))) {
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
