// The SQL engine against SQLite on the collection program's own statements:
// a collection of 2,000 titles and 100,000 issues with the program's table
// structure and indexes, the same rows from one seed on both sides, each
// workload run three times per side (--runs=N: N times, the sides taking
// turns) in a child process of its own, the results of both compared.
// SQLite gets a page cache and a mapping like the engine's memory; a line
// that changes the tables runs on a copy made and flushed to disk before
// its timing. Two lines also have floors, a plain program's replay of
// their file work in the same run: the quick-pick lists reading each
// statement's data file once, and INSERT ... SELECT writing its records
// in the chunks of its commits with the flushes of the changed files at
// every commit, or once at the end. Prints the benchmark lines, then one
// line per workload with both (median) times, engine/SQLite, the floor and
// engine/floor, and the peak memory of both sides, then the floors; a
// failed run or different results fail the program.
//
//   bench_sql_vs_sqlite [benchmark flags] [--runs=N] [DIR]
//
// With DIR, the databases of every run are kept there (DIR/engine/<run>,
// DIR/sqlite/<run>); otherwise they live in a temporary directory that is
// removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/collection_data.h"
#include "compare/file_floors.h"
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
    if (run.Error.empty()) SyncTree(dir);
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

// The floors' lines.
constexpr const char* kQuickPicksTag = "1_quick_picks";
constexpr const char* kInsertSelectTag = "8_insert_select";
// An entry of the copy's primary index: the id and the record's place.
constexpr std::int32_t kIndexEntryBytes = 8;

std::vector<TSide> FloorsOf(const std::string& tag) {
    if (tag == kQuickPicksTag) return {TSide::Floor};
    if (tag == kInsertSelectTag) return {TSide::Floor, TSide::SecondFloor};
    return {};
}

// The engine's data file of `table` in `dir` (file names keep their case).
fs::path DataFile(const fs::path& dir, const std::string& table) {
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (lower(entry.path().filename().string()) == lower(table) + ".dat") return entry.path();
    }
    throw std::runtime_error("no data file of table " + table + " in " + dir.string());
}

