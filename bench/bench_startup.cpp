// The program's start on a collection of 2,000 titles and 50,000 issues:
// the structure check, the repair of both main tables (run at every start),
// opening them and reading the quick-pick lists. The first start also seeds
// the lists from the data; the goal is a later start under one second.
// Then the same start with 100,000 and 200,000 issues, notes (a memo) on
// about one issue in ten, their records once in key order and once in none
// (a collection kept for years), with the bytes one start reads and writes
// per file: the repair reads each record once, writes none of an intact
// collection, and builds each index writing each page about once. The goal:
// 100,000 issues started in at most half a second, in either order.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/options.h"
#include "app/quick_lists.h"
#include "app/startup/help_hook.h"
#include "app/startup/program_start.h"
#include "app/startup/startup_host.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/components/vantrel_session.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_system.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/prompts/scripted_prompts.h"

#include "collection/bench_program.h"
#include "collection/sample_collection.h"

namespace {

using namespace panelvault;
using dataset::MakeComponent;
using dataset::TComponentPtr;

class THost : public TStartupHost {
public:
    THost()
        : database_(MakeComponent<vantrel::TVantrelDatabase>()),
          books_(MakeComponent<vantrel::TVantrelTable>()),
          comics_(MakeComponent<vantrel::TVantrelTable>()),
          trades_(MakeComponent<vantrel::TVantrelTable>()),
          query_(MakeComponent<vantrel::TVantrelQuery>()) {
        database_->SetDatabaseName("ComicData");
        for (vantrel::TVantrelTable* table : {books_.get(), comics_.get(), trades_.get()})
            table->SetDatabaseName("ComicData");
        books_->SetTableName("books.dat");
        books_->SetIndexName("Stats");
        comics_->SetTableName("comic.dat");
        comics_->SetIndexName("BookIndex");
        trades_->SetTableName("trades.dat");
        query_->SetDatabaseName("ComicData");
    }
    ~THost() override {
        query_->Close();
        comics_->Close();
        books_->Close();
        database_->Close();
    }
    vantrel::TVantrelDatabase& ComicData() override { return *database_; }
    vantrel::TVantrelTable& TableBooks() override { return *books_; }
    vantrel::TVantrelTable& TableComics() override { return *comics_; }
    vantrel::TVantrelTable& TableTrades() override { return *trades_; }
    vantrel::TVantrelQuery& QueryLookup() override { return *query_; }
    void ApplyOptions() override {}
    void LockFields() override {}
    void QuickListRead(const TQuickList&, const QStringList&) override {}
    void ForgetQuickFillNames() override {}
    void SetHelpSystem(std::unique_ptr<THookHelpSystem> hook) override { help_ = std::move(hook); }
    void SetReportFolder(const QString&) override {}
    void ShowMainWindow() override {}

private:
    TComponentPtr<vantrel::TVantrelDatabase> database_;
    TComponentPtr<vantrel::TVantrelTable> books_, comics_, trades_;
    TComponentPtr<vantrel::TVantrelQuery> query_;
    std::unique_ptr<THookHelpSystem> help_;
};

bench_support::TSampleCollection* gCollection = nullptr;

void RunStart(bench_support::TSampleCollection& collection) {
    THost host;
    bench_support::TSilentSplash splash;
    const ui::AppPaths paths(collection.Home());
    TStartupContext context{host, paths, collection.Settings, splash};
    if (FormCreate(context) != TStartResult::Shown) throw std::runtime_error("the start did not finish");
}

void RunStart() { RunStart(*gCollection); }

void BM_FirstStartSeedingQuickLists(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        gCollection->Store.DeleteKey(kSettingsRoot);
        state.ResumeTiming();
        RunStart();
    }
}
BENCHMARK(BM_FirstStartSeedingQuickLists)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Start(benchmark::State& state) {
    RunStart();  // the lists exist from here on
    for (auto _ : state) RunStart();
}
BENCHMARK(BM_Start)->Unit(benchmark::kMillisecond)->Iterations(5);

// The bytes read and written per file, by file name in lower case, whatever
// directory the file is in; counted through the OS layer.
struct TFileIo {
    std::int64_t Read = 0;
    std::int64_t Written = 0;
};
std::map<std::string, TFileIo> gFileIo;

std::string FileKey(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}
void CountRead(const std::string& path, std::int64_t bytes) { gFileIo[FileKey(path)].Read += bytes; }
void CountWritten(const std::string& path, std::int64_t bytes) { gFileIo[FileKey(path)].Written += bytes; }

