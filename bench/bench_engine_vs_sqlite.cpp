// The table engine against SQLite on the same work: a table shaped like the
// collection's issues table, the same rows and requests from one seed, each
// workload timed in a child process of its own so that the peak memory of
// the run is that process's, three times per engine by default, the engines
// taking turns. SQLite gets a page cache and a mapping like the engine's
// memory; a run on a copy of the filled table starts once the copy is on
// disk. The modifying workloads are followed by a check of the table on
// both sides (rows and their digest; on the engine side every index read
// whole by a new session and every record found through each). Prints the
// benchmark lines and then one summary line per workload with each
// engine's median time and spread and the ratio of the medians, and the
// peak memory of the insert transaction; a run that fails or a
// disagreement between the engines fails the program.
//
//   bench_engine_vs_sqlite [benchmark flags] [--runs=N] [--rows=N] [DIR]
//
// --rows=N (or PV_BENCH_ROWS=N) sets the rows of the filled table, 100,000
// by default.
//
// With DIR, the tables of every run are kept there (DIR/engine/<run>,
// DIR/sqlite/<run>); otherwise they live in a temporary directory that is
// removed at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/bench_data.h"
#include "compare/engine_table.h"
#include "compare/side_by_side.h"
#include "compare/sqlite_table.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// The peak memory the engine's insert transaction may reach at 100,000 rows.
constexpr int kInsertPeakGoalMiB = 73;

std::unique_ptr<TBenchTable> MakeTable(TSide side) {
    return side == TSide::Engine ? MakeEngineTable() : MakeSqliteTable();
}

// What a run starts from: an empty directory, or a copy of the filled table
// with or without the index on Value.
enum class TStart { Empty, Filled, FilledNoValueIndex };

struct TWorkload {
    const char* Tag;  // the run's directory and benchmark name
    std::string Title;
    TStart Start;
    bool Transactional;  // durability of writes: flushed at commit, or posts not flushed
    // Builds its inputs untimed, returns the timed work.
    std::function<std::function<TWorkResult(TBenchTable&)>()> Prepare;
    // Whether the table is checked after the work.
    bool CheckTable = false;
};

