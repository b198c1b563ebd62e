// Concurrent edits of one record: several processes each add 1 to the
// same counter many times (read the record, add 1, post; a post refused
// because the record changed since the read, or locked by another, is
// tried again from the read). Every increment must arrive: the counter at
// the end is processes x increments. Printed: increments a second, the
// retries, the slowest acknowledgement and the load average, beside
// SQLite doing the same (BEGIN IMMEDIATE, read, update, COMMIT, retried
// while busy) on the same disk.
//
//   bench_concurrent_edits [--processes N] [--increments N] [--rows N] [--filter TEXT] [--engine-only] [DIR]
//
// --rows fills the table with more records (the counter is the first);
// --filter gives the table component a filter that must keep the counter.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_session.h"
#include "engine/storage/cursor/data_cursor.h"
#include "engine/storage/index/index_descriptor.h"
#include "engine/storage/session/data_directory.h"
#include "engine/storage/session/data_session.h"
#include "engine/storage/table/field_descriptor.h"
#include "engine/storage/table/field_rules.h"
#include "engine/support/core/engine_error.h"
#include "engine/support/core/engine_library.h"
#include "engine/support/text/field_types.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one process reports through its pipe.
struct TWorkerFigures {
    // Written to the pipe as raw bytes by a forked child and read back the same way by the parent,
    // so the struct must stay trivially copyable. Retries counts refused attempts and
    // SlowestMicros is the longest single increment.
    std::int64_t Retries = 0;
    std::int64_t SlowestMicros = 0;
    std::int32_t Failed = 0;  // 1 when the worker gave up with an error
};

// Seconds and the summed figures come from RunWorkers; Final is left at zero there and is filled
// in by the caller after reading the table.
struct TRunFigures {
    double Seconds = 0;
    std::int64_t Retries = 0;
    std::int64_t SlowestMicros = 0;
    std::int64_t Final = 0;
    bool Failed = false;
};

// Forks `processes` workers that start together and waits for them all.
TRunFigures RunWorkers(int processes, const std::function<TWorkerFigures()>& work) {
    // The start pipe holds every child at its read until the parent writes one byte for each; the
    // results pipe carries one TWorkerFigures from each child.
    int start[2];
    int results[2];
    // Exit code 2 marks a failure in the parent's own setup.
    if (pipe(start) != 0 || pipe(results) != 0) std::exit(2);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            // The child closes its copy of the write end so that, if the parent dies before
            // signalling, its read sees end of file (exit 3) instead of blocking forever.
            close(start[1]);
            char go = 0;
            if (read(start[0], &go, 1) != 1) _exit(3);
            const TWorkerFigures figures = work();
            // The report is 24 bytes, under PIPE_BUF, so POSIX makes each write atomic and reports
            // from different children never interleave.
            if (write(results[1], &figures, sizeof figures) != sizeof figures) _exit(4);
            // _exit skips the stdio flush, so the header line still buffered from the parent is
            // not printed again by each child.
            _exit(0);
        }
        children.push_back(child);
    }
    // Closing the parent's write end of results lets a read return 0 once every child has exited,
    // so a child that died without reporting cannot hang the loop.
    close(start[0]);
    close(results[1]);
    // The clock starts before the go bytes, so Seconds includes each worker's engine start and
    // table open as well as its increments.
    const Clock::time_point begin = Clock::now();
    const std::string go(static_cast<std::size_t>(processes), 'g');
    if (write(start[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) std::exit(2);
    TRunFigures run;
    for (int p = 0; p < processes; ++p) {
        TWorkerFigures figures;
        // A short or empty read means a child died without reporting; the run is marked failed and
        // the loop carries on.
        if (read(results[0], &figures, sizeof figures) != sizeof figures) {
            run.Failed = true;
            continue;
        }
        run.Retries += figures.Retries;
        run.SlowestMicros = std::max(run.SlowestMicros, figures.SlowestMicros);
        run.Failed = run.Failed || figures.Failed != 0;
    }
    run.Seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // The timing ends at the last report; reaping the children afterwards is not counted.
    for (const pid_t child : children) waitpid(child, nullptr, 0);
    close(start[1]);
    close(results[0]);
    return run;
}

// ---------------------------------------------------------------- the engine

// A post refused because the record changed since it was read, or because
// another process holds its lock past the session's lock retries.
bool Retried(vantrel::TEngineErrorCode code) {
    // Only these four codes are retried; any other engine error makes the worker fail.
    return code == vantrel::err::RecordChanged || code == vantrel::err::RecordInUse ||
           code == vantrel::err::TableLocked || code == vantrel::err::LockFailure;
}

// Field number of Count in the table CreateEngineTable builds, used by both the creator and the
// workers.
constexpr std::uint16_t kCountField = 2;

// Starts from a zeroed descriptor, so Size and every other field stay zero unless the caller sets
// them, as the Title field does with 60.
vantrel::TFieldDescriptor Field(std::uint16_t number, const char* name, std::uint8_t type, std::uint16_t subType = 0) {
    vantrel::TFieldDescriptor d{};
    d.FieldNumber = number;
    d.Name.Set(name);
    d.FieldType = type;
    d.SubType = subType;
    return d;
}

struct TEngineTable {
    // Members initialize in declaration order, so session exists before directory is opened from
    // it, and cursor is built on that directory.
    explicit TEngineTable(const std::string& folder) : directory(session.OpenDirectory("edits", folder)), cursor(directory) {
        cursor.SetTableName("counter");
    }
    vantrel::TDataSession session;
    vantrel::TDataDirectory* directory;
    vantrel::TDataCursor cursor;
};

// The table: ID, Count, Title and Notes (a memo), a secondary index on
// Title; `rows` records, the counter the first.
void CreateEngineTable(const std::string& folder, int rows) {
    TEngineTable t(folder);
    vantrel::TDataCursor& c = t.cursor;
    // The creating cursor holds the table exclusively; the workers open it later without this
    // flag.
    c.SetExclusive(true);
    vantrel::TFieldDescriptor title = Field(3, "Title", vantrel::eftString);
    title.Size = 60;
    std::vector<vantrel::TFieldDescriptor> fields = {Field(1, "ID", vantrel::eftInteger, vantrel::efsAutoIncrement),
                                                     Field(kCountField, "Count", vantrel::eftInteger), title,
                                                     Field(4, "Notes", vantrel::eftBlob, vantrel::efsMemo)};
    vantrel::TIndexDescriptor indexes[2] = {};
    // The first descriptor is the unique index over field 1, ID.
    indexes[0].Unique = 1;
    indexes[0].FieldNumbers[0] = 1;
    indexes[1].Name.Set("ByTitle");
    indexes[1].FieldNumbers[0] = 3;
    c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 4, .Fields = fields.data(),
                   .IndexCount = 1, .Indexes = indexes, .AllowNoPrimaryIndex = false});
    c.Open();
    vantrel::TDataDirectory* directory = c.Directory();
    // Every row is inserted inside one transaction and committed once.
    directory->StartTransaction();
    for (int row = 0; row < rows; ++row) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()), 0);
        c.InitRecord(r.data());
        const std::int32_t zero = 0;
        c.SetFieldValue(kCountField, r.data(), &zero, true);
        // Titles are spread by the multiplier: row 1 gives "Title 7919" and row 13 gives 102947 %
        // 100000, "Title 2947".
        const std::string text = "Title " + std::to_string(row * 7919 % 100000);
        c.SetFieldValue(3, r.data(), text.c_str(), true);
        c.InsertRecord(r.data(), false);
    }
    directory->Commit(true);
    c.Close(false);
}

