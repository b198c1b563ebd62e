#pragma once
// Runs a step in a forked process that then holds what it opened until the
// test lets it go, so that a test can check what another process sees. Fork
// before opening the files involved: a child shares every descriptor its
// parent had at the fork, and with it the parent's locks.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testing_support {

class ChildProcess {
public:
    // `step` runs in the child; its result (0..255) is reported by Result().
    explicit ChildProcess(const std::function<int()>& step) {
        if (pipe(toParent_) != 0 || pipe(toChild_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(toParent_[0]);
            close(toChild_[1]);
            const char result = static_cast<char>(step());
            if (write(toParent_[1], &result, 1) != 1) _exit(2);
            char go = 0;
            if (read(toChild_[0], &go, 1) < 0) _exit(2);
            _exit(0);  // releases everything the step opened
        }
        close(toParent_[1]);
        close(toChild_[0]);
        char result = -1;
        if (pid_ > 0 && read(toParent_[0], &result, 1) == 1) result_ = static_cast<unsigned char>(result);
    }
    ~ChildProcess() { Finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0 && result_ >= 0; }
    int Result() const { return result_; }

    // Lets the child exit and waits for it.
    void Finish() {
        if (pid_ <= 0) return;
        const char go = 1;
        if (write(toChild_[1], &go, 1) != 1) {
            // The child is gone already; waiting below still reaps it.
        }
        close(toChild_[1]);
        close(toParent_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    int result_ = -1;
};

}  // namespace testing_support