// A floor's run in a child process of its own, like the sides': the
// quick-pick lists' floor reads each statement's data file of the engine's
// filled database; INSERT ... SELECT's writes the copy's records in the
// engine's commit pattern into new files, flushed at each commit (Floor) or
// once at the end (SecondFloor). The result: statements or commits, and
// the bytes read or the records' bytes written.
TRun RunFloor(const std::string& tag, TSide side, const TBenchRoot& root) {
    const fs::path runDir = root.Dir() / SideName(side) / tag;
    fs::remove_all(runDir);
    fs::create_directories(runDir / "private");
    const fs::path base = BaseDir(root.Dir(), TSide::Engine);
    const std::string error = FilledBase(root.Dir(), TSide::Engine);
    TRun run;
    if (!error.empty()) {
        run = Failed("making the filled database: " + error);
    } else if (tag == kQuickPicksTag) {
        run = RunInChild([&](TRunClock& clock) {
            std::vector<std::string> files;
            for (const auto& [column, table] : kQuickPicks) files.push_back(DataFile(base, table).string());
            clock.Start();
            const std::int64_t bytes = ReadFilesWhole(files);
            clock.Stop();
            return TWorkResult{static_cast<std::int64_t>(files.size()), bytes};
        });
    } else {
        run = RunInChild([&](TRunClock& clock) {
            const TCommitShape shape = EngineCommitShape(base.string(), (runDir / "private").string(), "comic");
            const TCommitPattern pattern{kIssueCount, shape.RecordBytes, shape.RowsPerCommit, kIndexEntryBytes};
            const fs::path dir = runDir / "copy";
            fs::create_directories(dir);
            for (const char* name : {"copy.DAT", "copy.IDX"}) {
                const int fd = open((dir / name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                if (fd < 0) throw std::runtime_error("cannot create " + (dir / name).string());
                close(fd);
            }
            SyncTree(dir);
            clock.Start();
            const TWriteReplay replay = ReplayCommits((dir / "copy.DAT").string(), (dir / "copy.IDX").string(), pattern,
                                                      side == TSide::Floor);
            clock.Stop();
            return TWorkResult{replay.Commits, replay.RecordBytes};
        });
    }
    if (!root.Keep()) fs::remove_all(runDir);
    return run;
}

TRun RunWorkload(const TSqlWorkload& workload, TSide side, const TBenchRoot& root) {
    if (side == TSide::Floor || side == TSide::SecondFloor) return RunFloor(workload.Tag, side, root);
    const fs::path runDir = root.Dir() / SideName(side) / workload.Tag;
    fs::remove_all(runDir);
    fs::create_directories(runDir / "private");
    const std::string error = FilledBase(root.Dir(), side);
    fs::path dir = BaseDir(root.Dir(), side);
    if (error.empty() && workload.Changes) {
        dir = runDir / "data";
        CopySynced(BaseDir(root.Dir(), side), dir);
    }
    const TRun run = error.empty() ? RunSqlWork(side, dir, runDir / "private", workload)
                                   : Failed("making the filled database: " + error);
    if (!root.Keep()) fs::remove_all(runDir);
    return run;
}

// A floor's line below the table: what it replays, its median and spread,
// and engine/floor and engine/SQLite, with the goals where there are any.
void PrintFloor(const TRuns& runs, const std::string& tag, TSide floor, const std::string& what,
                const std::string& goal = {}) {
    const std::vector<TRun>* engine = runs.Of(tag, TSide::Engine);
    const std::vector<TRun>* floorRuns = runs.Of(tag, floor);
    const std::string goalText = goal.empty() ? std::string() : " (goal: " + goal + ")";
    std::printf("%-5s %s\n      floor ms %s, engine/floor %s, engine/SQLite %s%s\n", tag.substr(0, tag.find('_')).c_str(),
                what.c_str(), TimeText(floorRuns).c_str(),
                RatioText(MedianSeconds(engine), MedianSeconds(floorRuns)).c_str(),
                RatioText(MedianSeconds(engine), MedianSeconds(runs.Of(tag, TSide::Sqlite))).c_str(), goalText.c_str());
}

// What a floor's first finished run did, as its result says.
TWorkResult FloorResult(const TRuns& runs, const std::string& tag, TSide floor) {
    if (const std::vector<TRun>* all = runs.Of(tag, floor))
        for (const TRun& run : *all)
            if (run.Error.empty()) return run.Result;
    return {};
}

std::string Megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

void PrintFloors(const TRuns& runs) {
    std::printf("Floors: a plain program's replay of the line's file work in the same run, medians of its runs:\n");
    const TWorkResult reads = FloorResult(runs, kQuickPicksTag, TSide::Floor);
    if (reads.Rows > 0) {
        PrintFloor(runs, kQuickPicksTag, TSide::Floor,
                   "each statement's data file read whole once, 1 MiB sequential reads (" + Thousands(reads.Rows) +
                       " statements, " + Megabytes(reads.Sum) + ")",
                   "engine/floor at most 1.3, engine/SQLite at most 2.0");
    }
    const TWorkResult writes = FloorResult(runs, kInsertSelectTag, TSide::Floor);
    if (writes.Rows > 0) {
        const std::int64_t recordBytes = writes.Sum / kIssueCount;
        const std::string pattern = Thousands(kIssueCount) + " records of " + Thousands(recordBytes) + " bytes, " +
                                    Thousands(EngineRowsPerCommit(static_cast<std::int32_t>(recordBytes))) +
                                    " a commit (the default interval): " + Thousands(writes.Rows) +
                                    " commits, each one write of its records to the data file (" +
                                    Megabytes(writes.Sum) + " in all) and one of " + std::to_string(kIndexEntryBytes) +
                                    "-byte entries to the index file";
        PrintFloor(runs, kInsertSelectTag, TSide::Floor,
                   pattern + "; both files flushed at every commit (" + Thousands(2 * writes.Rows) + " fdatasync)",
                   "engine/floor at most 1.3");
        PrintFloor(runs, kInsertSelectTag, TSide::SecondFloor, "the same writes, both files flushed once at the end (2 fdatasync)");
    }
}

void PrintSummary(const TRuns& runs, const TBenchRoot& root, const std::string& loadBefore) {
    std::printf("\nSQL engine against SQLite: %d titles, %d issues, seed %llu, %d run(s) per side taking turns; "
                "databases in %s%s\n",
                kTitleCount, kIssueCount, static_cast<unsigned long long>(kSeed), RunsPerSide(), root.Dir().c_str(),
                root.Keep() ? " (kept)" : "");
    PrintLoadAverage(loadBefore);
    const auto engine = MakeEngineSql();
    const auto sqlite = MakeSqliteSql();
    std::printf("Durability: engine: %s; SQLite: %s\n", engine->Durability().c_str(), sqlite->Durability().c_str());
    std::printf("Memory: engine: %s; SQLite: %s\n", engine->Memory().c_str(), sqlite->Memory().c_str());
    std::printf("Lines 6 to 8 run on a copy of the filled database flushed to disk before the timing\n");
    std::vector<TCompareLine> lines;
    for (const TSqlWorkload& w : Workloads()) lines.push_back(runs.Line(w.Tag, w.Title));
    const double worst = PrintCompareTable(lines, false, 44, true);
    std::printf("Worst SQL ratio engine/SQLite: %.2f (goal: at most 1.0, never above 2.0)\n", worst);
    PrintFloors(runs);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> tags;
    for (const TSqlWorkload& w : Workloads()) tags.emplace_back(w.Tag);
    return RunComparison(
        argc, argv, "SqlVsSqlite", tags,
        [](std::size_t workload, TSide side, const TBenchRoot& root) { return RunWorkload(Workloads()[workload], side, root); },
        PrintSummary, 3, [](std::size_t workload) { return FloorsOf(Workloads()[workload].Tag); });
}
