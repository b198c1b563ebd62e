#pragma once
// What every program-level benchmark holds for its whole run: Qt offscreen,
// prompts answered by script, the engine's list of sessions, and the run of
// the benchmarks the command line picks.
#include <QApplication>

#include <memory>
#include <string>

#include "app/main_form.h"
#include "collection/sample_collection.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace bench_support {

class TBenchProgram {
public:
    TBenchProgram(int& argc, char** argv);
    TBenchProgram(const TBenchProgram&) = delete;
    TBenchProgram& operator=(const TBenchProgram&) = delete;

    ui::TScriptedPrompts& Prompts() { return prompts_; }
    void RunBenchmarks();

private:
    // Qt reads the platform when the application is made: set it first.
    struct TOffscreen {
        TOffscreen();
    } offscreen_;
    int& argc_;
    char** argv_;
    QApplication app_;
    ui::TScriptedPrompts prompts_;
    ui::TScopedPrompts install_{prompts_};
    vantrel::TSessionListScope sessions_;
};

// The database component `name` over a data directory, as the windows find it.
dataset::TComponentPtr<vantrel::TVantrelDatabase> MakeBenchDatabase(const std::string& name,
                                                                   const std::string& dataDir);

// The main window over the collection, its tables open, shown as the
// program shows it: no start-up checks or repairs.
std::unique_ptr<panelvault::TMainForm> OpenBenchMainWindow(TSampleCollection& collection);

}  // namespace bench_support
