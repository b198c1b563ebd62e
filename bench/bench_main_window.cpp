// The main window on a collection of 2,000 titles and 50,000 issues, each
// issue with a cover picture (32 different JPEG files):
// - opening it: the window made, the program's start run on it (checks,
//   repairs, quick-pick lists, display settings) and its first paint; and
//   the window's own share of that, its tables opened without the start;
// - stepping through every issue as the navigator's Next does, title after
//   title, each step with what the window does on a scroll (status bar,
//   condition caption, cover picture, value chart, tree selection) and the
//   events that follow until it has painted. Reported per step, with the
//   slowest step.
// Offscreen Qt; the goals are a step of a few milliseconds and an opening
// under one second.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/main_form.h"
#include "app/startup/program_start.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/ui/app_paths.h"
#include "platform/ui/prompts/scripted_prompts.h"

#include "collection/bench_program.h"
#include "collection/sample_collection.h"

namespace {

using namespace panelvault;

bench_support::TSampleCollection* gCollection = nullptr;

std::unique_ptr<TMainForm> OpenMainWindow() {
    auto form = std::make_unique<TMainForm>(&gCollection->Settings);
    bench_support::TSilentSplash splash;
    const ui::AppPaths paths(gCollection->Home());
    TStartupContext context{*form, paths, gCollection->Settings, splash};
    if (FormCreate(context) != TStartResult::Shown) throw std::runtime_error("the start did not finish");
    QCoreApplication::processEvents();
    return form;
}

void BM_OpenMainWindow(benchmark::State& state) {
    OpenMainWindow();  // the first start seeds the quick-pick lists
    for (auto _ : state) {
        auto form = OpenMainWindow();
        state.PauseTiming();
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);

// The window's own share of the opening: made, its tables opened on the
// data as start-up leaves them, shown and painted; no checks or repairs.
void BM_OpenMainWindowWithoutStart(benchmark::State& state) {
    for (auto _ : state) {
        auto form = bench_support::OpenBenchMainWindow(*gCollection);
        state.PauseTiming();
        form.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMainWindowWithoutStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StepThroughIssues(benchmark::State& state) {
    auto form = OpenMainWindow();
    vantrel::TVantrelTable& titles = form->TableBooks();
    vantrel::TVantrelTable& issues = form->TableComics();
    titles.First();
    QCoreApplication::processEvents();
    double worst = 0;
    double titleSteps = 0;  // total time of the steps onto another title
    int titleChanges = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        issues.Next();
        const bool titleChange = issues.Eof();
        if (titleChange) titles.Next();  // on to the next title's first issue
        QCoreApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        worst = std::max(worst, ms);
        if (titleChange) {
            titleSteps += ms;
            ++titleChanges;
        }
    }
    if (!titles.Eof()) state.SkipWithError("the walk ended before the last title");
    state.counters["worst_ms"] = worst;
    state.counters["title_step_ms"] = titleChanges > 0 ? titleSteps / titleChanges : 0;
}
// One iteration a step; the walk covers every issue once.
BENCHMARK(BM_StepThroughIssues)->Unit(benchmark::kMillisecond)->Iterations(bench_support::kIssues);

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);
    {
        bench_support::TSampleCollection collection({.Covers = 32});
        gCollection = &collection;
        program.RunBenchmarks();
        gCollection = nullptr;
    }
    return 0;
}
