// The SQL engine against SQLite on the collection program's own statements:
// a collection of 2,000 titles and 100,000 issues with the program's table
// structure and indexes, the same rows from one seed on both sides, each
// workload run once per side (--runs=N: N times, the sides taking turns) in
// a child process of its own, the results of both compared. Prints the
// benchmark lines, then one line per workload with both (median) times,
// engine/SQLite and the peak memory of both sides; a failed run or
// different results fail the program.
//
//   bench_sql_vs_sqlite [benchmark flags] [--runs=N] [DIR]
//
// With DIR, the databases of every run are kept there (DIR/engine/<run>,
// DIR/sqlite/<run>); otherwise they live in a temporary directory that is
// removed at the end.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/collection_data.h"
#include "compare/result_digest.h"
#include "compare/side_by_side.h"
#include "compare/sql_side.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

std::unique_ptr<TSqlSide> MakeSide(TSide side) { return side == TSide::Engine ? MakeEngineSql() : MakeSqliteSql(); }

// A title as a literal of the statement text, each single quote doubled, as
// the program pastes it.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

using TWork = std::function<TWorkResult(TSqlSide&, const std::vector<TTitleRow>&)>;

struct TSqlWorkload {
    const char* Tag;  // the run's directory and benchmark name
    const char* Title;
    // Changes the tables: runs on a copy of the filled database; the others
    // read the filled database itself.
    bool Changes;
    TWork Work;  // timed
    // Untimed, after the work: the digest of what the work changed.
    std::function<TWorkResult(TSqlSide&)> Check = {};
    // Untimed, before the work.
    std::function<void(TSqlSide&)> Setup = {};
};

// The quick-pick lists of the program's start-up, in its order.
constexpr const char* kQuickPicks[][2] = {
    {"Books", "Books"},      {"Publisher", "Books"},    {"WrittenBy", "Comic"},  {"PencilsBy", "Comic"},
    {"InksBy", "Comic"},     {"Crossover", "Comic"},    {"CoverArtists", "Comic"}, {"ColorsBy", "Comic"},
    {"LettersBy", "Comic"},  {"AsstEditor", "Comic"},   {"EditsBy", "Comic"},    {"Reviewer1", "Comic"},
    {"Reviewer2", "Comic"}};

// Conditions of the search window: two categories joined by AND.
constexpr const char* kSearches[][4] = {{"Books", "Mighty", "WrittenBy", "Ann"},
                                        {"Crossover", "War", "PencilsBy", "e"},
                                        {"CoverArtists", "O'Neil", "InksBy", "a"}};

// Columns (from 0) of Comic.* that the search orders by: Books, Type, IssueNo.
const std::vector<int> kSearchOrder = {2, 13, 4};

// Every issue's id and title: what a rename or delete leaves.
TWorkResult IssueDigest(TSqlSide& side) { return side.Select("SELECT ID, Books, IssueNo FROM Comic", {}); }

// Runs one change per visited title and counts the rows changed, each
// statement's count weighted by its position.
TWorkResult PerTitleChanges(TSqlSide& side, const std::vector<TTitleRow>& titles, std::int32_t offset,
                            const std::string& text, const std::function<std::vector<std::string>(const std::string&)>& params) {
    TWorkResult result;
    for (std::int32_t k = 0; k < kVisitedTitles; ++k) {
        const std::int64_t changed = side.Change(text, params(VisitedTitle(titles, offset, k)));
        result.Rows += changed;
        result.Sum += changed * (k + 1);
    }
    return result;
}

// One SELECT per visited title, its text made from the title.
TWorkResult PerTitleSelects(TSqlSide& side, const std::vector<TTitleRow>& titles, std::int32_t offset,
                            const std::function<std::string(const std::string&)>& text, const std::vector<int>& order) {
    TWorkResult result;
    for (std::int32_t k = 0; k < kVisitedTitles; ++k) AddResult(result, side.Select(text(VisitedTitle(titles, offset, k)), order));
    return result;
}

