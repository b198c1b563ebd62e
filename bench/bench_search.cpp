// On the SQL comparison's collection (2,000 titles, 100,000 issues, made by
// CreateDataTables; seven issues in ten have a cover file):
// - a search of four terms ("Ann" in writers AND "Kerr" in pencils OR
//   "Night" in story arcs AND "O'Neil" in inks, a few hundred rows) from
//   "&Submit" to the grid painted, through the search window; goal under
//   200 ms;
// - the missing-covers list from the window's opening to its grid
//   painted, the window closed again between runs; goal under 500 ms;
// and beside each the same statement run on the engine and on SQLite with
// every row read, for the ratio (the search's terms as literals there).
// Offscreen Qt.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/catalogue/missing_covers.h"
#include "app/form_missing_covers.h"
#include "app/form_search.h"
#include "app/options.h"
#include "compare/collection_data.h"
#include "compare/sql_side.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace {

using namespace panelvault;
namespace fs = std::filesystem;

fs::path gRoot;
fs::path EngineDir() { return gRoot / "engine"; }
fs::path SqliteDir() { return gRoot / "sqlite"; }

constexpr int kWriters = 2;
constexpr int kPencils = 3;
constexpr int kInks = 4;
constexpr int kArc = 5;

const TSearchCriteria& FourTerms() {
    static const TSearchCriteria criteria = [] {
        TSearchCriteria c;
        c.Rows = {TSearchRow{kWriters, "Ann"}, {kPencils, "Kerr"}, {kArc, "Night"}, {kInks, "O'Neil"}};
        c.Joins = {TSearchJoin::And, TSearchJoin::Or, TSearchJoin::And};
        return c;
    }();
    return criteria;
}

// The search's statement with its terms written as quoted literals, for the
// statement-level comparison.
std::string LiteralSearch() {
    TSearch search = BuildSearch(FourTerms());
    for (const auto& [marker, pattern] : search.Terms) {
        std::string quoted = "'";
        for (char c : pattern) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        quoted += "'";
        search.Sql.replace(search.Sql.find(":" + marker), marker.size() + 1, quoted);
    }
    return search.Sql;
}

// The program's database "ComicData" on the engine's collection, in a
// session list of its own, with the settings in memory; the titles and
// issues tables held open, as the main window holds them while the other
// windows run their statements.
struct TProgramSide {
    vantrel::TSessionListScope Sessions;
    dataset::TComponentPtr<vantrel::TVantrelDatabase> Database = [] {
        vantrel::DefaultSessionComponent()->SetPrivateDir((gRoot / "private").string());
        auto database = dataset::MakeComponent<vantrel::TVantrelDatabase>();
        database->SetDatabaseName("ComicData");
        database->SetDirectory(EngineDir().string() + "/");
        return database;
    }();
    settings::TSettingsStore Store;
    settings::TRegIniFile Settings{Store, kSettingsRoot};
    std::vector<dataset::TComponentPtr<vantrel::TVantrelTable>> Held = [] {
        std::vector<dataset::TComponentPtr<vantrel::TVantrelTable>> held;
        for (const char* name : {"books.dat", "comic.dat"}) {
            held.push_back(dataset::MakeComponent<vantrel::TVantrelTable>());
            held.back()->SetDatabaseName("ComicData");
            held.back()->SetTableName(name);
            held.back()->Open();
        }
        return held;
    }();
};

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void BM_SearchFourTermsSubmitToGrid(benchmark::State& state) {
    TProgramSide program;
    {
        TFormSearch& window = ShowFormSearch(TSearchHost{program.Settings, *program.Database});
        const TSearchCriteria& criteria = FourTerms();
        for (std::size_t row = 0; row < kSearchRows; ++row) {
            window.ComboCat[row]->setCurrentIndex(criteria.Rows[row].Category);
            window.EditSearch[row]->setText(QString::fromStdString(criteria.Rows[row].Term));
        }
        window.ComboOp[0]->setCurrentText("AND");
        window.ComboOp[1]->setCurrentText("OR");
        window.ComboOp[2]->setCurrentText("AND");
        QCoreApplication::processEvents();
        for (auto _ : state) {
            window.CmdSubmit->click();
            window.GridSearch->repaint();
            QCoreApplication::processEvents();
        }
        if (!window.QuerySearch().Active()) state.SkipWithError("the search did not run");
        state.counters["rows"] = static_cast<double>(window.QuerySearch().RecordCount());
        window.close();
        FlushDeletes();
    }
}
BENCHMARK(BM_SearchFourTermsSubmitToGrid)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MissingCoversOpenToGrid(benchmark::State& state) {
    TProgramSide program;
    double rows = 0;
    for (auto _ : state) {
        TFormMissingCovers& window = ShowFormMissingCovers(TMissingCoversHost{program.Settings, *program.Database});
        window.FormActivate();
        window.ExDBGrid1->repaint();
        QCoreApplication::processEvents();
        state.PauseTiming();
        rows = window.QueryCovers().Active() ? window.QueryCovers().RecordCount() : -1;
        window.close();
        FlushDeletes();
        state.ResumeTiming();
    }
    if (rows < 0) state.SkipWithError("the list did not open");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_MissingCoversOpenToGrid)->Unit(benchmark::kMillisecond)->Iterations(5);

// The statements alone, every row read: the engine, then SQLite.
void RunStatement(benchmark::State& state, bench::TSqlSide& side, const std::string& text) {
    bench::TWorkResult result;
    for (auto _ : state) result = side.Select(text, {});
    state.counters["rows"] = static_cast<double>(result.Rows);
}

const std::string kMissingCoversSqlite =
    "SELECT Books AS \"Title\", Type, IssueNoV AS \"No.\", IssueNo, CoverImage\nFROM Comic\n"
    "WHERE CoverImage IS NULL\nORDER BY Books, Type, IssueNo";

void BM_Statement(benchmark::State& state, bool engine, bool search) {
    std::unique_ptr<bench::TSqlSide> side = engine ? bench::MakeEngineSql() : bench::MakeSqliteSql();
    const fs::path dir = engine ? EngineDir() : SqliteDir();
    side->Open(dir.string(), (gRoot / "private").string());
    RunStatement(state, *side,
                 search ? LiteralSearch() : engine ? std::string(kMissingCoversSql) : kMissingCoversSqlite);
    side->Close();
}
BENCHMARK_CAPTURE(BM_Statement, SearchEngine, true, true)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Statement, SearchSqlite, false, true)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Statement, MissingCoversEngine, true, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Statement, MissingCoversSqlite, false, false)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::TScriptedPrompts prompts;
    ui::TScopedPrompts install(prompts);
    std::string root = (fs::temp_directory_path() / "pvsearch-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    gRoot = root;
    for (const fs::path& dir : {EngineDir(), SqliteDir(), gRoot / "private"}) fs::create_directories(dir);
    {
        const std::vector<bench::TTitleRow> titles = bench::MakeTitles();
        const std::vector<bench::TCollectionIssue> issues = bench::MakeIssues(titles);
        for (bool engine : {true, false}) {
            std::unique_ptr<bench::TSqlSide> side = engine ? bench::MakeEngineSql() : bench::MakeSqliteSql();
            side->Create((engine ? EngineDir() : SqliteDir()).string(), titles, issues);
            side->Close();
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(gRoot);
    return 0;
}