void KeepBest(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

// The large collections are made like a collection kept for years: notes on
// about one issue in ten, records once in key order and once in none.
constexpr int kMemoEvery = 10;
// The goal: this many issues started in at most this long on a quiet
// machine, in either order.
constexpr int kGoalIssues = 100000;
constexpr double kGoalSeconds = 0.5;

struct TLargeRun {
    double BestSeconds = 0;
    double BestCpuSeconds = 0;  // of the process: the machine's other load left out
    std::map<std::string, TFileIo> Io;           // of one start
    std::map<std::string, std::int64_t> Sizes;  // the data directory's files after it
};
std::map<std::pair<int, bench_support::TIssueOrder>, TLargeRun> gLarge;

const char* OrderName(bench_support::TIssueOrder order) {
    return order == bench_support::TIssueOrder::KeyOrder ? "key order" : "no key order";
}

// Each run makes its collection and starts it once (seeding the lists)
// outside the timing, then starts it once more with every read and write
// counted (a map look-up per read, kept out of the times), then times its
// starts. The collection is removed at the end: the largest takes over 1 GB.
void BM_StartLargeCollection(benchmark::State& state, bench_support::TIssueOrder order) {
    const int issues = static_cast<int>(state.range(0));
    TLargeRun& run = gLarge[{issues, order}];
    bench_support::TSampleCollection collection(
        bench_support::TSampleOptions{.Issues = issues, .Order = order, .MemoEvery = kMemoEvery});
    RunStart(collection);  // the lists exist from here on

    gFileIo.clear();
    os::SetReadCounter(&CountRead);
    os::SetWriteCounter(&CountWritten);
    RunStart(collection);
    os::SetReadCounter(nullptr);
    os::SetWriteCounter(nullptr);
    run.Io = gFileIo;
    run.Sizes.clear();
    for (const auto& entry : std::filesystem::directory_iterator(collection.DataDir())) {
        if (entry.is_regular_file()) run.Sizes[FileKey(entry.path().string())] = static_cast<std::int64_t>(entry.file_size());
    }

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        RunStart(collection);
        KeepBest(run.BestCpuSeconds, static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        KeepBest(run.BestSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const TFileIo data = run.Io["comic.dat"];
    const TFileIo index = run.Io["comic.idx"];
    state.counters["dat_read_MB"] = static_cast<double>(data.Read) / 1e6;
    state.counters["dat_written_MB"] = static_cast<double>(data.Written) / 1e6;
    state.counters["idx_written_per_size"] =
        static_cast<double>(index.Written) / static_cast<double>(std::max<std::int64_t>(run.Sizes["comic.idx"], 1));
}
BENCHMARK_CAPTURE(BM_StartLargeCollection, key_order, bench_support::TIssueOrder::KeyOrder)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_StartLargeCollection, no_key_order, bench_support::TIssueOrder::Shuffled)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

double MB(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

// Each large start's best time and the bytes one start read and wrote per
// file (and, beside them, how many times the file's size), then the goal.
void ReportLargeStarts() {
    for (auto& [key, run] : gLarge) {
        std::printf("start with %d issues, %s (notes on 1 in %d; best of the timed starts): %.2f s, CPU %.2f s\n",
                    key.first, OrderName(key.second), kMemoEvery, run.BestSeconds, run.BestCpuSeconds);
        std::printf("  %-14s %10s %12s %8s %12s %8s\n", "file", "size MB", "read MB", "x size", "written MB", "x size");
        for (const auto& [name, io] : run.Io) {
            const auto size = run.Sizes.find(name);
            const double bytes = size == run.Sizes.end() ? 0 : static_cast<double>(size->second);
            const auto times = [bytes](std::int64_t n) { return bytes > 0 ? static_cast<double>(n) / bytes : 0.0; };
            std::printf("  %-14s %10.2f %12.2f %8.2f %12.2f %8.2f\n", name.c_str(), bytes / 1e6, MB(io.Read),
                        times(io.Read), MB(io.Written), times(io.Written));
        }
    }
    const auto ordered = gLarge.find({kGoalIssues, bench_support::TIssueOrder::KeyOrder});
    const auto shuffled = gLarge.find({kGoalIssues, bench_support::TIssueOrder::Shuffled});
    if (ordered == gLarge.end() || shuffled == gLarge.end()) return;
    const TLargeRun& o = ordered->second;
    const TLargeRun& s = shuffled->second;
    double load[1] = {-1};
    getloadavg(load, 1);
    const bool met = std::max(o.BestSeconds, s.BestSeconds) <= kGoalSeconds;
    std::printf("goal: %d issues started in at most %.1f s on a quiet machine, in either order: key order %.2f s, "
                "no key order %.2f s (CPU %.2f s, %.2f s; no key order %.2fx key order, goal at most 1.5x) at load %.1f: %s\n",
                kGoalIssues, kGoalSeconds, o.BestSeconds, s.BestSeconds, o.BestCpuSeconds, s.BestCpuSeconds,
                s.BestSeconds / o.BestSeconds, load[0], met ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);

    {
        bench_support::TSampleCollection collection;
        gCollection = &collection;
        program.RunBenchmarks();
        gCollection = nullptr;
    }
    ReportLargeStarts();
    return 0;
}