const std::vector<TSqlWorkload>& Workloads() {
    static const std::vector<TSqlWorkload> workloads = {
        {"1_quick_picks", "start-up quick-pick lists (13 DISTINCT)", false,
         [](TSqlSide& side, const std::vector<TTitleRow>&) {
             TWorkResult result;
             for (const auto& [column, table] : kQuickPicks)
                 AddResult(result, side.Select(std::string("select distinct ") + column + "\nfrom " + table, {}));
             return result;
         }},
        {"2_search", "search, 2 LIKE terms with AND (3 searches)", false,
         [](TSqlSide& side, const std::vector<TTitleRow>&) {
             TWorkResult result;
             for (const auto& [first, term1, second, term2] : kSearches) {
                 const std::string text = std::string("SELECT Comic.*, Books.DefaultThumb\nFROM Comic\n") +
                                          "INNER JOIN Books ON Comic.Books = Books.Books\n" +
                                          "WHERE (Comic." + first + " LIKE " + Quoted(std::string("%") + term1 + "%") +
                                          ") AND (Comic." + second + " LIKE " + Quoted(std::string("%") + term2 + "%") +
                                          ")\nORDER BY Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC";
                 AddResult(result, side.Select(text, kSearchOrder));
             }
             return result;
         }},
        {"3_want_list", "want list, issues of one title (200 titles)", false,
         [](TSqlSide& side, const std::vector<TTitleRow>& titles) {
             return PerTitleSelects(side, titles, 4, [](const std::string& title) {
                 return "SELECT Comic.Books, Comic.Type, Comic.IssueNo\nFROM Comic\nWHERE Comic.Books = " +
                        Quoted(title) + " AND Comic.Type = 'Issue'\nORDER BY Comic.Type DESC, Comic.IssueNo ASC";
             }, {1, 2});
         }},
        {"4_statistics", "statistics: 3 grouped charts and the sums", false,
         [](TSqlSide& side, const std::vector<TTitleRow>&) {
             TWorkResult result;
             for (const char* select :
                  {"select Books as Labels, Count(Books) as ResVal", "select Books as Labels, sum(Worth) as ResVal",
                   "select Books as Labels, avg(Worth / CoverPrice * 100) as ResVal",
                   "select Publisher as Labels, Count(Publisher) as ResVal"}) {
                 AddResult(result, side.Select(std::string(select) + "\nfrom Comic\ngroup by Labels\norder by ResVal DESC", {1}));
             }
             AddResult(result, side.Select("select sum(CoverPrice), sum(Worth), max(CoverPrice), max(Worth), "
                                           "avg(CoverPrice), avg(Worth), avg(Worth / CoverPrice)\nfrom Comic",
                                           {}));
             return result;
         }},
        {"5_gallery", "gallery of one title (200 titles)", false,
         [](TSqlSide& side, const std::vector<TTitleRow>& titles) {
             return PerTitleSelects(side, titles, 9, [](const std::string& title) {
                 return "select Books, Volume, IssueNoV, IssueNo, Title, Type, CoverImage from Comic\nwhere Books=" +
                        Quoted(title) + "\norder by Type DESC, IssueNo ASC";
             }, {5, 3});
         }},
        {"6_rename", "title rename carried into its issues (200)", true,
         [](TSqlSide& side, const std::vector<TTitleRow>& titles) {
             return PerTitleChanges(side, titles, 4, "UPDATE Comic SET Books = ? WHERE Books = ?",
                                    [](const std::string& title) { return std::vector<std::string>{title + " II", title}; });
         },
         IssueDigest},
        {"7_delete", "title delete with its issues (200)", true,
         [](TSqlSide& side, const std::vector<TTitleRow>& titles) {
             return PerTitleChanges(side, titles, 9, "DELETE FROM Comic WHERE Books = ?",
                                    [](const std::string& title) { return std::vector<std::string>{title}; });
         },
         IssueDigest},
        {"8_insert_select", "INSERT INTO copy SELECT * FROM Comic", true,
         [](TSqlSide& side, const std::vector<TTitleRow>&) {
             const std::int64_t inserted = side.Change("INSERT INTO copy SELECT * FROM Comic", {});
             return TWorkResult{inserted, inserted};
         },
         [](TSqlSide& side) { return side.Select("SELECT ID, Books, IssueNo, Worth, WrittenBy, InksBy FROM copy", {}); },
         [](TSqlSide& side) { side.CreateIssuesCopy("copy"); }},
    };
    return workloads;
}

