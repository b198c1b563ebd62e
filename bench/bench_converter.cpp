// Panelporter's conversion of an old collection of 25 issues per title and
// 500 trades, made by the converter tests' writer of old tables: the
// archive of the old files, the new tables built aside and filled, and the
// move into data/. The goal is under 5 seconds for 50,000 issues in title
// order. 100,000 issues are converted in title order and in none (the old
// issues shuffled): the second must not take much longer. The time of each
// step (from its status text to the next) is reported beside the whole,
// with the bytes written to comic.IDX against its size.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "converter/conversion.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "old_collection.h"
#include "platform/os/file_system.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Notes the time spent from one status text to the next.
class TTimedView : public panelvault::TConversionView {
public:
    void SetStatus(const std::string& text, bool) override {
        Lap();
        current_ = text;
    }
    void ShowGauge() override {}
    void SetGaugeMax(int) override {}
    void SetGauge(int) override {}
    // Ends the current step; the time until the next status belongs to none.
    void End() {
        Lap();
        current_.clear();
    }
    std::map<std::string, double> seconds;

private:
    void Lap() {
        const Clock::time_point now = Clock::now();
        if (!current_.empty()) seconds[current_] += std::chrono::duration<double>(now - since_).count();
        since_ = now;
    }
    std::string current_;
    Clock::time_point since_ = Clock::now();
};

// Bytes written to comic.IDX while counting.
std::int64_t indexBytesWritten = 0;

void CountIndexWrites(const std::string& path, std::int64_t bytes) {
    if (fs::path(path).filename() == "comic.IDX") indexBytesWritten += bytes;
}

void WriteCollection(const fs::path& dataDir, int issueCount, bool titleOrder) {
    std::vector<paradox_fixture::OldTitle> titles;
    std::vector<paradox_fixture::OldIssue> issues;
    std::vector<paradox_fixture::OldTrade> trades;
    for (int t = 0; t < issueCount / 25; ++t) {
        const std::string name = "Title " + std::to_string(t);
        titles.push_back({name, "Publisher " + std::to_string(t % 40), 1 + t % 3, t % 4 == 0 ? "notes" : ""});
        for (int i = 1; i <= 25; ++i)
            issues.push_back({name, static_cast<double>(i), i % 10 == 0 ? "Annual" : "Issue", "Story " + std::to_string(i),
                              i % 5 == 0 ? std::string(300, 's') : std::string()});
    }
    if (!titleOrder) std::shuffle(issues.begin(), issues.end(), std::mt19937(76));
    for (int i = 0; i < 500; ++i) trades.push_back({i + 1, "Trade " + std::to_string(i), "Publisher", 12.99});
    paradox_fixture::WriteOldCollection(dataDir.string(), issues, titles, trades);
}

void BM_ConvertOldCollection(benchmark::State& state) {
    TTimedView view;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path home = fs::temp_directory_path() / ("pvbench-convert-" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "data");
        WriteCollection(home / "data", static_cast<int>(state.range(0)), state.range(1) != 0);
        vantrel::InitializeSessionList();
        vantrel::DefaultSessionComponent()->SetPrivateDir(home.string() + "/");
        ui::TScriptedPrompts prompts;
        ui::TScopedPrompts scope(prompts);
        state.ResumeTiming();

        indexBytesWritten = 0;
        os::SetWriteCounter(&CountIndexWrites);
        panelvault::TConversion conversion(home, view);
        if (conversion.Upgrade() != panelvault::TConversionOutcome::Completed)
            state.SkipWithError("the conversion did not complete");
        view.End();

        state.PauseTiming();
        os::SetWriteCounter(nullptr);
        const auto indexSize = static_cast<double>(fs::file_size(home / "data" / "comic.IDX"));
        state.counters["comic.IDX MB"] = indexSize / 1e6;
        state.counters["comic.IDX written x"] = static_cast<double>(indexBytesWritten) / indexSize;
        vantrel::FinalizeSessionList();
        fs::remove_all(home);
        state.ResumeTiming();
    }
    for (const auto& [step, seconds] : view.seconds)
        state.counters[step] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
}
// Arguments: the issues, and 1 for title order, 0 for none.
BENCHMARK(BM_ConvertOldCollection)
    ->ArgNames({"issues", "titleOrder"})
    ->Args({50000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
