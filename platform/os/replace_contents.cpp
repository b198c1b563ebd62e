#include "platform/os/replace_contents.h"

#include "platform/os/replacing_file.h"

namespace os {

int ReplaceContents(const std::string& path, std::string_view contents, std::uint32_t permissions) {
    ReplacingFile file;
    if (const int error = file.Open(path)) return error;
    if (const int error = file.Write(contents)) return error;
    return file.Commit(permissions);
}

}  // namespace os
