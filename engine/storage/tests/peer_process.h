#pragma once
// Another process that shares table files with the test: forked before the
// test opens any file (a child shares every descriptor, and so every lock,
// its parent had at the fork), it then runs the commands the test sends,
// one at a time, and answers each with a number. The child's own opens are
// its own, so its locks conflict with the test's as another program's would.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace testing_support {

class PeerProcess {
public:
    // `run` is called in the child for every command; its result is the answer.
    explicit PeerProcess(const std::function<std::int32_t(std::int32_t command)>& run) {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(toParent_[0]);
            close(toChild_[1]);
            std::int32_t command = 0;
            while (read(toChild_[0], &command, sizeof command) == sizeof command && command != kStop) {
                const std::int32_t answer = run(command);
                if (write(toParent_[1], &answer, sizeof answer) != sizeof answer) break;
            }
            _exit(0);  // the kernel releases whatever the child opened and locked
        }
        close(toParent_[1]);
        close(toChild_[0]);
    }
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // Runs a command in the child and waits for its answer; -999 when the
    // child is gone.
    std::int32_t Ask(std::int32_t command) {
        if (pid_ <= 0 || write(toChild_[1], &command, sizeof command) != sizeof command) return kGone;
        std::int32_t answer = kGone;
        if (read(toParent_[0], &answer, sizeof answer) != sizeof answer) return kGone;
        return answer;
    }

    // Ends the child (and with it everything it held) and waits for it.
    void Stop() {
        if (pid_ <= 0) return;
        const std::int32_t stop = kStop;
        if (write(toChild_[1], &stop, sizeof stop) != sizeof stop) {
            // The child is gone already; waiting below still reaps it.
        }
        close(toChild_[1]);
        close(toParent_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    static constexpr std::int32_t kGone = -999;

private:
    static constexpr std::int32_t kStop = -1;
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
};

}  // namespace testing_support
