// On the sample collection (2,000 titles and 50,000 issues, 1,000 of them
// the issues of one title, "Long Run"):
// - the CSV export of every issue, "E&xport Data..." of the main window
//   from the chosen file to "Export complete!" (progress window included),
//   and the export's work alone on a table like the window's TableCSV;
//   beside them SQLite reading the same rows in the same order into the
//   same writer; goal under one second and at most 1.5 times SQLite. The
//   files of both sides are checked equal byte for byte;
// - the current-title report of the long title, "&Current Title..." until
//   the preview window has painted its first page; goal under one second.
// Offscreen Qt.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrintPreviewWidget>

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/catalogue/csv_export.h"
#include "app/catalogue/report_data.h"
#include "app/form_preview.h"
#include "app/main_form.h"
#include "compare/sqlite_statement.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/fields/field.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/ui/reports/report_layout_engine.h"

#include "collection/bench_program.h"
#include "collection/sample_collection.h"

namespace {

using namespace panelvault;
namespace fs = std::filesystem;

// The count of issues given to the long title; it is passed to the sample collection in main and
// is the exact number of detail rows the title report must show.
constexpr int kLongRun = 1000;

// These globals are set in main before the benchmarks run; gCollection points to a collection on
// main's stack, so it is valid only inside that block.
bench_support::TSampleCollection* gCollection = nullptr;
ui::TScriptedPrompts* gPrompts = nullptr;
sqlite3* gSqlite = nullptr;
// Every benchmark compares its output file with this text, byte for byte.
std::string gReference;  // SQLite's export, made once before the runs

// Reads the whole file in binary, so the comparison sees every byte as written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string OutPath(const char* name) { return gCollection->Home() + "/" + name; }

// No event loop runs between benchmarks, so windows released with deferred deletion are destroyed
// here, before the next step begins.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The SQLite side: the issues table copied from the engine's, every
// exported field with its type, and the index of the engine's BookIndex.
void CopyIssuesToSqlite(const std::string& path) {
    // Opens the global handle that ExportFromSqlite reuses; main closes it after the runs.
    if (sqlite3_open(path.c_str(), &gSqlite) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    // Values are bound by position, so these columns must follow the order of the names vector
    // built below: the exported fields, then TypeL and IssueNo.
    bench::Exec(gSqlite,
                "CREATE TABLE Comic (Books TEXT, Publisher TEXT, Type TEXT, IssueNoV TEXT, Date TEXT, Title TEXT, "
                "WrittenBy TEXT, PencilsBy TEXT, InksBy TEXT, CoverPrice REAL, Worth REAL, Crossover TEXT, "
                "CrossNo INTEGER, CrossTot INTEGER, CoverImage TEXT, TypeL TEXT, IssueNo INTEGER)");
    // The engine's table is opened without an index, so rows are copied in its own order; the
    // ORDER BY in ExportFromSqlite sets the order of the export.
    auto issues = dataset::MakeComponent<vantrel::TVantrelTable>();
    issues->SetDatabaseName(gCollection->DataDir());
    issues->SetTableName("comic.dat");
    issues->Open();
    // One transaction holds every insert and the index creation, so rows are not committed one at
    // a time.
    bench::Exec(gSqlite, "BEGIN");
    {
        bench::TStatement insert(gSqlite, "INSERT INTO Comic VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        std::vector<std::string> names(kCsvFields.begin(), kCsvFields.end());
        // TypeL and IssueNo are not exported; they are copied only so that SQLite can sort by the
        // same keys as BookIndex.
        names.insert(names.end(), {"TypeL", "IssueNo"});
        for (issues->First(); !issues->Eof(); issues->Next()) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const dataset::TField& field = issues->FieldByName(names[i]);
                const int column = static_cast<int>(i) + 1;
                // Each field's type chooses the binding: null, float or currency as REAL, the
                // integer kinds as INTEGER, and anything else as text.
                if (field.IsNull()) {
                    sqlite3_bind_null(*insert, column);
                } else if (field.DataType() == dataset::ftFloat || field.DataType() == dataset::ftCurrency) {
                    sqlite3_bind_double(*insert, column, field.AsFloat());
                } else if (field.DataType() == dataset::ftSmallint || field.DataType() == dataset::ftInteger ||
                           field.DataType() == dataset::ftWord || field.DataType() == dataset::ftAutoInc) {
                    sqlite3_bind_int64(*insert, column, field.AsInteger());
                } else {
                    // SQLITE_TRANSIENT makes SQLite copy the text, because the string that
                    // AsString returns is gone once this call ends.
                    sqlite3_bind_text(*insert, column, field.AsString().c_str(), -1, SQLITE_TRANSIENT);
                }
            }
            // Reset makes the statement reusable for the next row; every column is bound again
            // each time, so no value carries over.
            insert.Step();
            insert.Reset();
        }
    }
    // The NOCASE collations repeat those of the engine's BookIndex, so both sides sort titles and
    // types without regard to case.
    bench::Exec(gSqlite, "CREATE INDEX BookIndex ON Comic (Books COLLATE NOCASE, TypeL COLLATE NOCASE, IssueNo, "
                         "IssueNoV COLLATE NOCASE)");
    bench::Exec(gSqlite, "COMMIT");
    issues->Close();
}

// SQLite's rows in BookIndex order through the export's writer.
int ExportFromSqlite(const std::string& path) {
    // Only the exported columns are selected; TypeL and IssueNo appear only in the ORDER BY, which
    // has the same keys and collations as BookIndex, so the rows come in the engine export's
    // order.
    bench::TStatement select(gSqlite,
                             "SELECT Books, Publisher, Type, IssueNoV, Date, Title, WrittenBy, PencilsBy, InksBy, "
                             "CoverPrice, Worth, Crossover, CrossNo, CrossTot, CoverImage FROM Comic "
                             "ORDER BY Books COLLATE NOCASE, TypeL COLLATE NOCASE, IssueNo, IssueNoV COLLATE NOCASE");
    TCsvFile file(path);
    TCsvLine line;
    int rows = 0;
    while (select.Step()) {
        for (int c = 0; c < static_cast<int>(kCsvFields.size()); ++c) {
            // The type SQLite stored for each value chooses the writer call, so a REAL such as
            // CoverPrice goes through Float and a NULL through Null.
            switch (sqlite3_column_type(*select, c)) {
                case SQLITE_NULL:
                    line.Null();
                    break;
                case SQLITE_INTEGER:
                    line.Integer(sqlite3_column_int64(*select, c));
                    break;
                case SQLITE_FLOAT:
                    line.Float(sqlite3_column_double(*select, c));
                    break;
                default:
                    // The text is built from the pointer and the byte count rather than read up to
                    // a terminator.
                    line.Text({reinterpret_cast<const char*>(sqlite3_column_text(*select, c)),
                               static_cast<std::size_t>(sqlite3_column_bytes(*select, c))});
            }
        }
        // End closes the row and hands it to the file, and the same line object collects the next
        // row.
        file.Write(line.End());
        ++rows;
    }
    // The returned row count is checked against the collection's issue count in BM_ExportSqlite.
    file.Commit();
    return rows;
}

void BM_ExportCommand(benchmark::State& state) {
    // The main window is opened once, outside the loop, so opening it is never timed.
    auto form = bench_support::OpenBenchMainWindow(*gCollection);
    const std::string path = OutPath("command.csv");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        // Clear drops the earlier iterations' messages, so the check after the loop sees only the
        // last export's messages; Choose scripts the path that the file dialog returns.
        gPrompts->Clear();
        gPrompts->Choose(path);
        state.ResumeTiming();
        form->Export1Click();
        // Pending events, such as those of the progress window, are handled inside the timing.
        QCoreApplication::processEvents();
    }
    // The messages must be exactly one "Export complete!"; any other message or a missing one
    // fails the run.
    if (gPrompts->Messages() != std::vector<std::string>{"Export complete!"})
        state.SkipWithError("the export did not complete");
    if (ReadFile(path) != gReference) state.SkipWithError("the file differs from SQLite's");
    state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    // The window is released and its deferred deletions flushed before the next benchmark opens
    // another.
    form.reset();
    FlushDeletes();
}

