// The program directory's single-copy lock, within one process and across
// processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "child_process.h"
#include "platform/os/program_lock.h"
#include "temp_dir.h"

namespace {

TEST(ProgramLock, OneHolderAtATimeInOneProcess) {
    testing_support::TempDir dir;
    std::unique_ptr<os::ProgramLock> first, second;
    ASSERT_EQ(os::ProgramLock::TryAcquire(dir.Dir(), first), 0);
    EXPECT_EQ(os::ProgramLock::TryAcquire(dir.Dir(), second), EWOULDBLOCK);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(os::ProgramLock::IsHeld(dir.Dir()));
    first.reset();
    EXPECT_FALSE(os::ProgramLock::IsHeld(dir.Dir()));
    EXPECT_EQ(os::ProgramLock::TryAcquire(dir.Dir(), second), 0);
}

TEST(ProgramLock, AnotherProcessSeesItHeldUntilTheHolderEnds) {
    testing_support::TempDir dir;
    testing_support::TempDir other;
    testing_support::ChildProcess holder([&] {
        static std::unique_ptr<os::ProgramLock> lock;
        return os::ProgramLock::TryAcquire(dir.Dir(), lock);
    });
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.Result(), 0);
    EXPECT_TRUE(os::ProgramLock::IsHeld(dir.Dir()));
    EXPECT_FALSE(os::ProgramLock::IsHeld(other.Dir()));  // another directory is another lock
    holder.Finish();
    EXPECT_FALSE(os::ProgramLock::IsHeld(dir.Dir()));
}

TEST(ProgramLock, ALinkAtTheLockNameIsRefused) {
    testing_support::TempDir dir;
    const std::string victim = dir.Path("victim");
    ASSERT_EQ(symlink(victim.c_str(), dir.Path(os::kProgramLockName).c_str()), 0);
    std::unique_ptr<os::ProgramLock> lock;
    EXPECT_EQ(os::ProgramLock::TryAcquire(dir.Dir(), lock), ELOOP);
    struct stat st{};
    EXPECT_NE(stat(victim.c_str(), &st), 0);  // nothing created through the link
}

}  // namespace
