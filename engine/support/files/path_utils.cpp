/*
 * Splits and rebuilds file names with "/" as the separator; ExtensionStart underlies the extension
 * helpers, and a "." counts as an extension only after the last "/".
 */
#include "engine/support/files/path_utils.h"

#include "engine/support/text/string_utils.h"

namespace vantrel {
namespace {

// Index of the extension's "." or npos when the name has no extension.
std::size_t ExtensionStart(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return dot;
    const std::size_t slash = name.rfind('/');
    // In "dir.v1/name" the last "." at index 3 comes before the "/" at index 6, so the name has no
    // extension.
    return (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
}

}  // namespace

std::string RemoveFileExt(const std::string& name) {
    const std::size_t dot = ExtensionStart(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ForceFileExt(const std::string& name, const std::string& ext) {
    const std::string trimmed = TrimBlanks(name);
    const std::size_t dot = ExtensionStart(trimmed);
    if (dot == std::string::npos) return trimmed + ext;
    // ForceFileExt("a.DAT", ".dat") returns "a.DAT" unchanged.
    if (SameTextIgnoreCase(std::string_view(trimmed).substr(dot), ext)) return trimmed;
    return trimmed.substr(0, dot) + ext;
}

std::string AddTrailingBackslash(const std::string& path) {
    std::string trimmed = TrimBlanks(path);
    // A blank path stays empty rather than becoming "/".
    if (!trimmed.empty() && trimmed.back() != '/') trimmed += '/';
    return trimmed;
}

bool IsPathQualified(const std::string& name) { return name.empty() || name.find('/') != std::string::npos; }

std::string FileBaseName(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return RemoveFileExt(slash == std::string::npos ? name : name.substr(slash + 1));
}

}  // namespace vantrel
