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

// Besides the two engines, a workload may have floors: replays of its file
// work by a plain program (its reads or its writes and flushes), what no
// engine can go below on this disk. A second floor is another form of it.
enum class TSide { Engine, Sqlite, Floor, SecondFloor };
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

// Flushes every file and directory under `dir`, and `dir` itself, to disk:
// a run that changes a copy starts with nothing of the copying left to write.
void SyncTree(const std::filesystem::path& dir);
// Copies the directory tree and flushes the copy.
void CopySynced(const std::filesystem::path& from, const std::filesystem::path& to);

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
    // The runs of its floor, for tables with floor columns.
    const std::vector<TRun>* Floor = nullptr;
};

// The runs of one program by workload tag and side, in the order they ran.
class TRuns {
public:
    void Add(const std::string& tag, TSide side, TRun run) { runs_[{tag, side}].push_back(std::move(run)); }
    // The line of a workload; its number is the tag up to the first '_'.
    TCompareLine Line(const std::string& tag, const std::string& title, const std::string& sync = {}) const;
    // The runs of one side of a workload; null when none ran.
    const std::vector<TRun>* Of(const std::string& tag, TSide side) const;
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
// of the workload's tag. The sides of a workload are the two engines, and
// what `floors` adds after them. Returns main's exit code: 1, with the
// faults printed, when a run failed or the sides disagree (floors are
// checked only against their own runs).
using TRunWorkload = std::function<TRun(std::size_t workload, TSide side, const TBenchRoot& root)>;
using TPrintSummary = std::function<void(const TRuns& runs, const TBenchRoot& root, const std::string& loadBefore)>;
using TFloorsOf = std::function<std::vector<TSide>(std::size_t workload)>;
int RunComparison(int argc, char** argv, const std::string& prefix, const std::vector<std::string>& tags,
                  const TRunWorkload& run, const TPrintSummary& summary, int defaultRuns,
                  const TFloorsOf& floors = {});

// The number of runs per side the program was started with.
int RunsPerSide();

// "Load average before / after: ..." with the number of processors.
void PrintLoadAverage(const std::string& loadBefore);
std::string LoadAverage();

// Prints the column heads and one line per workload with each side's median
// time and its spread (min-max), the ratio of the medians engine/SQLite, the
// highest peak memory of each side's runs and the rows met, and a note where
// the results differ or a run failed; `withFloor`: also the floor's median
// and the ratio engine/floor, "-" where a line has none. Returns the worst
// ratio engine/SQLite.
double PrintCompareTable(const std::vector<TCompareLine>& lines, bool withSync, int titleWidth, bool withFloor = false);

// The median time of the finished runs in seconds, 0 without one.
double MedianSeconds(const std::vector<TRun>* runs);
// "median (min-max)" in milliseconds, "-" without a finished run.
std::string TimeText(const std::vector<TRun>* runs);
// The highest peak memory of the runs in MiB, failed ones included; 0 without a run.
double PeakMiB(const std::vector<TRun>* runs);
// a / b as "%.2f", "-" when either is 0.
std::string RatioText(double a, double b);

}  // namespace bench