fs::path BaseDir(const fs::path& root, TSide side) { return root / SideName(side) / "base"; }

// The filled database the runs start from, made once per side; the error
// of making it, empty when it was made.
std::string FilledBase(const fs::path& root, TSide side) {
    static std::map<TSide, std::string> made;
    if (const auto found = made.find(side); found != made.end()) return found->second;
    const fs::path dir = BaseDir(root, side);
    fs::remove_all(dir);
    fs::create_directories(dir / "private");
    const TRun run = RunInChild([&](TRunClock&) {
        const std::vector<TTitleRow> titles = MakeTitles();
        MakeSide(side)->Create(dir.string(), titles, MakeIssues(titles));
        return TWorkResult{};
    });
    return made[side] = run.Error;
}

// Opens the database in `dir` in a child process; the time covers only the
// work, not its setup or check.
TRun RunSqlWork(TSide side, const fs::path& dir, const fs::path& privateDir, const TSqlWorkload& workload) {
    return RunInChild([&](TRunClock& clock) {
        const std::vector<TTitleRow> titles = MakeTitles();
        auto database = MakeSide(side);
        database->Open(dir.string(), privateDir.string());
        if (workload.Setup) workload.Setup(*database);
        clock.Start();
        TWorkResult result = workload.Work(*database, titles);
        clock.Stop();
        if (workload.Check) {
            // The digest of the changed tables joins the work's; the rows
            // printed stay those the work changed.
            TWorkResult checked = result;
            AddResult(checked, workload.Check(*database));
            result.Sum = checked.Sum;
        }
        database->Close();
        return result;
    });
}

TRun RunWorkload(const TSqlWorkload& workload, TSide side, const TBenchRoot& root) {
    const fs::path runDir = root.Dir() / SideName(side) / workload.Tag;
    fs::remove_all(runDir);
    fs::create_directories(runDir / "private");
    const std::string error = FilledBase(root.Dir(), side);
    fs::path dir = BaseDir(root.Dir(), side);
    if (error.empty() && workload.Changes) {
        dir = runDir / "data";
        fs::copy(BaseDir(root.Dir(), side), dir, fs::copy_options::recursive);
    }
    const TRun run = error.empty() ? RunSqlWork(side, dir, runDir / "private", workload)
                                   : Failed("making the filled database: " + error);
    if (!root.Keep()) fs::remove_all(runDir);
    return run;
}

void PrintSummary(const TRuns& runs, const TBenchRoot& root, const std::string& loadBefore) {
    std::printf("\nSQL engine against SQLite: %d titles, %d issues, seed %llu; databases in %s%s\n", kTitleCount,
                kIssueCount, static_cast<unsigned long long>(kSeed), root.Dir().c_str(), root.Keep() ? " (kept)" : "");
    PrintLoadAverage(loadBefore);
    std::printf("Durability: engine: %s; SQLite: %s\n", MakeEngineSql()->Durability().c_str(),
                MakeSqliteSql()->Durability().c_str());
    std::vector<TCompareLine> lines;
    for (const TSqlWorkload& w : Workloads()) lines.push_back(runs.Line(w.Tag, w.Title));
    const double worst = PrintCompareTable(lines, false, 44);
    std::printf("Worst SQL ratio engine/SQLite: %.2f (goal: at most 1.0, never above 2.0)\n", worst);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> tags;
    for (const TSqlWorkload& w : Workloads()) tags.emplace_back(w.Tag);
    return RunComparison(
        argc, argv, "SqlVsSqlite", tags,
        [](std::size_t workload, TSide side, const TBenchRoot& root) { return RunWorkload(Workloads()[workload], side, root); },
        PrintSummary, 1);
}
