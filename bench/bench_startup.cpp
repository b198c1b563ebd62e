// The program's start on a collection of 2,000 titles and 50,000 issues:
// the structure check, the repair of both main tables (run at every start),
// opening them and reading the quick-pick lists. The first start also seeds
// the lists from the data; the goal is a later start under one second.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <memory>
#include <string>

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

void RunStart() {
    THost host;
    bench_support::TSilentSplash splash;
    const ui::AppPaths paths(gCollection->Home());
    TStartupContext context{host, paths, gCollection->Settings, splash};
    if (FormCreate(context) != TStartResult::Shown) throw std::runtime_error("the start did not finish");
}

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

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);

    {
        bench_support::TSampleCollection collection;
        gCollection = &collection;
        program.RunBenchmarks();
        gCollection = nullptr;
    }
    return 0;
}