// isNull is not checked; value starts at 0 before the call.
std::int32_t CountOf(vantrel::TDataCursor& c, const std::uint8_t* record) {
    std::int32_t value = 0;
    bool isNull = false;
    c.GetFieldValue(kCountField, record, &value, isNull);
    return value;
}

// Notes how long one increment took, from its first attempt.
void NoteIncrement(TWorkerFigures& figures, Clock::time_point begin) {
    figures.SlowestMicros =
        std::max<std::int64_t>(figures.SlowestMicros,
                               std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count());
}

// One increment through the engine: `attempt` until it posts; a refusal
// counts as a retry, after `giveUp`.
template <class Attempt, class GiveUp>
void IncrementUntilPosted(TWorkerFigures& figures, Attempt attempt, GiveUp giveUp) {
    // The clock starts before the first attempt, so the time spent on retries counts toward the
    // slowest increment.
    const Clock::time_point begin = Clock::now();
    for (;;) {
        try {
            attempt();
            break;
        } catch (const vantrel::EVantrelEngineError& e) {
            // Any other engine error is rethrown to the worker's catch, which marks the worker
            // failed.
            if (!Retried(e.GetError(0).ErrorCode)) throw;
            ++figures.Retries;
            // giveUp runs after the retry is counted and before the next attempt; the table
            // component worker uses it to cancel the refused edit.
            giveUp();
        }
    }
    NoteIncrement(figures, begin);
}

