#pragma once
// A directory held open by its descriptor and reached from its starting
// folder without passing through a symbolic link: every component below
// the starting folder is opened with O_NOFOLLOW|O_DIRECTORY. Whatever then
// acts on a name in it (through Fd() and the *at calls) acts in that very
// directory, however links are planted on the path meanwhile. Meant for
// paths that come from a file a program reads back (intent records) and for
// sweeps of a program's own names.
#include <sys/stat.h>

#include <string>
#include <vector>

namespace os {

class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The folder at `path` itself (a link there is followed: it is the
    // caller's own choice of folder). 0 or the errno value.
    int Open(const std::string& path);
    // The folder `relative` names below `base`, one component at a time:
    // ELOOP when a component is a symbolic link, ENOTDIR when it is
    // something else than a directory, ENOENT when it is missing, EINVAL
    // for an absolute path or an empty, "." or ".." component. Path() is
    // the whole path even when it fails.
    int OpenBelow(const Folder& base, const std::string& relative);

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The path it was reached by, for messages and the fault hook; no
    // trailing "/" (but "/" itself).
    const std::string& Path() const { return path_; }
    std::string PathOf(const std::string& name) const;

    // lstat of a name in the folder (a link is not followed); ENOENT when
    // the folder is not open.
    int Stat(const std::string& name, struct stat& st) const;
    // The names in the folder except "." and "..", sorted.
    int List(std::vector<std::string>& names) const;
    // Removes a name that is not a directory (a link itself, never what it
    // points to); a missing one counts as removed. Announced to the fault
    // hook as "delete".
    int RemoveFile(const std::string& name) const;
    // Makes the names created and removed in the folder durable.
    int Sync() const;

private:
    void Close();
    int fd_ = -1;
    std::string path_;
};

}  // namespace os
