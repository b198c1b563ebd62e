// The table engine against SQLite on the same work: a table shaped like the
// collection's issues table, the same rows and requests from one seed, each
// workload timed once per engine in a child process of its own so that the
// peak memory of the run is that process's. Prints the benchmark lines and
// then one summary line per workload with both times and engine/SQLite.
//
//   bench_engine_vs_sqlite [benchmark flags] [DIR]
//
// With DIR, the tables of every run are kept there (DIR/engine/<run>,
// DIR/sqlite/<run>); otherwise they live in a temporary directory that is
// removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/bench_data.h"
#include "compare/engine_table.h"
#include "compare/sqlite_table.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

enum class TSide { Engine, Sqlite };
constexpr TSide kSides[] = {TSide::Engine, TSide::Sqlite};
const char* SideName(TSide side) { return side == TSide::Engine ? "engine" : "sqlite"; }
std::unique_ptr<TBenchTable> MakeTable(TSide side) {
    return side == TSide::Engine ? MakeEngineTable() : MakeSqliteTable();
}

// What a run starts from: an empty directory, or a copy of the filled table
// with or without the index on Value.
enum class TStart { Empty, Filled, FilledNoValueIndex };

struct TWorkload {
    const char* Tag;  // the run's directory and benchmark name
    const char* Title;
    TStart Start;
    bool Transactional;  // durability of writes: flushed at commit, or posts not flushed
    // Builds its inputs untimed, returns the timed work.
    std::function<std::function<TWorkResult(TBenchTable&)>()> Prepare;
};

const std::vector<TWorkload>& Workloads() {
    static const std::vector<TWorkload> workloads = {
        {"1_insert_txn", "insert 100,000 in one transaction", TStart::Empty, true,
         [] {
             auto rows = std::make_shared<std::vector<TIssueRow>>(MakeRows(kTableRows));
             return [rows](TBenchTable& t) { return t.Insert(*rows, true); };
         }},
        {"2_insert_posts", "insert 10,000, one post each", TStart::Empty, false,
         [] {
             auto rows = std::make_shared<std::vector<TIssueRow>>(MakeRows(kPostRows, kSeed + 1));
             return [rows](TBenchTable& t) { return t.Insert(*rows, false); };
         }},
        {"3_find_id", "100,000 random finds by primary key", TStart::Filled, true,
         [] {
             auto ids = std::make_shared<std::vector<std::int32_t>>(RandomIds(kFinds, kTableRows, kSeed + 2));
             return [ids](TBenchTable& t) { return t.FindByIds(*ids); };
         }},
        {"4_scan_title", "ordered scan along Title+IssueNo", TStart::Filled, true,
         [] { return [](TBenchTable& t) { return t.ScanByTitle(); }; }},
        {"5_ranges_value", "1,000 ranges of 1% along Value", TStart::Filled, true,
         [] {
             auto starts = std::make_shared<std::vector<double>>(RangeStarts(kRangeScans, kSeed + 3));
             return [starts](TBenchTable& t) { return t.RangeScans(*starts, kRangeWidth); };
         }},
        {"6a_filter_indexed", "Value < 5.0, index on Value", TStart::Filled, true,
         [] { return [](TBenchTable& t) { return t.FilteredScan(kFilterLimit); }; }},
        {"6b_filter_unindexed", "Value < 5.0, no index on Value", TStart::FilledNoValueIndex, true,
         [] { return [](TBenchTable& t) { return t.FilteredScan(kFilterLimit); }; }},
        {"7_modify", "modify 10% in one transaction", TStart::Filled, true,
         [] {
             auto ids = std::make_shared<std::vector<std::int32_t>>(DistinctIds(kTableRows / 10, kTableRows, kSeed + 4));
             auto values = std::make_shared<std::vector<double>>(NewValues(kTableRows / 10, kSeed + 5));
             return [ids, values](TBenchTable& t) { return t.Modify(*ids, *values); };
         }},
        {"8_delete", "delete 10% in one transaction", TStart::Filled, true,
         [] {
             auto ids = std::make_shared<std::vector<std::int32_t>>(DistinctIds(kTableRows / 10, kTableRows, kSeed + 6));
             return [ids](TBenchTable& t) { return t.Delete(*ids); };
         }},
    };
    return workloads;
}

