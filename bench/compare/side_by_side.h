#pragma once
// What the comparisons of the engine against SQLite share: the two sides,
// each run in a child process of its own (so that the peak memory of a run
// is that child's), repeated with the sides taking turns, the directory the
// runs keep their tables in, the benchmark lines and the closing table of
// median times, spreads, ratios and memory.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_data.h"

namespace bench {

enum class TSide { Engine, Sqlite };
inline constexpr TSide kSides[] = {TSide::Engine, TSide::Sqlite};
const char* SideName(TSide side);

struct TRun {
    std::string Error;  // empty when the run finished
    double Seconds = 0;
    long PeakKiB = 0;
    TWorkResult Result;
    // The digest of the table after the work, when the workload checks it.
    bool Checked = false;
    TWorkResult Table;
};

TRun Failed(const std::string& error);

// The time of a run: only what lies between Start and Stop counts, so that
// building inputs and opening or closing tables stay out of it.
class TRunClock {
public:
    void Start();
    void Stop();
    double Seconds() const { return seconds_; }

private:
    double started_ = 0;
    double seconds_ = 0;
};

// Runs `body` in a child process and waits for it; an exception of the body
// becomes the run's error, as does a child that dies.
TRun RunInChild(const std::function<TWorkResult(TRunClock&)>& body);

// Where the runs keep their tables: the directory named on the command line
// (kept), else a temporary one removed with this object.
class TBenchRoot {
public:
    TBenchRoot() = default;
    TBenchRoot(const TBenchRoot&) = delete;
    TBenchRoot& operator=(const TBenchRoot&) = delete;
    ~TBenchRoot();

    // Reads the arguments left after the benchmark flags; false (with the
    // usage printed) when they are wrong or no directory can be made.
    bool Init(int argc, char** argv);
    const std::filesystem::path& Dir() const { return dir_; }
    bool Keep() const { return keep_; }

private:
    std::filesystem::path dir_;
    bool keep_ = false;
};

// One line of the closing table: the runs of one workload on both sides
// (null or empty when it did not run). `Sync` is printed only by tables
// that have that column.
struct TCompareLine {
    std::string Number;
    std::string Title;
    std::string Sync;
    const std::vector<TRun>* Engine = nullptr;
    const std::vector<TRun>* Sqlite = nullptr;
};

// The runs of one program by workload tag and side, in the order they ran.
class TRuns {
public:
    void Add(const std::string& tag, TSide side, TRun run) { runs_[{tag, side}].push_back(std::move(run)); }
    // The line of a workload; its number is the tag up to the first '_'.
    TCompareLine Line(const std::string& tag, const std::string& title, const std::string& sync = {}) const;
    // Why the program fails: runs that failed, results or table checks that
    // differ between the sides or between runs of one side; empty when
    // every run finished and agrees.
    std::vector<std::string> Faults() const;

private:
    std::map<std::pair<std::string, TSide>, std::vector<TRun>> runs_;
};

// The frame of a comparison program: reads the benchmark flags, --runs=N
// (runs per side and workload, else `defaultRuns`) and the directory from
// the command line, registers one benchmark per workload tag, run and side
// (prefix/tag/side/run:k; the sides take turns) that records what `run`
// returns, runs them and hands the runs to `summary`. `run` gets the index
// of the workload's tag. Returns main's exit code: 1, with the faults
// printed, when a run failed or the sides disagree.
using TRunWorkload = std::function<TRun(std::size_t workload, TSide side, const TBenchRoot& root)>;
using TPrintSummary = std::function<void(const TRuns& runs, const TBenchRoot& root, const std::string& loadBefore)>;
int RunComparison(int argc, char** argv, const std::string& prefix, const std::vector<std::string>& tags,
                  const TRunWorkload& run, const TPrintSummary& summary, int defaultRuns);

// The number of runs per side the program was started with.
int RunsPerSide();

// "Load average before / after: ..." with the number of processors.
void PrintLoadAverage(const std::string& loadBefore);
std::string LoadAverage();

// Prints the column heads and one line per workload with each side's median
// time and its spread (min-max), the ratio of the medians engine/SQLite, the
// highest peak memory of each side's runs and the rows met, and a note where
// the results differ or a run failed. Returns the worst ratio.
double PrintCompareTable(const std::vector<TCompareLine>& lines, bool withSync, int titleWidth);

}  // namespace bench
