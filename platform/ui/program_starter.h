#pragma once
// TProgramStarter: the one way the programs start another program. A start
// names the program by its absolute path (never a bare name, which would be
// looked up in PATH), with its arguments, its working directory and the
// variables added to this process's environment for that child only. The
// started program runs on by itself; nothing waits for it.
//
// The programs use the installed starter (the real one by default); tests
// install TRecordingStarter, which records each start instead of making it.
// The installed object is not owned; it must outlive its installation.
#include <map>
#include <string>
#include <vector>

namespace ui {

// Set (to "1") for a started collection program: it shows its main window
// minimised. Only the one child gets it; the program takes it out of its
// own environment at start (TakeStartMinimised) so its children do not.
inline constexpr const char* kStartMinimisedVariable = "PANELVAULT_START_MINIMISED";
// True when this process was asked to start minimised; forgets the request.
bool TakeStartMinimised();

struct TProgramStart {
    std::string Program;  // absolute path of the executable
    std::vector<std::string> Arguments;
    std::string WorkingDirectory;
    std::map<std::string, std::string> AddedEnvironment;
};

class TProgramStarter {
public:
    virtual ~TProgramStarter() = default;
    // True when the program was started; a relative program path is refused.
    virtual bool Start(const TProgramStart& start) = 0;
};

// Starts detached child processes (QProcess::startDetached).
class TDetachedStarter : public TProgramStarter {
public:
    bool Start(const TProgramStart& start) override;
};

// Records every start; answers with `Result`.
class TRecordingStarter : public TProgramStarter {
public:
    bool Start(const TProgramStart& start) override {
        Starts.push_back(start);
        return Result;
    }
    std::vector<TProgramStart> Starts;
    bool Result = true;
};

// The installed starter; the detached one when none was installed.
TProgramStarter& Starter();
// Installs `starter` (null: back to the detached one) and returns the one
// it replaces (null for the default).
TProgramStarter* SetStarter(TProgramStarter* starter);

// Installs a starter for its own lifetime.
class TScopedStarter {
public:
    explicit TScopedStarter(TProgramStarter& starter) : previous_(SetStarter(&starter)) {}
    ~TScopedStarter() { SetStarter(previous_); }
    TScopedStarter(const TScopedStarter&) = delete;
    TScopedStarter& operator=(const TScopedStarter&) = delete;

private:
    TProgramStarter* previous_;
};

}  // namespace ui
