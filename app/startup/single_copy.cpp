#include "app/startup/single_copy.h"

#include <cerrno>
#include <cstring>

#include "platform/os/file_system.h"
#include "platform/ui/prompts/prompts.h"

namespace panelvault {

std::unique_ptr<os::ProgramLock> TakeSingleCopyLock(const std::string& programDir) {
    std::unique_ptr<os::ProgramLock> lock;
    int error = os::CreateDirectories(programDir);
    if (error == 0) error = os::ProgramLock::TryAcquire(programDir, lock);
    if (error == 0) return lock;
    if (error == EWOULDBLOCK) {
        ui::Prompts().Information(kAlreadyRunning);
    } else {
        // Without the lock two copies could write the same tables: no start.
        ui::Prompts().Error("Panelvault cannot lock its program directory " + programDir + ": " +
                            std::strerror(error));
    }
    return nullptr;
}

}  // namespace panelvault
