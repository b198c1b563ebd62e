// The restart program as a real process against the single-copy lock: it
// waits while the collection program of its directory holds the lock, then
// starts the program it was given (here a script that leaves a marker)
// minimised, in the program directory, and ends; a holder of another
// directory's lock does not hold it back. And the starter it uses: a child
// it starts does not inherit the starter's lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/os/program_lock.h"
#include "platform/os/tests/child_process.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/ui/program_starter.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to `limit` for `done`; true when it came.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process holding the single-copy lock of `directory` until finished.
std::unique_ptr<testing_support::ChildProcess> HoldLock(const std::string& directory) {
    return std::make_unique<testing_support::ChildProcess>([directory] {
        static std::unique_ptr<os::ProgramLock> held;  // kept until the child exits
        return os::ProgramLock::TryAcquire(directory, held);
    });
}

class RestartProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(programDir_);
        fs::copy_file(PV_VOZERIZOD, restart_);
        fs::permissions(restart_, fs::perms::owner_all);
        std::ofstream(stub_) << "#!/bin/sh\necho \"$(pwd -P)|$" << ui::kStartMinimisedVariable << "|$#\" > " << marker_
                             << "\n";
        fs::permissions(stub_, fs::perms::owner_all);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Launch() {
        pid_ = fork();
        if (pid_ == 0) {
            execl(restart_.c_str(), restart_.c_str(), stub_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }
    // The restart program's exit status once it ended within `limit`; -1 if it runs on.
    int ExitStatus(std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool MarkerAppears(std::chrono::milliseconds limit) {
        return WaitFor([&] { return fs::exists(marker_) && !ReadAll(marker_).empty(); }, limit);
    }

    testing_support::TempDir home_;
    std::string programDir_ = home_.Path("program");
    std::string restart_ = programDir_ + "/vozerizod";
    std::string stub_ = home_.Path("Panelvault");
    std::string marker_ = home_.Path("started");
    pid_t pid_ = -1;
};

TEST_F(RestartProgramTest, WaitsForTheHolderOfItsDirectoryThenStartsTheProgramMinimised) {
    auto holder = HoldLock(programDir_);
    ASSERT_EQ(holder->Result(), 0);
    Launch();
    EXPECT_EQ(ExitStatus(2500ms), -1) << "it waits while the program runs";
    EXPECT_FALSE(fs::exists(marker_));

    holder->Finish();
    ASSERT_TRUE(MarkerAppears(5s));
    EXPECT_EQ(ExitStatus(5s), 0);
    EXPECT_EQ(ReadAll(marker_), fs::canonical(programDir_).string() + "|1|0\n");
}

TEST_F(RestartProgramTest, AHolderOfAnotherDirectoryDoesNotCount) {
    const std::string other = home_.Path("other");
    fs::create_directories(other);
    auto holder = HoldLock(other);
    ASSERT_EQ(holder->Result(), 0);
    Launch();
    ASSERT_TRUE(MarkerAppears(5s));
    EXPECT_EQ(ExitStatus(5s), 0);
}

TEST_F(RestartProgramTest, WithoutAnAbsoluteProgramItEndsAtOnce) {
    pid_ = fork();
    if (pid_ == 0) {
        execl(restart_.c_str(), restart_.c_str(), "Panelvault", static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(ExitStatus(5s), 2);
    EXPECT_FALSE(fs::exists(marker_));
}

// The lock's descriptor is closed on exec: a program started while the
// lock is held does not keep it once its starter lets go.
TEST(ProgramStarter, AStartedChildDoesNotKeepTheLock) {
    testing_support::TempDir dir;
    std::unique_ptr<os::ProgramLock> lock;
    ASSERT_EQ(os::ProgramLock::TryAcquire(dir.Dir(), lock), 0);
    const std::string started = dir.Path("child-started");
    ui::TDetachedStarter starter;
    ASSERT_TRUE(starter.Start({"/bin/sh", {"-c", "echo > child-started; sleep 3"}, dir.Dir(), {}}));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }, 5s));
    lock.reset();
    EXPECT_FALSE(os::ProgramLock::IsHeld(dir.Dir()));
}

TEST(ProgramStarter, BareNamesAreRefusedAndTheRecorderRecords) {
    ui::TDetachedStarter detached;
    EXPECT_FALSE(detached.Start({"sh", {"-c", "true"}, "/", {}})) << "a bare name would be looked up in PATH";

    ui::TRecordingStarter recorder;
    ui::TScopedStarter scope(recorder);
    EXPECT_TRUE(ui::Starter().Start({"/x/vozerizod", {"/y/Panelvault"}, "/x", {{"A", "1"}}}));
    ASSERT_EQ(recorder.Starts.size(), 1u);
    EXPECT_EQ(recorder.Starts[0].Arguments, std::vector<std::string>{"/y/Panelvault"});
    EXPECT_EQ(recorder.Starts[0].AddedEnvironment.at("A"), "1");
}

}  // namespace
}  // namespace panelvault
