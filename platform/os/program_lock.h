#pragma once
// The single-copy lock of a program directory: an exclusive advisory lock on
// one file in it, held by the collection program from its start to its end.
// A second copy on the same directory finds it taken and ends; the restart
// program waits until it is free. The descriptor is opened close-on-exec, so
// no program started by the holder keeps the lock after the holder ends.
#include <memory>
#include <string>

namespace os {

// The lock file's name inside the program directory.
inline constexpr const char* kProgramLockName = "Panelvault.lock";

class ProgramLock {
public:
    ProgramLock(const ProgramLock&) = delete;
    ProgramLock& operator=(const ProgramLock&) = delete;
    ~ProgramLock();  // lets the lock go (the file stays)

    // Takes the lock of `directory` without waiting. 0 and `lock` set when
    // taken; EWOULDBLOCK when another holder has it (in this process or
    // another); an errno value when the lock file cannot be opened (a
    // symbolic link at its name is refused with ELOOP).
    static int TryAcquire(const std::string& directory, std::unique_ptr<ProgramLock>& lock);
    // True when another holder has the lock now: takes it and lets it go at
    // once when it is free. An unopenable lock file counts as not held.
    static bool IsHeld(const std::string& directory);

private:
    explicit ProgramLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace os