void BM_ExportEngine(benchmark::State& state) {
    // The table is set up like the main window's TableCSV, with BookIndex, so the export writes
    // rows in the same order as the SQLite side.
    auto tableCsv = dataset::MakeComponent<vantrel::TVantrelTable>();
    tableCsv->SetDatabaseName(gCollection->DataDir());
    tableCsv->SetTableName("comic.dat");
    tableCsv->SetIndexName("BookIndex");
    const std::string path = OutPath("engine.csv");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        ExportIssues(*tableCsv, path, {});
    }
    if (ReadFile(path) != gReference) state.SkipWithError("the file differs from SQLite's");
}

void BM_ExportSqlite(benchmark::State& state) {
    const std::string path = OutPath("sqlite.csv");
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
        rows = ExportFromSqlite(path);
    }
    state.counters["rows"] = rows;
    // Both the count and the bytes must match; a run with every row but a different file fails as
    // well.
    if (rows != bench_support::kIssues || ReadFile(path) != gReference)
        state.SkipWithError("not every issue was written");
}
// The SQLite baseline is registered first, then the engine alone, then the whole command; each
// runs 7 timed iterations.
BENCHMARK(BM_ExportSqlite)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ExportEngine)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ExportCommand)->Unit(benchmark::kMillisecond)->Iterations(7);

