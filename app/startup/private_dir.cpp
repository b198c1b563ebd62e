#include "app/startup/private_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"

namespace panelvault {

TPrivateDirectory::TPrivateDirectory() {
    std::filesystem::path base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') base = tmp;
    std::string pattern = (base / "panelvault-XXXXXX").string();
    if (const int error = os::CreateUniqueDirectory(pattern); error != 0)
        throw rtl::Exception("Cannot create a private directory in " + base.string() + ": " + std::strerror(error));
    path_ = pattern + "/";
}

TPrivateDirectory::~TPrivateDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace panelvault
