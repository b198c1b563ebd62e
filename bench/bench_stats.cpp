// On the sample collection grown to 100,000 issues (2,000 titles):
// - the statistics window opened: the sums, the panels and the first chart
//   (issues per title) until it has painted; goal under one second;
// - one "&Display" of the issues of one title by writer; goal under 300 ms
//   (the first after opening apart: it also clears the opening's pie).
// Offscreen Qt.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "app/form_stats.h"
#include "app/quick_lists.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/fields/field.h"
#include "platform/ui/prompts/scripted_prompts.h"

#include "collection/bench_program.h"
#include "collection/sample_collection.h"

namespace {

using namespace panelvault;

bench_support::TSampleCollection* gCollection = nullptr;
vantrel::TVantrelDatabase* gDatabase = nullptr;
std::string gTitle;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void Close() {
    if (TFormStats* window = FormStats()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_OpenStatisticsOn100000Issues(benchmark::State& state) {
    for (auto _ : state) {
        TFormStats& window = ShowFormStats(TStatsHost{gCollection->Settings, *gDatabase});
        window.repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (window.ChartRows().empty()) state.SkipWithError("no chart rows");
        Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStatisticsOn100000Issues)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DisplayOneTitleByWriter(benchmark::State& state) {
    TFormStats& window = ShowFormStats(TStatsHost{gCollection->Settings, *gDatabase});
    window.ComboData->setCurrentText("Series");
    window.ComboGroup->setCurrentText("Writer");
    window.ValCombo->setCurrentText(QString::fromStdString(gTitle));
    if (!window.CmdRun->isEnabled()) state.SkipWithError("\"&Display\" stays disabled");
    // The first display after opening also takes the opening's pie of
    // 2,000 slices off the chart: timed apart, as "first_cpu_ms".
    const double firstStart = ThreadCpuMs();
    window.CmdRun->click();
    window.repaint();
    QCoreApplication::processEvents();
    state.counters["first_cpu_ms"] = ThreadCpuMs() - firstStart;
    for (auto _ : state) {
        window.CmdRun->click();
        window.repaint();
        QCoreApplication::processEvents();
    }
    state.counters["groups"] = static_cast<double>(window.ChartRows().size());
    Close();
}
BENCHMARK(BM_DisplayOneTitleByWriter)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);
    {
        bench_support::TSampleCollection collection({0, 100000});
        gCollection = &collection;
        auto database = bench_support::MakeBenchDatabase("ComicData", collection.DataDir());
        gDatabase = database.get();
        {
            auto comics = dataset::MakeComponent<vantrel::TVantrelTable>();
            comics->SetDatabaseName("ComicData");
            comics->SetTableName("comic.dat");
            comics->Open();
            gTitle = comics->FieldByName("Books").AsString();
            comics->Close();
        }
        AddQuickListEntry(collection.Settings, "Series", QString::fromStdString(gTitle));
        program.RunBenchmarks();
        database.reset();
        gCollection = nullptr;
    }
    return 0;
}