// The rows of a laid-out report: its texts in the first column's place.
int ReportRows(const ui::reports::TLaidOutReport& report) {
    // A row is counted once per detail text that starts at the left edge of the page's first text,
    // whatever that text's style; a page with 40 rows of 5 detail texts gives 40. On a page with
    // no texts the inner loop never runs, so front is not called.
    int rows = 0;
    for (const ui::reports::TReportPage& page : report.Pages) {
        for (const ui::reports::TPlacedText& text : page.Texts)
            if (text.Style == ui::reports::TTextStyle::Detail && text.Box.Left == page.Texts.front().Box.Left) ++rows;
    }
    return rows;
}

void BM_CurrentTitleReportToFirstPage(benchmark::State& state) {
    auto form = bench_support::OpenBenchMainWindow(*gCollection);
    // Moves the main window's title table to the long title, because the current-title command
    // reports the title it is on.
    if (!form->TableBooks().Locate("Books", rtl::Variant(std::string(bench_support::kLongRunTitle)), {}))
        state.SkipWithError("no long title");
    {
        // The report is laid out once, untimed, to check that it lists all 1,000 issues before any
        // timing depends on it.
        const ui::reports::TLaidOutReport report = MakeTitleReport(
            form->ReportQuery(), bench_support::kLongRunTitle, ui::reports::CurrentReportContext());
        state.counters["rows"] = ReportRows(report);
        state.counters["pages"] = static_cast<double>(report.Pages.size());
        if (ReportRows(report) != kLongRun) state.SkipWithError("the report does not list the title's issues");
    }
    for (auto _ : state) {
        form->ReportsCurrentIssue1Click();
        TFormPreview* preview = FormPreview();
        if (preview == nullptr) {
            state.SkipWithError("no preview");
            break;
        }
        // The repaint and the event processing are timed, so each iteration ends when the first
        // page has been painted.
        preview->srwPreview1->repaint();
        QCoreApplication::processEvents();
        // Checking, closing and flushing are untimed; a preview with fewer than two pages fails
        // the run.
        state.PauseTiming();
        if (preview->srwPreview1->pageCount() < 2) state.SkipWithError("the preview shows no report");
        preview->close();
        FlushDeletes();
        state.ResumeTiming();
    }
    form.reset();
    FlushDeletes();
}
BENCHMARK(BM_CurrentTitleReportToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    bench_support::TBenchProgram program(argc, argv);
    // The program's scripted prompts are shared with the export benchmark, which scripts its file
    // choice through them.
    gPrompts = &program.Prompts();
    {
        bench_support::TSampleCollection collection({.LongRun = kLongRun});
        gCollection = &collection;
        // The SQLite copy and the reference export are made once, before any benchmark, from the
        // same collection the benchmarks read.
        CopyIssuesToSqlite(collection.Home() + "/issues.sqlite");
        ExportFromSqlite(OutPath("reference.csv"));
        gReference = ReadFile(OutPath("reference.csv"));
        program.RunBenchmarks();
        sqlite3_close(gSqlite);
        // The pointer is cleared before the collection goes out of scope at the end of this block.
        gCollection = nullptr;
    }
    return 0;
}
