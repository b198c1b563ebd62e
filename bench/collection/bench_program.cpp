/*
 * Sets up and runs one program-level benchmark process. The offscreen platform is chosen before
 * the QApplication is built, and the command line goes to Google Benchmark. Two helpers build a
 * database component or an open, shown main window over a sample collection.
 */
#include "collection/bench_program.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

namespace bench_support {

// The last argument 0 keeps any QT_QPA_PLATFORM already set in the environment.
TBenchProgram::TOffscreen::TOffscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }

TBenchProgram::TBenchProgram(int& argc, char** argv) : argc_(argc), argv_(argv), app_(argc, argv) {}

void TBenchProgram::RunBenchmarks() {
    benchmark::Initialize(&argc_, argv_);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

dataset::TComponentPtr<vantrel::TVantrelDatabase> MakeBenchDatabase(const std::string& name,
                                                                   const std::string& dataDir) {
    auto database = dataset::MakeComponent<vantrel::TVantrelDatabase>();
    database->SetDatabaseName(name);
    database->SetDirectory(dataDir + "/");
    return database;
}

std::unique_ptr<panelvault::TMainForm> OpenBenchMainWindow(TSampleCollection& collection) {
    auto form = std::make_unique<panelvault::TMainForm>(&collection.Settings);
    form->ComicData().SetDirectory(collection.DataDir());
    form->ApplyOptions();
    form->OpenTables();
    form->ShowMainWindow();
    // Handles the events the opening queued before the window reaches a benchmark.
    QCoreApplication::processEvents();
    return form;
}

}  // namespace bench_support
