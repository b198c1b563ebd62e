// Panelporter's conversion of an old collection of 50,000 issues, 2,000
// titles and 500 trades, made by the converter tests' writer of old tables:
// the archive of the old files, the new tables built aside and filled, and
// the move into data/. The goal is under 5 seconds. The time of each step
// (from its status text to the next) is reported beside the whole.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "converter/conversion.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "old_collection.h"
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
    void Lap() {
        const Clock::time_point now = Clock::now();
        if (!current_.empty()) seconds[current_] += std::chrono::duration<double>(now - since_).count();
        since_ = now;
    }
    std::map<std::string, double> seconds;

private:
    std::string current_;
    Clock::time_point since_ = Clock::now();
};

void WriteCollection(const fs::path& dataDir) {
    std::vector<paradox_fixture::OldTitle> titles;
    std::vector<paradox_fixture::OldIssue> issues;
    std::vector<paradox_fixture::OldTrade> trades;
    for (int t = 0; t < 2000; ++t) {
        const std::string name = "Title " + std::to_string(t);
        titles.push_back({name, "Publisher " + std::to_string(t % 40), 1 + t % 3, t % 4 == 0 ? "notes" : ""});
        for (int i = 1; i <= 25; ++i)
            issues.push_back({name, static_cast<double>(i), i % 10 == 0 ? "Annual" : "Issue", "Story " + std::to_string(i),
                              i % 5 == 0 ? std::string(300, 's') : std::string()});
    }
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
        WriteCollection(home / "data");
        vantrel::InitializeSessionList();
        vantrel::DefaultSessionComponent()->SetPrivateDir(home.string() + "/");
        ui::TScriptedPrompts prompts;
        ui::TScopedPrompts scope(prompts);
        state.ResumeTiming();

        panelvault::TConversion conversion(home, view);
        if (conversion.Upgrade() != panelvault::TConversionOutcome::Completed)
            state.SkipWithError("the conversion did not complete");
        view.Lap();

        state.PauseTiming();
        vantrel::FinalizeSessionList();
        fs::remove_all(home);
        state.ResumeTiming();
    }
    for (const auto& [step, seconds] : view.seconds)
        state.counters[step] = benchmark::Counter(seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ConvertOldCollection)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
