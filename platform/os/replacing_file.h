#pragma once
// ReplacingFile: a file written under a new name beside its target and put
// in the target's place only when it is whole. Until Commit the target is
// untouched; a ReplacingFile given up (a failed write, an exception) removes
// its new file, so a reader sees the old file or the whole new one, never
// half of it. The new file is created exclusively and no link is followed;
// Commit renames it over the target (a link at the target is replaced, its
// target left alone).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file_handle.h"

namespace os {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the new file beside `target`. 0, or an errno value.
    int Open(const std::string& target);
    // Appends `bytes`; 0, or an errno value (a short write is EIO).
    int Write(std::string_view bytes);
    // Syncs the new file, gives it `permissions` and renames it over the
    // target. 0, or an errno value with the target as it was.
    int Commit(std::uint32_t permissions);
    // The new file's name while it is open, for tests.
    const std::string& TemporaryPath() const { return temporary_; }

private:
    void Discard();

    File file_;
    std::string target_;
    std::string temporary_;
    std::int64_t offset_ = 0;
};

}  // namespace os
