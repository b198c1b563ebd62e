// The program's start on a collection of 2,000 titles and 50,000 issues:
// the structure check, the repair of both main tables (run at every start),
// opening them and reading the quick-pick lists. The first start also seeds
// the lists from the data; the goal is a later start under one second.
// Then the same start with 100,000 issues, their records once in key order
// and once in none (a collection kept for years), with the bytes the start
// writes to the issues' index file: the repair rebuilds that file, and
// should write each page of it about once in either order.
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
#include <string_view>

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

// Bytes written to the issues' index file, whatever directory it is in.
std::int64_t gIndexBytesWritten = 0;
void CountIndexWrites(const std::string& path, std::int64_t bytes) {
    constexpr std::string_view kName = "/comic.idx";
    if (path.size() < kName.size()) return;
    const std::string_view tail = std::string_view(path).substr(path.size() - kName.size());
    if (std::equal(tail.begin(), tail.end(), kName.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
        gIndexBytesWritten += bytes;
    }
}

void KeepBest(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

constexpr int kLargeIssues = 100000;
// The large collections, made at their first start and kept for the run;
// the best start of each, for the closing comparison.
struct TLargeRun {
    std::unique_ptr<bench_support::TSampleCollection> Collection;
    double BestSeconds = 0;
    double BestCpuSeconds = 0;  // of the process: the machine's other load left out
    double WrittenPerFile = 0;  // the most a start wrote to comic.IDX, over its size
};
std::map<bench_support::TIssueOrder, TLargeRun> gLarge;

void BM_StartLargeCollection(benchmark::State& state, bench_support::TIssueOrder order) {
    TLargeRun& run = gLarge[order];
    if (!run.Collection) {
        run.Collection = std::make_unique<bench_support::TSampleCollection>(
            bench_support::TSampleOptions{.Issues = kLargeIssues, .Order = order});
    }
    RunStart(*run.Collection);  // the lists exist from here on
    const std::string index = run.Collection->DataDir() + "/comic.IDX";
    std::int64_t written = 0;
    os::SetWriteCounter(&CountIndexWrites);
    for (auto _ : state) {
        gIndexBytesWritten = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        RunStart(*run.Collection);
        KeepBest(run.BestCpuSeconds, static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        KeepBest(run.BestSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        written = std::max(written, gIndexBytesWritten);
    }
    os::SetWriteCounter(nullptr);
    const auto size = static_cast<double>(std::filesystem::file_size(index));
    run.WrittenPerFile = static_cast<double>(written) / size;
    state.counters["idx_MB"] = size / 1e6;
    state.counters["idx_written_MB"] = static_cast<double>(written) / 1e6;
    state.counters["written_per_size"] = run.WrittenPerFile;
}
BENCHMARK_CAPTURE(BM_StartLargeCollection, key_order, bench_support::TIssueOrder::KeyOrder)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_StartLargeCollection, no_key_order, bench_support::TIssueOrder::Shuffled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The two large starts side by side, against their targets.
void ReportLargeStarts() {
    const auto ordered = gLarge.find(bench_support::TIssueOrder::KeyOrder);
    const auto shuffled = gLarge.find(bench_support::TIssueOrder::Shuffled);
    if (ordered == gLarge.end() || shuffled == gLarge.end()) return;
    const TLargeRun& s = shuffled->second;
    const TLargeRun& o = ordered->second;
    std::printf("start with %d issues (best of each): no key order %.2f s, key order %.2f s (%.2fx, target 1.5x; "
                "CPU %.2f s against %.2f s, %.2fx); comic.IDX written %.2fx its size in no key order, %.2fx in "
                "key order (target 2x)\n",
                kLargeIssues, s.BestSeconds, o.BestSeconds, s.BestSeconds / o.BestSeconds, s.BestCpuSeconds,
                o.BestCpuSeconds, s.BestCpuSeconds / o.BestCpuSeconds, s.WrittenPerFile, o.WrittenPerFile);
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
    gLarge.clear();
    return 0;
}
