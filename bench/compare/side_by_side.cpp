/*
 * Runs each workload of a comparison once per side and run number as a Google Benchmark case, each
 * case forking a child so that its time, result digest and peak memory come from a fresh process.
 * RunComparison strips --runs, lets the benchmark library take its flags, sets up the TBenchRoot
 * directory and registers cases with the sides taking turns. After the cases run, it hands the
 * collected TRuns to the caller's summary and then checks them with Faults. The remaining
 * functions flush directory trees to disk and turn recorded runs into the medians, ratios and
 * table rows the summaries print.
 */
#include "side_by_side.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>

namespace bench {
namespace {

namespace fs = std::filesystem;

// What a child reports back through its pipe.
struct TChildReport {
    double Seconds = 0;
    TWorkResult Result;
    // snprintf cuts the message to 399 characters plus its terminator; an empty string means the
    // run finished.
    char Error[400] = {};
};

// A steady clock, so changes to the wall clock cannot alter a measured span.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const char* SideName(TSide side) {
    switch (side) {
        case TSide::Engine: return "engine";
        case TSide::Sqlite: return "sqlite";
        case TSide::Floor: return "floor";
        case TSide::SecondFloor: return "floor2";
    }
    // Reached only for a value outside the four named sides.
    return "?";
}

namespace {

// Files get fdatasync, directories fsync. The descriptor is closed before the result is checked,
// so a failed flush still closes it.
void SyncPath(const fs::path& path, bool directory) {
    const int fd = open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string() + " to flush it");
    const int done = directory ? fsync(fd) : fdatasync(fd);
    close(fd);
    if (done != 0) throw std::runtime_error("cannot flush " + path.string());
}

}  // namespace

// Flushes every regular file and directory below dir, then dir itself and its parent, so both the
// contents and the entries naming them, dir's own included, reach the disk. Other kinds, such as
// symlinks, are skipped.
void SyncTree(const fs::path& dir) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() || entry.is_directory()) SyncPath(entry.path(), entry.is_directory());
    }
    SyncPath(dir, true);
    if (dir.has_parent_path()) SyncPath(dir.parent_path(), true);
}

// fs::copy throws on failure; the finished copy is then flushed whole by SyncTree.
void CopySynced(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    SyncTree(to);
}

TRun Failed(const std::string& error) {
    TRun run;
    run.Error = error;
    return run;
}

// Only the span between Start and Stop counts, so the body chooses which part of its work is
// timed.
void TRunClock::Start() { started_ = Now(); }

void TRunClock::Stop() { seconds_ = Now() - started_; }

// The body runs in a forked child, so nothing it changes in memory reaches the parent. Only the
// fixed-size report through the pipe, the exit status and the waited child's rusage come back.
TRun RunInChild(const std::function<TWorkResult(TRunClock&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return Failed("pipe failed");
    // Pending stdio output is flushed first; otherwise the child's copy of the buffers could print
    // it a second time.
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
            // Any exception becomes the report's error text instead of escaping the child.
            std::snprintf(report.Error, sizeof report.Error, "%s", e.what());
        } catch (...) {
            std::snprintf(report.Error, sizeof report.Error, "unknown exception");
        }
        const ssize_t written = write(fds[1], &report, sizeof report);
        // _exit skips destructors and atexit handlers, so the child's copy of objects such as the
        // TBenchRoot never runs its cleanup, which would remove the shared directory. The child
        // also never reaches the parent's code below. Exit code 1 marks a report not fully
        // written.
        _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    TChildReport report;
    // One read of the whole struct. A shorter count, including 0 when the child died before
    // writing, is reported as the run dying, with the raw wait status.
    const ssize_t got = read(fds[0], &report, sizeof report);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and collects its resource usage; ru_maxrss, the child's peak resident
    // size in KiB, becomes PeakKiB.
    wait4(pid, &status, 0, &usage);
    TRun run;
    if (got != static_cast<ssize_t>(sizeof report)) {
        run.Error = "the run died (status " + std::to_string(status) + ")";
    } else {
        run.Error = report.Error;
    }
    // When the child died, these are the zero defaults of the unread report.
    run.Seconds = report.Seconds;
    run.Result = report.Result;
    run.PeakKiB = usage.ru_maxrss;
    return run;
}

