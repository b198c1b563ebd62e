// On the sample collection (2,000 titles, 50,000 issues):
// - adding a range of 1,000 issues to a title, as the add-range window does
//   it: the issues table opened, the issues inserted with their valuation
//   and cover lookup, the table closed; goal under one second;
// - the trades report of 2,000 books: its statement run, the rows read and
//   laid out into pages; goal under one second;
// - the want list of every title, as the want-list window makes it for
//   "Global": the titles walked, the issues read in one statement and split
//   per title, each title's gaps and lines made and the report's rows
//   sorted; goal under two seconds.
// Offscreen Qt (the layout measures texts with Qt's fonts).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <stdlib.h>

#include <string>

#include "app/catalogue/issue_ranges.h"
#include "app/catalogue/trades.h"
#include "app/catalogue/want_list.h"
#include "engine/components/query/vantrel_query.h"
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
constexpr const char* kDatabase = "BenchData";
constexpr int kRangeIssues = 1000;
constexpr int kBooks = 2000;

dataset::TComponentPtr<vantrel::TVantrelTable> Table(const char* name, const char* index) {
    auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
    table->SetDatabaseName(kDatabase);
    table->SetTableName(name);
    table->SetIndexName(index);
    return table;
}

void BM_AddRangeOf1000Issues(benchmark::State& state) {
    TIssueRange range;
    range.Type = "Issue";
    range.Texts[0] = "A Writer";
    range.Worth = 10;
    range.Condition = "Very Fine (VF)";
    range.CoverDirectory = gCollection->Home();
    range.CoverMask = "cover";
    const TRangeTitle title{"Bench Range", "Bench Press", 1, std::nullopt};
    int next = 1;
    for (auto _ : state) {
        auto comics = Table("comic.dat", "BookIndex");
        range.Start = next;
        range.End = next + kRangeIssues - 1;
        next += kRangeIssues;
        comics->Open();
        const int added = AddIssueRange(*comics, title, range);
        comics->Close();
        if (added != kRangeIssues) state.SkipWithError("the range was not added whole");
    }
}
BENCHMARK(BM_AddRangeOf1000Issues)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LayOutTradesReportOf2000Books(benchmark::State& state) {
    {
        auto trades = Table("trades.dat", "main");
        trades->Open();
        for (int i = 0; i < kBooks; ++i) {
            trades->Append();
            trades->FieldByName("Title").SetAsString("Graphic Novel " + std::to_string((i * 7919) % kBooks));
            trades->FieldByName("Publisher").SetAsString("Publisher " + std::to_string(i % 40));
            trades->FieldByName("Writer").SetAsString("Writer " + std::to_string(i % 97));
            trades->FieldByName("Artist").SetAsString("Artist " + std::to_string(i % 89));
            trades->FieldByName("Inker").SetAsString("Inker " + std::to_string(i % 83));
            trades->Post();
        }
        trades->Close();
    }
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName(kDatabase);
    std::size_t pages = 0;
    for (auto _ : state) pages = MakeTradesReport(*query, {"15/12/2026", "12:00"}).Pages.size();
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_LayOutTradesReportOf2000Books)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    bench_support::TBenchProgram program(argc, argv);
    {
        bench_support::TSampleCollection collection;
        gCollection = &collection;
        auto database = bench_support::MakeBenchDatabase(kDatabase, collection.DataDir());
        program.RunBenchmarks();
        database.reset();
        gCollection = nullptr;
    }
    return 0;
}
