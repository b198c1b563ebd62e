// Crash test of the table engine, run on demand (not by `make bench`):
// a writer process is killed at random moments while it posts, modifies,
// deletes and commits transactions of 100 to 1,000 records; after every
// kill a fresh process-side check reads the whole table (see
// engine/storage/tests/crash_harness.h). Prints the figures; exits 1 when
// a table was inconsistent, an acknowledged operation lost or an
// uncommitted change visible.
//
//   crash_table [--kills N] [--seed S] [--force-flush] [--quiet] [DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/storage/tests/crash_harness.h"
#include "engine/support/core/engine_library.h"

int main(int argc, char** argv) {
    vantrel::crash::TCrashOptions options;
    options.Kills = 1000;
    options.Progress = stdout;
    std::string folder = "crash_run";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--kills" && i + 1 < argc) {
            options.Kills = std::atoi(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            options.Seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--force-flush") {
            options.ForceFlush = true;
        } else if (arg == "--quiet") {
            options.Progress = nullptr;
        } else {
            folder = arg;
        }
    }
    options.Folder = folder + "/";
    vantrel::InitEngineLibrary();
    const auto start = std::chrono::steady_clock::now();
    const vantrel::crash::TCrashFigures f = vantrel::crash::RunCrashTest(options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vantrel::DoneEngineLibrary();
    for (const std::string& problem : f.Problems) std::printf("PROBLEM %s\n", problem.c_str());
    std::printf("kills %d (during commits %d, during posts %d, inside transactions %d, between operations %d) in %.0f s\n",
                f.Kills, f.DuringCommit, f.DuringPost, f.InsideTransaction, f.Between, seconds);
    std::printf("acknowledged operations and commits %ld, committed changes %ld, records at the end %d\n",
                f.Acknowledged, f.CommittedChanges, f.Records);
    std::printf("tables inconsistent %d, acknowledged operations lost %d, uncommitted changes visible %d\n",
                f.Inconsistent, f.Lost, f.UncommittedVisible);
    return f.Inconsistent == 0 && f.Lost == 0 && f.UncommittedVisible == 0 ? 0 : 1;
}
