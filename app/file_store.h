#pragma once
// FileStorage1: the files the collection program carries inside itself (Qt
// resources), written out on demand: "noimage.jpg", the placeholder cover
// of the galleries, and "vozerizod", the restart program. Names are looked
// up without regard to case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace panelvault {

inline constexpr const char* kNoImageFile = "noimage.jpg";
inline constexpr const char* kRestartProgramFile = "vozerizod";

// The names of the stored files, as stored.
std::vector<std::string> StoredFiles();
// True when a file of this name (in any letter case) is stored.
bool HasStoredFile(const std::string& name);

// Writes the stored file `name` to `path`, replacing a file there. It is
// written under a new name beside `path` (created exclusively, no link
// followed, with `permissions`) and renamed over `path` only when whole, so
// `path` is the old file or the whole new one, never a link's target.
// 0, or an errno value (ENOENT for a name not stored).
int ExtractStoredFile(const std::string& name, const std::string& path, std::uint32_t permissions = 0644);

}  // namespace panelvault
