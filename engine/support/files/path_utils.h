#pragma once
// File-name helpers of the engine. The directory separator is "/".
#include <string>

namespace vantrel {

// Name without its extension, when the last "." comes after the last "/".
std::string RemoveFileExt(const std::string& name);
// The trimmed name with its extension replaced by ext, unless it already has
// that extension (ignoring case); a name without extension gets ext appended.
std::string ForceFileExt(const std::string& name, const std::string& ext);
// The trimmed path with a "/" appended unless it is empty or ends in one.
std::string AddTrailingBackslash(const std::string& path);
// True when the name is empty or contains a directory separator.
bool IsPathQualified(const std::string& name);
// The file name without directory and extension.
std::string FileBaseName(const std::string& name);

}  // namespace vantrel