const std::vector<TWorkload>& Workloads() {
    static const std::vector<TWorkload> workloads = {
        {"1_insert_txn", "insert " + Thousands(TableRows()) + " in one transaction", TStart::Empty, true,
         [] {
             auto rows = std::make_shared<std::vector<TIssueRow>>(MakeRows(TableRows()));
             return [rows](TBenchTable& t) { return t.Insert(*rows, true); };
         }},
        {"2_insert_posts", "insert 10,000, one post each", TStart::Empty, false,
         [] {
             auto rows = std::make_shared<std::vector<TIssueRow>>(MakeRows(kPostRows, kSeed + 1));
             return [rows](TBenchTable& t) { return t.Insert(*rows, false); };
         }},
        {"3_find_id", "100,000 random finds by primary key", TStart::Filled, true,
         [] {
             auto ids = std::make_shared<std::vector<std::int32_t>>(RandomIds(kFinds, TableRows(), kSeed + 2));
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
         [] { return [](TBenchTable& t) { return t.FilteredScans({kFilterLimit}); }; }},
        {"6b_filter_unindexed", "20 filters Value < 5.0..9.75, no index", TStart::FilledNoValueIndex, true,
         [] {
             auto limits = std::make_shared<std::vector<double>>(FilterLimits(kFilterCount));
             return [limits](TBenchTable& t) { return t.FilteredScans(*limits); };
         }},
        {"7_modify", "modify 10% as edits, one transaction", TStart::Filled, true,
         [] {
             auto ids = std::make_shared<std::vector<std::int32_t>>(DistinctIds(TableRows() / 10, TableRows(), kSeed + 4));
             auto values = std::make_shared<std::vector<double>>(NewValues(TableRows() / 10, kSeed + 5));
             return [ids, values](TBenchTable& t) { return t.Modify(*ids, *values); };
         },
         true},
        {"8_delete", "delete 10% in one transaction", TStart::Filled, true,
         [] {
             auto ids = std::make_shared<std::vector<std::int32_t>>(DistinctIds(TableRows() / 10, TableRows(), kSeed + 6));
             return [ids](TBenchTable& t) { return t.Delete(*ids); };
         },
         true},
    };
    return workloads;
}

// Runs `work` on the table in `dir` in a child process; the time covers only
// the work, the peak memory the whole child.
TRun RunTableWork(TSide side, const fs::path& dir, bool create, bool valueIndex,
                  const std::function<std::function<TWorkResult(TBenchTable&)>()>& prepare) {
    return RunInChild([&](TRunClock& clock) {
        const auto work = prepare();
        auto table = MakeTable(side);
        table->Open(dir.string(), create, valueIndex);
        clock.Start();
        const TWorkResult result = work(*table);
        clock.Stop();
        table->Close();
        return result;
    });
}

fs::path BaseDir(const fs::path& root, TSide side, TStart start) {
    return root / SideName(side) / (start == TStart::Filled ? "base_filled" : "base_filled_no_value_index");
}

// The filled table a run starts from, made once per side and kind; the
// error of making it, empty when it was made.
std::string FilledBase(const fs::path& root, TSide side, TStart start) {
    const fs::path dir = BaseDir(root, side, start);
    static std::map<fs::path, std::string> made;
    if (const auto found = made.find(dir); found != made.end()) return found->second;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const TRun run = RunTableWork(side, dir, true, start == TStart::Filled, [] {
        auto rows = std::make_shared<std::vector<TIssueRow>>(MakeRows(TableRows()));
        return [rows](TBenchTable& t) { return t.Insert(*rows, true); };
    });
    if (run.Error.empty()) SyncTree(dir);
    return made[dir] = run.Error;
}

TRun RunWorkload(const TWorkload& workload, TSide side, const TBenchRoot& root) {
    const fs::path dir = root.Dir() / SideName(side) / workload.Tag;
    fs::remove_all(dir);
    std::string error;
    if (workload.Start != TStart::Empty) {
        error = FilledBase(root.Dir(), side, workload.Start);
        if (error.empty()) CopySynced(BaseDir(root.Dir(), side, workload.Start), dir);
    } else {
        fs::create_directories(dir);
        SyncTree(dir);
    }
    TRun run = error.empty() ? RunTableWork(side, dir, workload.Start == TStart::Empty,
                                            workload.Start != TStart::FilledNoValueIndex, workload.Prepare)
                             : Failed("making the filled table: " + error);
    if (run.Error.empty() && workload.CheckTable) {
        // In a child of its own, so that the check's memory and time stay
        // out of the run's.
        const TRun check = RunInChild([&](TRunClock&) {
            auto table = MakeTable(side);
            table->Open(dir.string(), false, workload.Start != TStart::FilledNoValueIndex);
            const TWorkResult digest = table->CheckTable();
            table->Close();
            return digest;
        });
        if (check.Error.empty()) {
            run.Checked = true;
            run.Table = check.Result;
        } else {
            run.Error = "table check after the work: " + check.Error;
        }
    }
    if (!root.Keep()) fs::remove_all(dir);
    return run;
}

void PrintSummary(const TRuns& runs, const TBenchRoot& root, const std::string& loadBefore) {
    std::printf("\nEngine against SQLite: %s rows in the filled table (size %s), seed %llu, %d run(s) per side "
                "taking turns; tables in %s%s\n",
                Thousands(TableRows()).c_str(), TableRows() == kDefaultTableRows ? "default" : "from --rows or PV_BENCH_ROWS",
                static_cast<unsigned long long>(kSeed), RunsPerSide(), root.Dir().c_str(),
                root.Keep() ? " (kept)" : "");
    PrintLoadAverage(loadBefore);
    const auto engine = MakeEngineTable();
    const auto sqlite = MakeSqliteTable();
    std::printf("Durability [FULL]: engine: %s; SQLite: %s\n", engine->Durability(true).c_str(),
                sqlite->Durability(true).c_str());
    std::printf("Durability [OFF]:  engine: %s; SQLite: %s\n", engine->Durability(false).c_str(),
                sqlite->Durability(false).c_str());
    std::printf("Memory: engine: %s; SQLite: %s\n", engine->Memory().c_str(), sqlite->Memory().c_str());
    std::printf("Runs on a copy of the filled table start once the copy is flushed to disk (outside the timing)\n");
    std::vector<TCompareLine> lines;
    for (const TWorkload& w : Workloads()) lines.push_back(runs.Line(w.Tag, w.Title, w.Transactional ? "FULL" : "OFF"));
    const double worst = PrintCompareTable(lines, true, 38);
    // Small tables leave the engine's fixed costs per run more weight.
    std::printf("Worst ratio engine/SQLite: %.2f (goal: at most %s)\n", worst,
                TableRows() < kDefaultTableRows ? "1.5 at this size" : "1.0, never above 2.0");
    const TWorkload& insert = Workloads().front();
    std::printf("Peak memory of workload 1 (%s): engine %.1f MiB, SQLite %.1f MiB (highest run; goal for the engine: "
                "at most %d MiB at 100,000 rows)\n",
                insert.Title.c_str(), PeakMiB(runs.Of(insert.Tag, TSide::Engine)),
                PeakMiB(runs.Of(insert.Tag, TSide::Sqlite)), kInsertPeakGoalMiB);
    std::printf("Tables checked after workloads 7 and 8: rows and digest on both sides; engine: every index read "
                "whole by a new session, every record found through each\n");
}

// Takes --rows=N out of the arguments, else reads PV_BENCH_ROWS, and sets
// the rows of the filled table; false when the count is not a number from
// 1,000 to kMaxTableRows.
bool TakeRows(int& argc, char** argv) {
    constexpr std::string_view kFlag = "--rows=";
    const char* text = std::getenv("PV_BENCH_ROWS");
    if (text && !*text) text = nullptr;  // set but empty: the default
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).substr(0, kFlag.size()) == kFlag) text = argv[i] + kFlag.size();
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (!text) return true;
    char* end = nullptr;
    const long long rows = std::strtoll(text, &end, 10);
    if (*end != '\0' || rows < 1000 || rows > kMaxTableRows) return false;
    TableRowsSetting() = static_cast<std::int32_t>(rows);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!TakeRows(argc, argv)) {
        std::fprintf(stderr, "%s: --rows and PV_BENCH_ROWS need a number from 1000 to %d\n", argv[0], kMaxTableRows);
        return 2;
    }
    std::vector<std::string> tags;
    for (const TWorkload& w : Workloads()) tags.emplace_back(w.Tag);
    return RunComparison(
        argc, argv, "EngineVsSqlite", tags,
        [](std::size_t workload, TSide side, const TBenchRoot& root) { return RunWorkload(Workloads()[workload], side, root); },
        PrintSummary, 3);
}
