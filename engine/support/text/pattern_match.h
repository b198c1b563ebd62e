#pragma once
// The SQL LIKE matcher of filters and queries, and the "*" wildcard matcher
// of file masks.
#include <cstdint>
#include <string>

namespace vantrel {

// SQL LIKE of a NUL-terminated string: "%" matches any run (also none), "_"
// any one character, every other character must compare equal under the
// language (bytewise, so case-sensitive, for language 0). No escape character.
bool MatchLike(std::int32_t languageId, std::int32_t sortId, const char* s, const char* pattern);

// Case-insensitive match where "*" matches any run of characters.
bool MatchWildcard(const std::string& s, const std::string& pattern);
bool MatchFileMask(const std::string& name, const std::string& mask);

}  // namespace vantrel
