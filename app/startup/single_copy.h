#pragma once
// One copy of the program per program directory: the copy that starts
// first holds the directory's program lock for its whole life; a second
// copy on the same directory is told so and ends before any window shows.
#include <memory>
#include <string>

#include "platform/os/program_lock.h"

namespace panelvault {

inline constexpr const char* kAlreadyRunning = "Panelvault is already running on this collection.";

// Takes the lock of `programDir` (made first when it does not exist yet).
// Null when the program must end: another copy holds the lock (the user is
// told kAlreadyRunning) or the lock file cannot be made (the user is told
// why).
std::unique_ptr<os::ProgramLock> TakeSingleCopyLock(const std::string& programDir);

}  // namespace panelvault