// A directory named on the command line is kept; a temporary one is removed with all its tables,
// and errors are ignored.
TBenchRoot::~TBenchRoot() {
    if (!keep_ && !dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool TBenchRoot::Init(int argc, char** argv) {
    // Init runs after benchmark::Initialize has removed the flags it knows, so a leftover argument
    // starting with '-' is an unknown flag. At most one directory is accepted.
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
    // mkdtemp replaces the six X characters in place, so the string's own writable buffer is
    // passed in.
    std::string pattern = (fs::temp_directory_path() / "pv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return false;
    }
    dir_ = pattern;
    return true;
}

std::string LoadAverage() {
    // Reads the first three fields of /proc/loadavg; if the file cannot be read, the text is just
    // two spaces.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void PrintLoadAverage(const std::string& loadBefore) {
    std::printf("Load average before / after: %s / %s on %ld processors\n", loadBefore.c_str(), LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
}

// The line number is the tag up to its first underscore, so "q3_join" gives "q3", and a tag
// without one is used whole. Second floor runs are not part of the line.
TCompareLine TRuns::Line(const std::string& tag, const std::string& title, const std::string& sync) const {
    return {tag.substr(0, tag.find('_')), title, sync, Of(tag, TSide::Engine), Of(tag, TSide::Sqlite),
            Of(tag, TSide::Floor)};
}

// Null when no run was recorded for that tag and side, which the printers treat as a side that
// never ran.
const std::vector<TRun>* TRuns::Of(const std::string& tag, TSide side) const {
    const auto found = runs_.find({tag, side});
    return found == runs_.end() ? nullptr : &found->second;
}

// Every failed run is reported. Each finished run must match its side's first finished run in
// result and checked table, and the engine's first finished run must match SQLite's. Floors are
// compared only with themselves.
std::vector<std::string> TRuns::Faults() const {
    std::vector<std::string> faults;
    // The first finished run of each side of a workload, against which the
    // others are checked.
    std::map<std::string, std::map<TSide, const TRun*>> firsts;
    for (const auto& [key, runs] : runs_) {
        const auto& [tag, side] = key;
        const std::string where = tag + " " + SideName(side);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const TRun& run = runs[k];
            const std::string name = where + " run " + std::to_string(k + 1);
            if (!run.Error.empty()) {
                faults.push_back(name + " failed: " + run.Error);
                continue;
            }
            // A reference into the map, so assigning it records the first finished run; earlier
            // failed runs do not count.
            const TRun*& first = firsts[tag][side];
            if (!first) {
                first = &run;
                continue;
            }
            if (!(run.Result == first->Result)) faults.push_back(name + ": result differs from the side's first run");
            if (run.Checked != first->Checked || !(run.Table == first->Table))
                faults.push_back(name + ": table after the work differs from the side's first run");
        }
    }
    auto text = [](const TWorkResult& r) { return std::to_string(r.Rows) + " rows/" + std::to_string(r.Sum); };
    for (const auto& [tag, sides] : firsts) {
        const auto e = sides.find(TSide::Engine);
        const auto s = sides.find(TSide::Sqlite);
        // A workload where either side has no finished run is not compared across sides.
        if (e == sides.end() || s == sides.end()) continue;
        const TRun& engine = *e->second;
        const TRun& sqlite = *s->second;
        if (!(engine.Result == sqlite.Result))
            faults.push_back(tag + ": different results: engine " + text(engine.Result) + ", SQLite " +
                             text(sqlite.Result));
        if (engine.Checked && sqlite.Checked && !(engine.Table == sqlite.Table))
            faults.push_back(tag + ": different tables after the work: engine " + text(engine.Table) + ", SQLite " +
                             text(sqlite.Table));
    }
    return faults;
}

namespace {

// Set once by RunComparison before any case runs, and read through RunsPerSide.
int gRunsPerSide = 1;

// Takes --runs=N out of the arguments; false when N is not a positive number.
bool TakeRunsFlag(int& argc, char** argv, int& runs) {
    constexpr std::string_view kFlag = "--runs=";
    int kept = 1;
    bool good = true;
    // Compacts argv in place, keeping argv[0] and all other arguments in order: prog --runs=3 dir
    // leaves argc 2 with argv[1] dir. With several --runs flags the last value is kept, but any
    // bad one makes the result false.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kFlag.size()) == kFlag) {
            char* end = nullptr;
            const long n = std::strtol(argv[i] + kFlag.size(), &end, 10);
            // strtol must consume at least one digit and the whole rest of the argument, so
            // --runs=, --runs=5x and --runs=0 all fail.
            good = good && end != argv[i] + kFlag.size() && *end == '\0' && n > 0 && n <= 1000;
            runs = static_cast<int>(n);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return good;
}

}  // namespace

int RunsPerSide() { return gRunsPerSide; }

int RunComparison(int argc, char** argv, const std::string& prefix, const std::vector<std::string>& tags,
                  const TRunWorkload& run, const TPrintSummary& summary, int defaultRuns, const TFloorsOf& floors) {
    int runsPerSide = defaultRuns;
    // --runs is taken out before benchmark::Initialize, which leaves flags it does not know in
    // argv for Init to reject.
    if (!TakeRunsFlag(argc, argv, runsPerSide)) {
        std::fprintf(stderr, "%s: --runs needs a number from 1 to 1000\n", argv[0]);
        return 2;
    }
    gRunsPerSide = runsPerSide;
    benchmark::Initialize(&argc, argv);
    TBenchRoot root;
    if (!root.Init(argc, argv)) return 2;
    const std::string loadBefore = LoadAverage();
    TRuns runs;
    for (std::size_t workload = 0; workload < tags.size(); ++workload) {
        // The sides take turns, so that a change in the machine's load
        // falls on both.
        std::vector<TSide> sides(std::begin(kSides), std::end(kSides));
        // floors(workload) adds floor sides for this workload only; without the callback, just
        // kSides run.
        if (floors) {
            const std::vector<TSide> more = floors(workload);
            sides.insert(sides.end(), more.begin(), more.end());
        }
        // Cases are registered run by run, each run going over every side, so with two runs all
        // sides run once before any side runs again.
        for (int k = 1; k <= runsPerSide; ++k) {
            for (const TSide side : sides) {
                // runs, root and the callbacks are captured by reference and outlive every case,
                // since all cases run inside RunSpecifiedBenchmarks below. workload and side are
                // copied because the loop variables change.
                auto body = [&, workload, side](benchmark::State& state) {
                    for (auto _ : state) {
                        TRun result = run(workload, side, root);
                        // The error is copied before result is moved into runs.
                        const std::string error = result.Error;
                        if (error.empty()) {
                            // The iteration time is the child's clocked seconds, not the fork and
                            // wait around it. A failed run is still recorded so Faults and the
                            // table can count it, and then its case is marked skipped.
                            state.SetIterationTime(result.Seconds);
                            state.counters["peak_MiB"] = static_cast<double>(result.PeakKiB) / 1024.0;
                            state.counters["rows"] = static_cast<double>(result.Result.Rows);
                        }
                        runs.Add(tags[workload], side, std::move(result));
                        if (!error.empty()) {
                            state.SkipWithError(error.c_str());
                            break;
                        }
                    }
                };
                // One iteration per case: repeats come from the extra registrations, one per run
                // number, not from the library.
                benchmark::RegisterBenchmark(
                    (prefix + "/" + tags[workload] + "/" + SideName(side) + "/run:" + std::to_string(k)).c_str(), body)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The summary sees every run before faults are checked, so it prints even when the exit code
    // will be 1.
    summary(runs, root, loadBefore);
    const std::vector<std::string> faults = runs.Faults();
    if (faults.empty()) return 0;
    // stdout is flushed so that the summary appears before the fault list on stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "\nFAILED: %zu fault(s):\n", faults.size());
    for (const std::string& fault : faults) std::fprintf(stderr, "  %s\n", fault.c_str());
    return 1;
}

namespace {

// The runs of a side that finished.
std::vector<const TRun*> Finished(const std::vector<TRun>* runs) {
    std::vector<const TRun*> finished;
    if (runs)
        for (const TRun& run : *runs)
            if (run.Error.empty()) finished.push_back(&run);
    return finished;
}

// The middle of the sorted seconds, or the mean of the two middles for an even count: 0.010,
// 0.012, 0.020 give 0.012, and 0.010, 0.012, 0.014, 0.020 give 0.013. No runs give 0, which
// RatioText shows as -.
double Median(const std::vector<const TRun*>& runs) {
    std::vector<double> seconds;
    for (const TRun* run : runs) seconds.push_back(run->Seconds);
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
}

}  // namespace

double MedianSeconds(const std::vector<TRun>* runs) { return Median(Finished(runs)); }

// Milliseconds with one decimal. With several runs the median is followed by the range in whole
// milliseconds, so 0.0123, 0.0150 and 0.0131 s print as 13.1 (12-15).
std::string TimeText(const std::vector<TRun>* all) {
    const std::vector<const TRun*> runs = Finished(all);
    if (runs.empty()) return "-";
    const auto [low, high] = std::minmax_element(runs.begin(), runs.end(),
                                                 [](const TRun* a, const TRun* b) { return a->Seconds < b->Seconds; });
    char text[64];
    if (runs.size() == 1) {
        std::snprintf(text, sizeof text, "%.1f", runs[0]->Seconds * 1000);
    } else {
        std::snprintf(text, sizeof text, "%.1f (%.0f-%.0f)", Median(runs) * 1000, (*low)->Seconds * 1000,
                      (*high)->Seconds * 1000);
    }
    return text;
}

// Takes the highest peak over all recorded runs, failed ones included; 204800 KiB gives 200.0.
double PeakMiB(const std::vector<TRun>* runs) {
    long peak = 0;
    if (runs)
        for (const TRun& run : *runs) peak = std::max(peak, run.PeakKiB);
    return static_cast<double>(peak) / 1024.0;
}

std::string RatioText(double a, double b) {
    if (a <= 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

// Prints one row per line and returns the worst engine-to-SQLite median ratio among lines where
// both sides finished, or 0 if none did. The DIFFERENT notes and the rows column use each side's
// first finished run.
double PrintCompareTable(const std::vector<TCompareLine>& lines, bool withSync, int titleWidth, bool withFloor) {
    // The sync column, with its blank, or nothing.
    auto syncColumn = [withSync](const std::string& text) {
        char column[16] = "";
        if (withSync) std::snprintf(column, sizeof column, "%-6s ", text.c_str());
        return std::string(column);
    };
    // The floor's columns, with their blank, or nothing.
    auto floorColumns = [withFloor](const std::string& time, const std::string& ratio) {
        char columns[64] = "";
        if (withFloor) std::snprintf(columns, sizeof columns, " %22s %8s", time.c_str(), ratio.c_str());
        return std::string(columns);
    };
    auto peakText = [](const std::vector<TRun>* runs) {
        if (!runs || runs->empty()) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", PeakMiB(runs));
        return std::string(text);
    };
    std::printf("Times: median of the finished runs (min-max); ratio of the medians; peak memory: the highest run\n");
    std::printf("%-5s %-*s %s%22s %22s %7s%s %11s %11s %8s\n", "", titleWidth, "workload", syncColumn("sync").c_str(),
                "engine ms", "SQLite ms", "ratio", floorColumns("floor ms", "/floor").c_str(), "engine MiB",
                "SQLite MiB", "rows");
    double worst = 0;
    for (const TCompareLine& line : lines) {
        const std::vector<const TRun*> e = Finished(line.Engine);
        const std::vector<const TRun*> s = Finished(line.Sqlite);
        // A line is skipped only when neither engine nor SQLite recorded any run; floor runs alone
        // do not print it.
        if ((!line.Engine || line.Engine->empty()) && (!line.Sqlite || line.Sqlite->empty())) continue;
        std::string ratio = "-";
        std::string note;
        const bool bothRan = !e.empty() && !s.empty();
        // Requiring a positive SQLite median keeps the division defined.
        if (bothRan && Median(s) > 0) {
            worst = std::max(worst, Median(e) / Median(s));
            ratio = RatioText(Median(e), Median(s));
        }
        if (bothRan && !(e[0]->Result == s[0]->Result)) {
            note = "  DIFFERENT RESULTS: engine " + std::to_string(e[0]->Result.Rows) + "/" +
                   std::to_string(e[0]->Result.Sum) + ", SQLite " + std::to_string(s[0]->Result.Rows) + "/" +
                   std::to_string(s[0]->Result.Sum);
        }
        if (bothRan && e[0]->Checked && s[0]->Checked && !(e[0]->Table == s[0]->Table)) note += "  DIFFERENT TABLES";
        // Failures are counted per side, floor included, and appended to the note.
        for (const auto& [side, runs] : {std::pair{TSide::Engine, line.Engine}, std::pair{TSide::Sqlite, line.Sqlite},
                                         std::pair{TSide::Floor, line.Floor}}) {
            if (!runs) continue;
            std::size_t failed = 0;
            for (const TRun& run : *runs) failed += run.Error.empty() ? 0 : 1;
            if (failed > 0) note += std::string("  ") + SideName(side) + " failed " + std::to_string(failed) + "x";
        }
        // The floor ratio is engine median over floor median, shown as - when either side has no
        // finished run. The rows column is 0 unless both engine and SQLite finished.
        std::printf("%-5s %-*s %s%22s %22s %7s%s %11s %11s %8lld%s\n", line.Number.c_str(), titleWidth,
                    line.Title.c_str(), syncColumn(line.Sync).c_str(), TimeText(line.Engine).c_str(),
                    TimeText(line.Sqlite).c_str(), ratio.c_str(),
                    floorColumns(TimeText(line.Floor), RatioText(MedianSeconds(line.Engine), MedianSeconds(line.Floor)))
                        .c_str(),
                    peakText(line.Engine).c_str(), peakText(line.Sqlite).c_str(),
                    static_cast<long long>(bothRan ? e[0]->Result.Rows : 0), note.c_str());
    }
    return worst;
}

}  // namespace bench
