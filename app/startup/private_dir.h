#pragma once
// TPrivateDirectory: this process's own directory for the engine's
// temporary files (query results, sort runs), made afresh under the system's
// temporary directory, readable by the user only, and removed with whatever
// is left in it when the object goes. Another process, or another user,
// never shares it.
#include <string>

namespace panelvault {

class TPrivateDirectory {
public:
    // Raises rtl::Exception when the directory cannot be made.
    TPrivateDirectory();
    ~TPrivateDirectory();
    TPrivateDirectory(const TPrivateDirectory&) = delete;
    TPrivateDirectory& operator=(const TPrivateDirectory&) = delete;

    // Ends in "/".
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace panelvault