TWorkerFigures EngineWorker(const std::string& folder, int increments) {
    TWorkerFigures figures;
    // runOnNewTable shuts the library down before forking, so each child starts it again for
    // itself and shuts it down before reporting.
    vantrel::InitEngineLibrary();
    try {
        TEngineTable t(folder);
        vantrel::TDataCursor& c = t.cursor;
        c.Open();
        c.First();
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(c.RecordSize()));
        // First then Next loads the first record and leaves the cursor on it; an empty table
        // throws, and the worker reports failure.
        if (c.Next(seen.data()) != 0) throw std::runtime_error("no record");
        for (int i = 0; i < increments; ++i) {
            IncrementUntilPosted(
                figures,
                [&] {
                    // The unlocked read becomes the copy the locked read is checked against; the
                    // new count is then taken from the locked copy, so no other post can land
                    // between the read and ModifyRecord.
                    c.GetCurrentRecord(seen.data(), false);
                    std::vector<std::uint8_t> changed = seen;
                    // Locks the record and checks it is still the one read.
                    c.GetCurrentRecord(changed.data(), true);
                    const std::int32_t next = CountOf(c, changed.data()) + 1;
                    c.SetFieldValue(kCountField, changed.data(), &next, true);
                    c.ModifyRecord(changed.data(), true, false);
                },
                [] {});
        }
        c.Close(false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine worker: %s\n", e.what());
        figures.Failed = 1;
    }
    vantrel::DoneEngineLibrary();
    return figures;
}

// The same through the table component, as a window's edit does: Refresh
// (the read), Edit (locks the record, refused when it changed since it was
// read), the field plus 1, Post; a refusal cancels and tries again.
TWorkerFigures TableComponentWorker(const std::string& folder, int increments, const std::string& filter) {
    TWorkerFigures figures;
    vantrel::InitializeSessionList();
    try {
        auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
        table->SetDatabaseName(folder);
        table->SetTableName("counter");
        // The filter is applied only when one was given; it must keep the counter record or Edit
        // has nothing to change.
        if (!filter.empty()) {
            table->SetFilter(filter);
            table->SetFiltered(true);
        }
        table->Open();
        for (int i = 0; i < increments; ++i) {
            IncrementUntilPosted(
                figures,
                [&] {
                    // Refresh is the read that the following Edit checks against; another
                    // process's post between them makes Edit refuse.
                    table->Refresh();
                    table->Edit();
                    dataset::TField& count = table->FieldByName("Count");
                    count.SetAsInteger(count.AsInteger() + 1);
                    table->Post();
                },
                [&] { table->Cancel(); });
        }
        table->Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "table component worker: %s\n", e.what());
        figures.Failed = 1;
    }
    vantrel::FinalizeSessionList();
    return figures;
}

std::int64_t EngineFinal(const std::string& folder) {
    TEngineTable t(folder);
    vantrel::TDataCursor& c = t.cursor;
    c.Open();
    c.First();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
    // An empty table reads as -1, which Print reports as lost.
    const std::int64_t value = c.Next(r.data()) == 0 ? CountOf(c, r.data()) : -1;
    c.Close(false);
    return value;
}

// ---------------------------------------------------------------- SQLite

void SqliteExec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    // The message is allocated by SQLite, so it is copied into a string before sqlite3_free
    // releases it.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

void CreateSqliteTable(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One row, id 1, with count 0; the workers only touch this row.
    SqliteExec(db, "CREATE TABLE counter(id INTEGER PRIMARY KEY, count INTEGER); INSERT INTO counter VALUES(1, 0)");
    sqlite3_close(db);
}

TWorkerFigures SqliteWorker(const std::string& path, int increments) {
    TWorkerFigures figures;
    sqlite3* db = nullptr;
    try {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open");
        // A locked database makes SQLite wait up to 60 seconds before returning busy; only then is
        // a retry counted.
        sqlite3_busy_timeout(db, 60000);
        // Like the engine's posts: written back to the file, no flush.
        SqliteExec(db, "PRAGMA synchronous = OFF");
        sqlite3_stmt* select = nullptr;
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "SELECT count FROM counter WHERE id = 1", -1, &select, nullptr);
        sqlite3_prepare_v2(db, "UPDATE counter SET count = ? WHERE id = 1", -1, &update, nullptr);
        for (int i = 0; i < increments; ++i) {
            const Clock::time_point begin = Clock::now();
            while (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) ++figures.Retries;
            sqlite3_reset(select);
            if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("no row");
            sqlite3_bind_int64(update, 1, sqlite3_column_int64(select, 0) + 1);
            // The select is reset as soon as its value is bound, so no statement is left running
            // when COMMIT runs.
            sqlite3_reset(select);
            if (sqlite3_step(update) != SQLITE_DONE) throw std::runtime_error("update");
            sqlite3_reset(update);
            while (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ++figures.Retries;
            // The time covers everything from BEGIN to the successful COMMIT, waits included.
            NoteIncrement(figures, begin);
        }
        sqlite3_finalize(select);
        sqlite3_finalize(update);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "SQLite worker: %s\n", e.what());
        figures.Failed = 1;
    }
    sqlite3_close(db);
    return figures;
}

std::int64_t SqliteFinal(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 60000);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT count FROM counter WHERE id = 1", -1, &select, nullptr);
    const std::int64_t value = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int64(select, 0) : -1;
    sqlite3_finalize(select);
    sqlite3_close(db);
    return value;
}

