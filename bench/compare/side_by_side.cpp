#include "side_by_side.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace bench {
namespace {

namespace fs = std::filesystem;

// What a child reports back through its pipe.
struct TChildReport {
    double Seconds = 0;
    TWorkResult Result;
    char Error[400] = {};
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* SideName(TSide side) { return side == TSide::Engine ? "engine" : "sqlite"; }

TRun Failed(const std::string& error) {
    TRun run;
    run.Error = error;
    return run;
}

void TRunClock::Start() { started_ = Now(); }

void TRunClock::Stop() { seconds_ = Now() - started_; }

TRun RunInChild(const std::function<TWorkResult(TRunClock&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return Failed("pipe failed");
    std::cout.flush();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return Failed("fork failed");
    if (pid == 0) {
        close(fds[0]);
        TChildReport report;
        try {
            TRunClock clock;
            report.Result = body(clock);
            report.Seconds = clock.Seconds();
        } catch (const std::exception& e) {
            std::snprintf(report.Error, sizeof report.Error, "%s", e.what());
        } catch (...) {
            std::snprintf(report.Error, sizeof report.Error, "unknown exception");
        }
        const ssize_t written = write(fds[1], &report, sizeof report);
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    TChildReport report;
    const ssize_t got = read(fds[0], &report, sizeof report);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TRun run;
    if (got != static_cast<ssize_t>(sizeof report)) {
        run.Error = "the run died (status " + std::to_string(status) + ")";
    } else {
        run.Error = report.Error;
    }
    run.Seconds = report.Seconds;
    run.Result = report.Result;
    run.PeakKiB = usage.ru_maxrss;
    return run;
}

TBenchRoot::~TBenchRoot() {
    if (!keep_ && !dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool TBenchRoot::Init(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s [benchmark flags] [directory to keep the tables in]\n", argv[0]);
        return false;
    }
    if (argc == 2) {
        dir_ = fs::absolute(argv[1]);
        keep_ = true;
        fs::create_directories(dir_);
        return true;
    }
    std::string pattern = (fs::temp_directory_path() / "pv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return false;
    }
    dir_ = pattern;
    return true;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void PrintLoadAverage(const std::string& loadBefore) {
    std::printf("Load average before / after: %s / %s on %ld processors\n", loadBefore.c_str(), LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
}

TCompareLine TRuns::Line(const std::string& tag, const std::string& title, const std::string& sync) const {
    const auto e = runs_.find({tag, TSide::Engine});
    const auto s = runs_.find({tag, TSide::Sqlite});
    return {tag.substr(0, tag.find('_')), title, sync, e == runs_.end() ? nullptr : &e->second,
            s == runs_.end() ? nullptr : &s->second};
}

int RunComparison(int argc, char** argv, const std::string& prefix, const std::vector<std::string>& tags,
                  const TRunWorkload& run, const TPrintSummary& summary) {
    benchmark::Initialize(&argc, argv);
    TBenchRoot root;
    if (!root.Init(argc, argv)) return 2;
    const std::string loadBefore = LoadAverage();
    TRuns runs;
    for (std::size_t workload = 0; workload < tags.size(); ++workload) {
        for (const TSide side : kSides) {
            auto body = [&, workload, side](benchmark::State& state) {
                for (auto _ : state) {
                    TRun result = run(workload, side, root);
                    runs.Set(tags[workload], side, result);
                    if (!result.Error.empty()) {
                        state.SkipWithError(result.Error.c_str());
                        break;
                    }
                    state.SetIterationTime(result.Seconds);
                    state.counters["peak_MiB"] = static_cast<double>(result.PeakKiB) / 1024.0;
                    state.counters["rows"] = static_cast<double>(result.Result.Rows);
                }
            };
            benchmark::RegisterBenchmark((prefix + "/" + tags[workload] + "/" + SideName(side)).c_str(), body)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary(runs, root, loadBefore);
    return 0;
}

double PrintCompareTable(const std::vector<TCompareLine>& lines, bool withSync, int titleWidth) {
    // The sync column, with its blank, or nothing.
    auto syncColumn = [withSync](const std::string& text) {
        char column[16] = "";
        if (withSync) std::snprintf(column, sizeof column, "%-6s ", text.c_str());
        return std::string(column);
    };
    std::printf("%-5s %-*s %s%11s %11s %7s %12s %12s %8s\n", "", titleWidth, "workload", syncColumn("sync").c_str(),
                "engine ms", "SQLite ms", "ratio", "engine MiB", "SQLite MiB", "rows");
    double worst = 0;
    for (const TCompareLine& line : lines) {
        const TRun* e = line.Engine;
        const TRun* s = line.Sqlite;
        if (!e && !s) continue;
        auto ms = [](const TRun* run) {
            char text[32] = "-";
            if (run && run->Error.empty()) std::snprintf(text, sizeof text, "%.1f", run->Seconds * 1000);
            return std::string(text);
        };
        auto mib = [](const TRun* run) {
            char text[32] = "-";
            if (run) std::snprintf(text, sizeof text, "%.1f", static_cast<double>(run->PeakKiB) / 1024.0);
            return std::string(text);
        };
        std::string ratio = "-";
        std::string note;
        const bool bothRan = e && s && e->Error.empty() && s->Error.empty();
        if (bothRan && s->Seconds > 0) {
            const double r = e->Seconds / s->Seconds;
            worst = std::max(worst, r);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", r);
            ratio = text;
        }
        if (bothRan && !(e->Result == s->Result)) {
            note = "  DIFFERENT RESULTS: engine " + std::to_string(e->Result.Rows) + "/" +
                   std::to_string(e->Result.Sum) + ", SQLite " + std::to_string(s->Result.Rows) + "/" +
                   std::to_string(s->Result.Sum);
        }
        for (const auto& [side, run] : {std::pair{TSide::Engine, e}, std::pair{TSide::Sqlite, s}}) {
            if (run && !run->Error.empty()) note += std::string("  ") + SideName(side) + " failed: " + run->Error;
        }
        std::printf("%-5s %-*s %s%11s %11s %7s %12s %12s %8lld%s\n", line.Number.c_str(), titleWidth,
                    line.Title.c_str(), syncColumn(line.Sync).c_str(), ms(e).c_str(), ms(s).c_str(), ratio.c_str(),
                    mib(e).c_str(), mib(s).c_str(),
                    static_cast<long long>(bothRan ? e->Result.Rows : 0), note.c_str());
    }
    return worst;
}

}  // namespace bench