// What a child reports back through its pipe.
struct TChildReport {
    double Seconds = 0;
    TWorkResult Result;
    char Error[400] = {};
};

struct TRun {
    std::string Error;
    double Seconds = 0;
    long PeakKiB = 0;
    TWorkResult Result;
};

TRun Failed(const std::string& error) {
    TRun run;
    run.Error = error;
    return run;
}

fs::path gRoot;
bool gKeep = false;
std::map<std::pair<std::string, TSide>, TRun> gRuns;

// Runs `work` on the table in `dir` in a child process; the time covers only
// the work, the peak memory the whole child.
TRun RunInChild(TSide side, const fs::path& dir, bool create, bool valueIndex,
                const std::function<std::function<TWorkResult(TBenchTable&)>()>& prepare) {
    int fds[2];
    if (pipe(fds) != 0) return Failed("pipe failed");
    std::cout.flush();
    const pid_t pid = fork();
    if (pid < 0) return Failed("fork failed");
    if (pid == 0) {
        close(fds[0]);
        TChildReport report;
        try {
            const auto work = prepare();
            auto table = MakeTable(side);
            table->Open(dir.string(), create, valueIndex);
            const auto t0 = std::chrono::steady_clock::now();
            report.Result = work(*table);
            const auto t1 = std::chrono::steady_clock::now();
            report.Seconds = std::chrono::duration<double>(t1 - t0).count();
            table->Close();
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

fs::path BaseDir(TSide side, TStart start) {
    return gRoot / SideName(side) / (start == TStart::Filled ? "base_filled" : "base_filled_no_value_index");
}

// The filled table a run starts from, made once per side and kind; the
// error of making it, empty when it was made.
std::string FilledBase(TSide side, TStart start) {
    const fs::path dir = BaseDir(side, start);
    static std::map<fs::path, std::string> made;
    if (const auto found = made.find(dir); found != made.end()) return found->second;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TRun run = RunInChild(side, dir, true, start == TStart::Filled, [] {
                                    auto rows = std::make_shared<std::vector<TIssueRow>>(MakeRows(kTableRows));
                                    return [rows](TBenchTable& t) { return t.Insert(*rows, true); };
                                });
    return made[dir] = run.Error;
}

void RunWorkload(benchmark::State& state, const TWorkload& workload, TSide side) {
    for (auto _ : state) {
        const fs::path dir = gRoot / SideName(side) / workload.Tag;
        fs::remove_all(dir);
        std::string error;
        if (workload.Start != TStart::Empty) {
            error = FilledBase(side, workload.Start);
            if (error.empty()) {
                fs::copy(BaseDir(side, workload.Start), dir, fs::copy_options::recursive);
            }
        } else {
            fs::create_directories(dir);
        }
        TRun run;
        if (error.empty()) {
            run = RunInChild(side, dir, workload.Start == TStart::Empty, workload.Start != TStart::FilledNoValueIndex,
                             workload.Prepare);
        } else {
            run = Failed("making the filled table: " + error);
        }
        gRuns[{workload.Tag, side}] = run;
        if (!run.Error.empty()) {
            state.SkipWithError(run.Error.c_str());
            break;
        }
        state.SetIterationTime(run.Seconds);
        state.counters["peak_MiB"] = static_cast<double>(run.PeakKiB) / 1024.0;
        state.counters["rows"] = static_cast<double>(run.Result.Rows);
        if (!gKeep) fs::remove_all(dir);
    }
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void PrintSummary(const std::string& loadBefore) {
    std::printf("\nEngine against SQLite: %d rows in the filled table, seed %llu; tables in %s%s\n", kTableRows,
                static_cast<unsigned long long>(kSeed), gRoot.c_str(), gKeep ? " (kept)" : "");
    std::printf("Load average before / after: %s / %s on %ld processors\n", loadBefore.c_str(),
                LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    const auto engine = MakeEngineTable();
    const auto sqlite = MakeSqliteTable();
    std::printf("Durability [FULL]: engine: %s; SQLite: %s\n", engine->Durability(true).c_str(),
                sqlite->Durability(true).c_str());
    std::printf("Durability [OFF]:  engine: %s; SQLite: %s\n", engine->Durability(false).c_str(),
                sqlite->Durability(false).c_str());
    std::printf("%-5s %-38s %-6s %11s %11s %7s %12s %12s %8s\n", "", "workload", "sync", "engine ms", "SQLite ms",
                "ratio", "engine MiB", "SQLite MiB", "rows");
    double worst = 0;
    for (const TWorkload& w : Workloads()) {
        const auto e = gRuns.find({w.Tag, TSide::Engine});
        const auto s = gRuns.find({w.Tag, TSide::Sqlite});
        if (e == gRuns.end() && s == gRuns.end()) continue;
        auto ms = [](const auto& it) {
            char text[32] = "-";
            if (it != gRuns.end() && it->second.Error.empty()) std::snprintf(text, sizeof text, "%.1f", it->second.Seconds * 1000);
            return std::string(text);
        };
        auto mib = [](const auto& it) {
            char text[32] = "-";
            if (it != gRuns.end()) std::snprintf(text, sizeof text, "%.1f", static_cast<double>(it->second.PeakKiB) / 1024.0);
            return std::string(text);
        };
        std::string ratio = "-";
        std::string note;
        const bool bothRan = e != gRuns.end() && s != gRuns.end() && e->second.Error.empty() && s->second.Error.empty();
        if (bothRan && s->second.Seconds > 0) {
            const double r = e->second.Seconds / s->second.Seconds;
            worst = std::max(worst, r);
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", r);
            ratio = text;
            if (!(e->second.Result == s->second.Result)) {
                note = "  DIFFERENT RESULTS: engine " + std::to_string(e->second.Result.Rows) + "/" +
                       std::to_string(e->second.Result.Sum) + ", SQLite " + std::to_string(s->second.Result.Rows) +
                       "/" + std::to_string(s->second.Result.Sum);
            }
        }
        for (const auto& it : {e, s}) {
            if (it != gRuns.end() && !it->second.Error.empty()) {
                note += std::string("  ") + SideName(it->first.second) + " failed: " + it->second.Error;
            }
        }
        const std::string tag(w.Tag);
        std::printf("%-5s %-38s %-6s %11s %11s %7s %12s %12s %8lld%s\n", tag.substr(0, tag.find('_')).c_str(),
                    w.Title, w.Transactional ? "FULL" : "OFF", ms(e).c_str(), ms(s).c_str(), ratio.c_str(),
                    mib(e).c_str(), mib(s).c_str(),
                    static_cast<long long>(bothRan ? e->second.Result.Rows : 0), note.c_str());
    }
    std::printf("Worst ratio engine/SQLite: %.2f (goal: at most 1.0, never above 2.0)\n", worst);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s [benchmark flags] [directory to keep the tables in]\n", argv[0]);
        return 2;
    }
    if (argc == 2) {
        gRoot = fs::absolute(argv[1]);
        gKeep = true;
        fs::create_directories(gRoot);
    } else {
        std::string pattern = (fs::temp_directory_path() / "pv-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        gRoot = pattern;
    }
    const std::string loadBefore = LoadAverage();
    for (const TWorkload& w : Workloads()) {
        for (const TSide side : kSides) {
            benchmark::RegisterBenchmark((std::string("EngineVsSqlite/") + w.Tag + "/" + SideName(side)).c_str(),
                                         [&w, side](benchmark::State& state) { RunWorkload(state, w, side); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary(loadBefore);
    if (!gKeep) fs::remove_all(gRoot);
    return 0;
}