double LoadAverage() {
    double load[1] = {0};
    // Only the one-minute average is requested; getloadavg returns how many samples it filled, and
    // anything else gives -1.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void Print(const char* side, const TRunFigures& run, std::int64_t expected) {
    // The rate assumes every increment arrived: 4 x 5000 = 20000 in 2.5 s prints 8000
    // increments/s. The suffix flags a wrong counter or any failed worker.
    std::printf("%-7s %8.0f increments/s  %6.2f s  retries %6lld  slowest %7.1f ms  counter %lld of %lld%s\n", side,
                static_cast<double>(expected) / run.Seconds, run.Seconds, static_cast<long long>(run.Retries),
                static_cast<double>(run.SlowestMicros) / 1000.0, static_cast<long long>(run.Final),
                static_cast<long long>(expected), run.Final == expected && !run.Failed ? "" : "  LOST OR FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    int processes = 4;
    int increments = 5000;
    int rows = 1;
    std::string filter;
    bool engineOnly = false;
    std::string folder;
    // Any argument that is not a recognized flag with its value, including a flag given last with
    // no value, is taken as the folder; the last such argument wins.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--processes" && i + 1 < argc) {
            // atoi turns text that is not a number into 0.
            processes = std::atoi(argv[++i]);
        } else if (arg == "--increments" && i + 1 < argc) {
            increments = std::atoi(argv[++i]);
        } else if (arg == "--rows" && i + 1 < argc) {
            rows = std::atoi(argv[++i]);
        } else if (arg == "--filter" && i + 1 < argc) {
            filter = argv[++i];
        } else if (arg == "--engine-only") {
            engineOnly = true;
        } else {
            folder = arg;
        }
    }
    namespace fs = std::filesystem;
    const bool ownFolder = folder.empty();
    if (ownFolder) folder = (fs::temp_directory_path() / ("pv-edits-" + std::to_string(getpid()))).string();
    // A folder given on the command line is deleted and recreated, so its contents are lost; only
    // a temporary folder named after the process id is removed at the end.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The trailing separator lets "counter.db" be appended directly and gives the engine a folder
    // path ending in a separator.
    folder += "/";
    // Widened before multiplying: 50000 processes x 50000 increments is 2.5e9, past the range of
    // int.
    const std::int64_t expected = std::int64_t{processes} * increments;
    std::printf("Concurrent edits of one record: %d processes x %d increments (read, add 1, post; retried when "
                "the record changed or is locked), table of %d rows, load %.1f\n",
                processes, increments, rows, LoadAverage());

    // Each engine side on a table of its own; the workers start the engine
    // in their own processes.
    auto runOnNewTable = [&](const std::function<TWorkerFigures()>& work) {
        // Each engine side starts on an empty folder with a new table, so the table component
        // never sees the cursor side's counter.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The parent starts the library only to create the table and stops it before forking; it
        // starts it again after the workers exit to read the final counter.
        vantrel::InitEngineLibrary();
        CreateEngineTable(folder, rows);
        vantrel::DoneEngineLibrary();
        TRunFigures run = RunWorkers(processes, work);
        vantrel::InitEngineLibrary();
        run.Final = EngineFinal(folder);
        vantrel::DoneEngineLibrary();
        return run;
    };
    const TRunFigures engine = runOnNewTable([&] { return EngineWorker(folder, increments); });
    Print("cursor", engine, expected);
    const TRunFigures component = runOnNewTable([&] { return TableComponentWorker(folder, increments, filter); });
    Print("table", component, expected);
    // The cursor side and the table component side must both reach the expected counter with no
    // failed worker.
    bool ok = engine.Final == expected && !engine.Failed && component.Final == expected && !component.Failed;
    if (!engineOnly) {
        // The SQLite file is created in the same folder, beside the table the table component side
        // left there.
        const std::string path = folder + "counter.db";
        CreateSqliteTable(path);
        TRunFigures sqlite = RunWorkers(processes, [&] { return SqliteWorker(path, increments); });
        sqlite.Final = SqliteFinal(path);
        Print("SQLite", sqlite, expected);
        // A ratio above 1 means that side took longer than SQLite for the same number of
        // increments.
        std::printf("ratio engine/SQLite (time): %.2f  (SQLite: journal_mode=delete, synchronous=OFF; engine: shared "
                    "open, each post written back, no flush); table component/SQLite: %.2f\n",
                    engine.Seconds / sqlite.Seconds, component.Seconds / sqlite.Seconds);
        ok = ok && sqlite.Final == expected && !sqlite.Failed;
    }
    std::printf("load at the end %.1f\n", LoadAverage());
    if (ownFolder) fs::remove_all(folder);
    // Exit status 1 when any side lost an increment or had a worker fail.
    return ok ? 0 : 1;
}
