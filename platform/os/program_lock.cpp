#include "platform/os/program_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

std::string LockPath(const std::string& directory) {
    if (directory.empty() || directory.back() == '/') return directory + kProgramLockName;
    return directory + "/" + kProgramLockName;
}

}  // namespace

ProgramLock::~ProgramLock() {
    if (fd_ >= 0) close(fd_);  // closing the only description releases the flock
}

int ProgramLock::TryAcquire(const std::string& directory, std::unique_ptr<ProgramLock>& lock) {
    lock.reset();
    const int fd = open(LockPath(directory).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // flock belongs to the open file description: a second open in this
    // process conflicts as another process's does.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno == EAGAIN ? EWOULDBLOCK : errno;
        close(fd);
        return error;
    }
    lock.reset(new ProgramLock(fd));
    return 0;
}

bool ProgramLock::IsHeld(const std::string& directory) {
    std::unique_ptr<ProgramLock> probe;
    return TryAcquire(directory, probe) == EWOULDBLOCK;
}

}  // namespace os
