// The settings store under a bulk writer: start-up seeds a quick-pick list
// of thousands of names in one batch, which must stay well under a second
// (one file write for the whole list, not one per name).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/settings/settings_store.h"

namespace {

void BM_SettingsBatchOf10000Names(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "pvbench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string path = dir + "/settings.json";
    for (auto _ : state) {
        settings::TSettingsStore store(path);
        settings::TSettingsBatch batch(store);
        store.DeleteKey("Software\\Quellspark\\Panelvault\\Quicklists\\Writers");
        for (int i = 0; i < 10000; ++i)
            store.WriteString("Software\\Quellspark\\Panelvault\\Quicklists\\Writers",
                              QStringLiteral("Writer number %1").arg(i), QString());
        batch.Commit();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SettingsBatchOf10000Names)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
