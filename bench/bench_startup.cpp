// The program's start on a collection of 2,000 titles and 50,000 issues:
// the structure check, the repair of both main tables (run at every start),
// opening them and reading the quick-pick lists. The first start also seeds
// the lists from the data; the goal is a later start under one second.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <filesystem>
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
#include "shared/schema/create_data_tables.h"

namespace {

using namespace panelvault;
using dataset::MakeComponent;
using dataset::TComponentPtr;

class TSilentSplash : public TStartupSplash {
public:
    void SetLabel(const QString&) override {}
    void SetGauge(int) override {}
};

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

void Fill(const std::string& data) {
    CreateDataTables(data);
    auto titles = MakeComponent<vantrel::TVantrelTable>();
    titles->SetDatabaseName(data);
    titles->SetTableName("books.dat");
    titles->Open();
    for (int t = 0; t < 2000; ++t) {
        titles->Append();
        titles->FieldByName("Books").SetAsString("Title " + std::to_string(t));
        titles->FieldByName("Publisher").SetAsString("Publisher " + std::to_string(t % 40));
        titles->Post();
    }
    titles->Close();
    auto issues = MakeComponent<vantrel::TVantrelTable>();
    issues->SetDatabaseName(data);
    issues->SetTableName("comic.dat");
    issues->Open();
    for (int i = 0; i < 50000; ++i) {
        issues->Append();
        issues->FieldByName("Books").SetAsString("Title " + std::to_string(i % 2000));
        issues->FieldByName("IssueNo").SetAsInteger(i / 2000 + 1);
        issues->FieldByName("IssueNoV").SetAsString(std::to_string(i / 2000 + 1));
        issues->FieldByName("TypeL").SetAsString("A");
        issues->FieldByName("WrittenBy").SetAsString("Writer " + std::to_string(i % 700));
        issues->FieldByName("PencilsBy").SetAsString("Penciller " + std::to_string(i % 500));
        issues->Post();
    }
    issues->Close();
}

struct TCollection {
    explicit TCollection(std::string directory) : home(std::move(directory)) {}
    std::string home;
    settings::TSettingsStore store;
    settings::TRegIniFile ini{store, kSettingsRoot};
};

TCollection* gCollection = nullptr;

void RunStart() {
    THost host;
    TSilentSplash splash;
    const ui::AppPaths paths(gCollection->home);
    TStartupContext context{host, paths, gCollection->ini, splash};
    if (FormCreate(context) != TStartResult::Shown) throw std::runtime_error("the start did not finish");
}

void BM_FirstStartSeedingQuickLists(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        gCollection->store.DeleteKey(kSettingsRoot);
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
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::TScriptedPrompts prompts;
    ui::TScopedPrompts install(prompts);
    vantrel::TSessionListScope sessions;

    std::string dir = (std::filesystem::temp_directory_path() / "pvbench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 1;
    std::filesystem::create_directories(dir + "/home/data");
    std::filesystem::create_directories(dir + "/private");
    vantrel::DefaultSessionComponent()->SetPrivateDir(dir + "/private");
    {
        TCollection collection(dir + "/home");
        gCollection = &collection;
        Fill(dir + "/home/data");
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        gCollection = nullptr;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
