// On the sample collection (2,000 titles, 50,000 issues): the want list of
// every title, as the want-list window makes it for "Global": the titles
// walked, the issues read in one statement and split per title, each
// title's gaps and lines made, and the report's rows sorted; goal under two
// seconds.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include "app/catalogue/want_list.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/ui/prompts/scripted_prompts.h"

#include "collection/sample_collection.h"

namespace {

using namespace panelvault;

constexpr const char* kDatabase = "BenchData";

void BM_GlobalWantListOf2000Titles(benchmark::State& state) {
    auto titles = dataset::MakeComponent<vantrel::TVantrelTable>();
    titles->SetDatabaseName(kDatabase);
    titles->SetTableName("books.dat");
    titles->SetIndexName("Stats");
    titles->Open();
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName(kDatabase);
    std::size_t lines = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::vector<TWantTitle> listed = ListedTitles(*titles);
        const std::map<std::string, TOwnedNumbers> owned = ReadAllOwnedNumbers(*query);
        std::vector<TWantEntry> entries;
        lines = 0;
        for (const TWantTitle& title : listed) {
            entries.push_back(MakeWantEntry(title, OwnedNumbersOf(owned, title.Books)));
            lines += WantMemoLines(entries.back(), TWantMode::Global).size();
        }
        rows = WantReportRows(entries).Values.size();
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["rows"] = static_cast<double>(rows);
    titles->Close();
}
BENCHMARK(BM_GlobalWantListOf2000Titles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::TScriptedPrompts prompts;
    ui::TScopedPrompts install(prompts);
    vantrel::TSessionListScope sessions;
    {
        bench_support::TSampleCollection collection;
        auto database = dataset::MakeComponent<vantrel::TVantrelDatabase>();
        database->SetDatabaseName(kDatabase);
        database->SetDirectory(collection.DataDir() + "/");
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        database.reset();
    }
    return 0;
}
