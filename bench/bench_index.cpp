// B-tree of one index: 1,000,000 random keys inserted, then looked up, in an
// in-memory index file of a table held exclusively (the page cache grows).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/index/index_file.h"
#include "engine/storage/index/index_key.h"
#include "engine/support/text/key_encoding.h"
#include "engine/storage/index/index_tree.h"
#include "engine/support/core/engine_library.h"

namespace {

using namespace vantrel;

constexpr std::int32_t kKeys = 1000000;

// A table link that always reports itself write-locked, allows short reads, has no blob fields and
// ignores write marks, so the index file can run without a real table behind it.
class TExclusiveTable : public TIndexTableLink {
public:
    std::string TableName() const override { return "bench"; }
    bool WriteLocked() const override { return true; }
    void MarkWrittenTo() override {}
    bool ShortReadAllowed(bool) const override { return true; }
    bool IsBlobField(std::int32_t) const override { return false; }
};

// Distinct integer values in random order.
std::vector<std::int32_t> RandomValues() {
    std::vector<std::int32_t> values(kKeys);
    // The keys run from -kKeys/2 upward, so 1,000,000 keys span -500000 to 499999 with no
    // duplicates; the fixed seed gives both benchmarks the same order.
    std::iota(values.begin(), values.end(), -kKeys / 2);
    std::shuffle(values.begin(), values.end(), std::mt19937(2026));
    return values;
}

struct TBenchIndex {
    TBenchIndex() {
        file.InMemory = true;
        file.Link = &link;
        file.SetFileName("bench.idx");
        file.CreateNew();
        TIndexDescriptor d{};
        d.KeySize = 5;  // one 32-bit integer, unique
        d.FieldCount = 1;
        d.FieldNumbers[0] = 1;
        file.AddPrimaryIndex(d);
    }
    static void Key(std::int32_t value, std::uint8_t* key) {
        // The key is a leading byte of 1 followed by the integer's four encoded bytes, which fills
        // KeySize 5.
        key[0] = 1;
        IntegerToKey(value, key + 1);
    }
    void InsertAll(const std::vector<std::int32_t>& values) {
        TIndexTree tree(file, 0);
        std::uint8_t key[5];
        for (std::int32_t i = 0; i < kKeys; ++i) {
            Key(values[i], key);
            // Record numbers start at 1, so value i gets record i + 1.
            tree.AddKey(key, i + 1);
        }
    }

    TExclusiveTable link;
    TIndexFile file;
};

void BM_IndexInsertRandom(benchmark::State& state) {
    InitEngineLibrary();
    const auto values = RandomValues();
    for (auto _ : state) {
        // A new index is built on each iteration, so every run inserts into an empty tree.
        TBenchIndex index;
        index.InsertAll(values);
        // Reading the file's end keeps the inserts from being optimized away.
        benchmark::DoNotOptimize(index.file.EndOfPages());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    DoneEngineLibrary();
}

void BM_IndexFindRandom(benchmark::State& state) {
    InitEngineLibrary();
    const auto values = RandomValues();
    {
        TBenchIndex index;
        index.InsertAll(values);
        TIndexTree tree(index.file, 0);
        std::uint8_t key[5];
        for (auto _ : state) {
            std::int64_t found = 0;
            // The lookups go through the shuffled values backward, not in insertion order.
            for (std::int32_t i = kKeys - 1; i >= 0; --i) {
                TBenchIndex::Key(values[i], key);
                std::int32_t record;
                // Each hit adds one, so a full pass leaves found at kKeys.
                found += tree.FindKey(key, record) ? 1 : 0;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    DoneEngineLibrary();
}

}  // namespace

// Each benchmark runs once, over 1,000,000 keys.
BENCHMARK(BM_IndexInsertRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IndexFindRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
