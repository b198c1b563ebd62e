#pragma once
// Text rules the session and database components share: which database
// names are paths, and the engine's 255-character limit on the names, paths
// and passwords handed to it.
#include <cstddef>
#include <string>

namespace vantrel {

inline constexpr std::size_t kEngineTextLimit = 255;

// True for an empty text and for one that holds ':' or '/', the marks of a
// path (engine text is single-byte, so there are no lead bytes to skip).
bool IsPathName(const std::string& text);

// Names and paths are never cut: a cut path names another directory. Raises
// "<what> <text> is longer than 255 characters." as a database error.
void CheckEngineTextLength(const std::string& text, const char* what);

// Passwords go to the engine as short strings: at most 255 characters.
std::string EnginePassword(const std::string& text);

}  // namespace vantrel
