// Filters: the same records whether an index serves a condition or each
// record is tested, NULL rules included; records changed under an active
// filter; filter errors and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <random>

#include "cursor_fixture.h"
#include "engine/storage/table/data_table.h"
#include "testing/run_on_stack.h"

namespace vantrel {
namespace {

enum : std::uint16_t { gId = 1, gTitle, gQty, gPrice };

class CursorFilters : public CursorTest {
protected:
    // "plain" has only its primary index; "indexed" has Title (and a
    // case-insensitive one), Qty, and Price descending.
    void CreateBoth() {
        std::vector<TFieldDescriptor> fields = {MakeField(gId, "ID", eftInteger, 0, efsAutoIncrement),
                                                MakeField(gTitle, "Title", eftString, 12),
                                                MakeField(gQty, "Qty", eftInteger), MakeField(gPrice, "Price", eftFloat)};
        for (const std::string name : {"plain", "indexed"}) {
            std::vector<TIndexDescriptor> indexes = {MakeIndex("", {gId}, true)};
            if (name == "indexed") {
                indexes.push_back(MakeIndex("ByTitle", {gTitle}));
                indexes.push_back(MakeIndex("ByTitleCI", {gTitle}, false, true));
                indexes.push_back(MakeIndex("ByQty", {gQty}));
                indexes.push_back(MakeIndex("ByPrice", {gPrice}, false, false, true));
            }
            auto f = fields;
            TDataCursor& c = NewCursor(name);
            c.SetExclusive(true);
            c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                           .FieldCount = static_cast<std::int32_t>(f.size()), .Fields = f.data(),
                           .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                           .AllowNoPrimaryIndex = true});
            c.Close(false);
        }
        plain_ = &NewCursor("plain");
        indexed_ = &NewCursor("indexed");
        plain_->Open();
        indexed_->Open();
        const char* titles[] = {"Spider", "Spider-Man", "spider", "Saga", "Batman", "", "Zorro", "Spawn"};
        std::mt19937 random(77);
        for (int i = 0; i < 160; ++i) {
            const std::string title = titles[random() % 8];
            const int qty = static_cast<int>(random() % 12) - 3;
            const bool qtyNull = random() % 7 == 0;
            const double price = static_cast<double>(random() % 50) / 4.0;
            for (TDataCursor* c : {plain_, indexed_}) c->InsertRecord(Row(*c, title, qty, qtyNull, price).data(), false);
        }
        // Deleted records must not come back through an inverted set.
        for (TDataCursor* c : {plain_, indexed_}) {
            for (std::int32_t id = 10; id <= 160; id += 10) {
                std::vector<std::uint8_t> key(static_cast<std::size_t>(c->RecordSize()), 0);
                std::memcpy(key.data() + 5, &id, 4);
                ASSERT_TRUE(c->FindKey(false, key.data(), 1, false, 0, nullptr));
                c->DeleteRecord(nullptr, true);
            }
        }
    }

    static std::vector<std::uint8_t> Row(TDataCursor& c, const std::string& title, std::int32_t qty, bool qtyNull,
                                         double price) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        c.InitRecord(r.data());
        c.SetFieldValue(gTitle, r.data(), title.c_str(), false);
        c.SetFieldValue(gQty, r.data(), qtyNull ? nullptr : &qty, false);
        c.SetFieldValue(gPrice, r.data(), &price, false);
        return r;
    }

    std::vector<std::int32_t> Filtered(TDataCursor& c, const std::string& text, std::uint8_t* level = nullptr,
                                       bool allowComplement = true) {
        TFilter* filter = nullptr;
        c.AddFilter({.Text = text, .OwnsExpression = true, .AllowComplement = allowComplement}, filter);
        if (level) *level = filter->OptimizeLevel;
        c.ActivateFilter(filter);
        std::vector<std::int32_t> ids = WalkIds(c);
        c.DropFilter(filter);
        return ids;
    }

    TDataCursor* plain_ = nullptr;
    TDataCursor* indexed_ = nullptr;
};

TEST_F(CursorFilters, IndexServedAndTestedFiltersSelectTheSameRecords) {
    CreateBoth();
    struct TCase {
        const char* Text;
        std::uint8_t Level;  // on the indexed table
    };
    const TCase cases[] = {
        {"Qty >= 2", 2},
        {"Qty < 2", 2},  // NULL reads as 0 and passes
        {"Qty <= 0", 2},
        {"Qty > -1", 2},
        {"5 > Qty", 2},
        {"Qty = 0", 2},
        {"Qty <> 0", 2},
        {"Qty + 0 >= 2", 0},
        {"Qty BETWEEN -1 AND 3", 2},
        {"Qty NOT BETWEEN 0 AND 3", 2},
        {"Qty IN (1, 4, 7)", 2},
        {"Qty NOT IN (1, 4)", 2},
        {"Qty IS NULL", 2},
        {"Qty IS NOT NULL", 2},
        {"Price > 3.5", 2},
        {"Price <= 3.5", 2},
        {"Title = 'Spider'", 2},
        {"Title <> 'Spider'", 2},
        {"Title = 'Spider*'", 2},
        {"Title > 'S'", 2},
        {"Title < 'Spider'", 2},
        {"Title IS NULL", 2},
        {"Title LIKE 'Sp%n'", 0},
        {"UPPER(Title) = 'SPIDER'", 2},
        {"UPPER(Title) = 'spider'", 0},
        {"Qty IN (1, 2, 3) AND Title LIKE 'S%'", 2},  // a prefix LIKE is a partial compare
        {"Qty IN (1, 2, 3) AND Title LIKE '%a%'", 1},
        {"Qty > 2 AND Price < 5", 2},
        {"Qty > 2 OR Title = 'Saga'", 2},
        {"NOT (Qty > 2)", 2},
        {"NOT Qty IS NULL AND NOT (Title = 'Zorro' OR Price > 10)", 2},
        {"Qty > 2 OR Title LIKE '%a%'", 0},
    };
    for (const TCase& k : cases) {
        std::uint8_t level = 0;
        const std::vector<std::int32_t> tested = Filtered(*plain_, k.Text);
        const std::vector<std::int32_t> served = Filtered(*indexed_, k.Text, &level);
        EXPECT_EQ(served, tested) << k.Text;
        EXPECT_EQ(Filtered(*indexed_, k.Text, nullptr, false), tested) << k.Text << " without the complement";
        EXPECT_EQ(level, k.Level) << k.Text;
        if (k.Level != 0) {
            EXPECT_FALSE(tested.empty()) << k.Text;
        }
    }
}

// A walk along an index under a filter that shows few records reads those
// records and no others: neither the neighbours the filter hides nor a run
// of the file around each one it shows.
TEST_F(CursorFilters, AStepUnderASparseFilterReadsOnlyTheRecordsItShows) {
    CreateBoth();
    TDataFile& data = *indexed_->Table()->DataFile();
    ASSERT_GT(data.ReadAheadCount(), 160);
    for (const char* text : {"Qty = 4", "Price < 1", "Qty = 4 OR Price > 11.5"}) {
        SCOPED_TRACE(text);
        const std::vector<std::int32_t> expected = Filtered(*plain_, text);
        ASSERT_GT(expected.size(), 2u);
        ASSERT_LT(expected.size(), 40u);
        TFilter* filter = nullptr;
        indexed_->AddFilter({.Text = text, .OwnsExpression = true, .AllowComplement = true}, filter);
        indexed_->ActivateFilter(filter);
        data.DropRecords();
        const std::int64_t read = data.RecordsRead;
        EXPECT_EQ(WalkIds(*indexed_), expected);
        EXPECT_EQ(data.RecordsRead - read, static_cast<std::int64_t>(expected.size()));
        indexed_->DropFilter(filter);
    }
}

// Records tested one by one over a table of several runs of the file: each
// filter in turn, the same filter again after the table grew, and a filter
// added after all were dropped select what a model of the rows selects.
TEST_F(CursorFilters, RecordTestsOverSeveralRunsOfTheFileMatchAModel) {
    std::vector<TFieldDescriptor> fields = {MakeField(gId, "ID", eftInteger, 0, efsAutoIncrement),
                                            MakeField(gTitle, "Title", eftString, 250),
                                            MakeField(gQty, "Qty", eftInteger), MakeField(gPrice, "Price", eftFloat)};
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {gId}, true)};
    TDataCursor& maker = NewCursor("wide");
    maker.SetExclusive(true);
    maker.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 4, .Fields = fields.data(),
                       .IndexCount = 0, .Indexes = indexes.data()});
    maker.Close(false);
    TDataCursor& c = NewCursor("wide");
    c.Open();
    std::vector<std::int32_t> qty;
    auto append = [&](int count) {
        for (int i = 0; i < count; ++i) {
            qty.push_back(static_cast<std::int32_t>((qty.size() * 7919) % 23));
            c.InsertRecord(Row(c, std::string(240, 'a' + static_cast<char>(qty.size() % 26)), qty.back(), false, 1.0).data(),
                           false);
        }
    };
    append(4000);  // over a megabyte of records
    ASSERT_GT(std::int64_t{c.RecordSize()} * 4000, std::int64_t{1} << 20);
    auto model = [&](std::int32_t limit) {
        std::vector<std::int32_t> ids;
        for (std::size_t i = 0; i < qty.size(); ++i) {
            if (qty[i] < limit) ids.push_back(static_cast<std::int32_t>(i + 1));
        }
        return ids;
    };
    for (std::int32_t limit : {3, 11, 22}) {
        EXPECT_EQ(Filtered(c, "Qty + 0 < " + std::to_string(limit)), model(limit)) << limit;
    }
    TFilter* kept = nullptr;
    c.AddFilter({.Text = "Qty + 0 < 5", .OwnsExpression = true}, kept);
    c.ActivateFilter(kept);
    EXPECT_EQ(WalkIds(c), model(5));
    append(40);
    c.DeactivateFilter(kept);
    c.ActivateFilter(kept);
    EXPECT_EQ(WalkIds(c), model(5)) << "after the table grew";
    c.DropFilter(kept);
    EXPECT_EQ(Filtered(c, "Qty + 0 >= 20"), [&] {
        std::vector<std::int32_t> ids;
        for (std::size_t i = 0; i < qty.size(); ++i) {
            if (qty[i] >= 20) ids.push_back(static_cast<std::int32_t>(i + 1));
        }
        return ids;
    }());
}

// On a table of several index pages, before and after deletions spread over
// it, tested and index-served filters give the records a model of the rows
// expects, in index and in physical order; in physical order only the live
// set (read from the deleted keys alone) keeps the deleted records out.
TEST_F(CursorFilters, RecordByRecordFiltersMatchAModelAcrossDeletions) {
    std::vector<TFieldDescriptor> fields = {MakeField(gId, "ID", eftInteger, 0, efsAutoIncrement),
                                            MakeField(gTitle, "Title", eftString, 12),
                                            MakeField(gQty, "Qty", eftInteger), MakeField(gPrice, "Price", eftFloat)};
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {gId}, true), MakeIndex("ByQty", {gQty})};
    TDataCursor& maker = NewCursor("many");
    maker.SetExclusive(true);
    maker.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                       .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                       .IndexCount = 1, .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
    maker.Close(false);
    TDataCursor& c = NewCursor("many");
    c.Open();
    TDataCursor& physical = NewCursor("many");
    physical.SetPhysicalOrder(true);
    physical.Open();
    constexpr std::int32_t kRows = 1500;
    auto qtyOf = [](std::int32_t id) { return id % 7 - 2; };
    auto qtyNull = [](std::int32_t id) { return id % 5 == 0; };
    auto priceOf = [](std::int32_t id) { return static_cast<double>(id % 40) / 4.0; };
    for (std::int32_t id = 1; id <= kRows; ++id) {
        c.InsertRecord(Row(c, id % 2 ? "Saga" : "Spawn", qtyOf(id), qtyNull(id), priceOf(id)).data(), false);
    }
    struct TCase {
        const char* Text;
        bool (*Passes)(std::int32_t id);
    };
    const TCase cases[] = {
        {"Qty >= 2", [](std::int32_t id) { return id % 5 != 0 && id % 7 - 2 >= 2; }},
        {"Qty < 2", [](std::int32_t id) { return id % 5 == 0 || id % 7 - 2 < 2; }},  // NULL reads as 0
        {"Qty >= -1", [](std::int32_t id) { return id % 5 == 0 || id % 7 != 0; }},   // served, from its complement
        {"Qty + 0 >= -1", [](std::int32_t id) { return id % 5 == 0 || id % 7 != 0; }},
        {"Qty = 0", [](std::int32_t id) { return id % 5 != 0 && id % 7 == 2; }},
        {"Qty <> 0", [](std::int32_t id) { return id % 5 == 0 || id % 7 != 2; }},
        {"Price > 7.5", [](std::int32_t id) { return id % 40 > 30; }},
        {"Title = 'Saga'", [](std::int32_t id) { return id % 2 == 1; }},
        {"NOT (Price <= 7.5)", [](std::int32_t id) { return id % 40 > 30; }},
    };
    for (const bool afterDeletes : {false, true}) {
        if (afterDeletes) {
            for (std::int32_t id = 1; id <= kRows; id += 3) {
                std::vector<std::uint8_t> key(static_cast<std::size_t>(c.RecordSize()), 0);
                std::memcpy(key.data() + 5, &id, 4);
                ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, nullptr));
                c.DeleteRecord(nullptr, true);
            }
        }
        auto live = [afterDeletes](std::int32_t id) { return !afterDeletes || id % 3 != 1; };
        for (const TCase& k : cases) {
            std::vector<std::int32_t> expected;
            for (std::int32_t id = 1; id <= kRows; ++id) {
                if (live(id) && k.Passes(id)) expected.push_back(id);
            }
            EXPECT_EQ(Filtered(c, k.Text), expected) << k.Text << (afterDeletes ? " after deletions" : "");
            // Physical order walks the visible set itself: the live set decides.
            EXPECT_EQ(Filtered(physical, k.Text), expected)
                << k.Text << " in physical order" << (afterDeletes ? " after deletions" : "");
        }
    }
}

// A range read from its complement gives the same records as one read
// directly, with and without filters, in either key order.
TEST_F(CursorFilters, WideRangesAreTheSameFromTheirComplement) {
    CreateBoth();
    const std::vector<std::int32_t> all = Filtered(*plain_, "Price >= 0");
    for (const char* index : {"ByPrice", "ByQty"}) {
        indexed_->SwitchToIndex(index);
        std::vector<std::uint8_t> low(static_cast<std::size_t>(indexed_->RecordSize()));
        std::vector<std::uint8_t> high(low.size());
        indexed_->InitRecord(low.data());
        indexed_->InitRecord(high.data());
        const double priceHigh = 11.0, priceLow = 1.0;  // descending: the high price comes first
        const std::int32_t qtyLow = -2, qtyHigh = 7;
        if (std::string(index) == "ByPrice") {
            indexed_->SetFieldValue(gPrice, low.data(), &priceHigh, false);
            indexed_->SetFieldValue(gPrice, high.data(), &priceLow, false);
        } else {
            indexed_->SetFieldValue(gQty, low.data(), &qtyLow, false);
            indexed_->SetFieldValue(gQty, high.data(), &qtyHigh, false);
        }
        indexed_->SetRange(false, low.data(), 1, high.data(), 1);
        const std::int32_t inRange = indexed_->GetRecordCount();
        ASSERT_GT(inRange, static_cast<std::int32_t>(all.size()) / 2) << index;
        const std::string condition = std::string(index) == "ByPrice" ? "Price >= 1 AND Price <= 11"
                                                                       : "Qty >= -2 AND Qty <= 7 AND Qty IS NOT NULL";
        const std::vector<std::int32_t> expected = Filtered(*plain_, condition);
        // A filter that keeps everything turns on the range set.
        std::vector<std::int32_t> ranged = Filtered(*indexed_, "Price >= 0");
        std::sort(ranged.begin(), ranged.end());
        EXPECT_EQ(static_cast<std::int32_t>(ranged.size()), inRange) << index;
        EXPECT_EQ(ranged, expected) << index;
        indexed_->CancelRange();
    }
}

// Stepping skips the hidden entries page by page: both ways along a range
// of a secondary index over several pages, the same records in mirrored
// order, and the ones a model of the rows expects.
TEST_F(CursorFilters, StepsBothWaysOverHiddenEntriesInsideARange) {
    CreateBoth();
    indexed_->SwitchToIndex("ByQty");
    std::vector<std::uint8_t> low(static_cast<std::size_t>(indexed_->RecordSize()));
    std::vector<std::uint8_t> high(low.size());
    indexed_->InitRecord(low.data());
    indexed_->InitRecord(high.data());
    const std::int32_t qtyLow = -2, qtyHigh = 7;
    indexed_->SetFieldValue(gQty, low.data(), &qtyLow, false);
    indexed_->SetFieldValue(gQty, high.data(), &qtyHigh, false);
    indexed_->SetRange(false, low.data(), 1, high.data(), 1);
    for (const char* condition : {"Price > 9", "Title LIKE '%a%'", "Price < 0"}) {
        std::vector<std::int32_t> expected =
            Filtered(*plain_, std::string("Qty >= -2 AND Qty <= 7 AND Qty IS NOT NULL AND ") + condition);
        TFilter* filter = nullptr;
        indexed_->AddFilter({.Text = condition, .OwnsExpression = true, .AllowComplement = true}, filter);
        indexed_->ActivateFilter(filter);
        const std::vector<std::int32_t> forward = WalkIds(*indexed_);
        std::vector<std::int32_t> backward;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(indexed_->RecordSize()));
        indexed_->Last();
        while (indexed_->Prior(record.data()) == 0) backward.push_back(RecordId(record.data()));
        EXPECT_NE(indexed_->Prior(record.data()), 0) << condition;  // stays on the first one
        indexed_->DropFilter(filter);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward) << condition;
        std::vector<std::int32_t> sorted = forward;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected) << condition;
    }
    indexed_->CancelRange();
}

// The planner's estimate: a condition under an operator whose range holds
// more than nine tenths of the records is not worth its index.
TEST_F(CursorFilters, TheEstimateDropsConditionsThatSelectNearlyEverything) {
    CreateBoth();
    struct TCase {
        const char* Text;
        std::uint8_t Level;
    };
    const TCase cases[] = {
        {"Price >= 0", 2},  // a single condition is never measured
        {"Price >= 0 AND Qty > 2", 1},
        {"Qty > 2 AND Price < 5", 2},
        {"Price IN (0, 12) AND Qty > 2", 1},  // counted from the first value upward
        {"Price IN (12, 0) AND Qty > 2", 2},
        {"Price >= 0 OR Qty > 2", 0},
        {"NOT (Price >= 0)", 0},
    };
    for (const TCase& k : cases) {
        TFilter* filter = nullptr;
        indexed_->AddFilter({.Text = k.Text, .OwnsExpression = true, .AllowComplement = true}, filter);
        EXPECT_EQ(indexed_->CanOptimizeFilter(0, filter->Expression, false), 2) << k.Text;
        EXPECT_EQ(indexed_->CanOptimizeFilter(0, filter->Expression, true), k.Level) << k.Text;
        indexed_->DropFilter(filter);
    }
}

TEST_F(CursorFilters, ChangedRecordsAreInOrOutByTheSameRule) {
    CreateBoth();
    for (TDataCursor* c : {plain_, indexed_}) {
        TFilter* filter = nullptr;
        c->AddFilter({.Text = "Qty < 1", .OwnsExpression = true, .AllowComplement = true}, filter);
        c->ActivateFilter(filter);
        const std::int32_t count = c->GetRecordCount();
        // A new record with a null Qty passes (NULL reads as 0); one with 5 does not.
        c->InsertRecord(Row(*c, "New", 0, true, 1.0).data(), true);
        c->InsertRecord(Row(*c, "New", 5, false, 1.0).data(), true);
        EXPECT_EQ(c->GetRecordCount(), count + 1);
        const std::vector<std::int32_t> incremental = WalkIds(*c);
        c->DeactivateFilter(filter);
        c->ActivateFilter(filter);
        EXPECT_EQ(WalkIds(*c), incremental) << "the same as a full recompute";
        c->DropFilter(nullptr);
    }
    EXPECT_EQ(WalkIds(*plain_), WalkIds(*indexed_));
}

// Every insert, modify and delete is carried into the cursor's record sets
// one record at a time; the count, the records and the current record's
// rank (in physical order) stay those of a cursor that computes its sets
// afresh, in physical and in index order, with and without filters, over
// appended records and records put into deleted slots.
TEST_F(CursorFilters, SetsKeptPerChangeEqualAFreshComputation) {
    CreateBoth();
    const char* titles[] = {"Spider", "Saga", "Batman", "Spawn"};
    struct TMode {
        bool Physical;
        const char* Filter;  // none when null
    };
    const TMode modes[] = {{true, nullptr}, {true, "Qty < 1"}, {false, "Qty < 1"}, {true, "Qty < 1 AND Title LIKE 'S%'"}};
    std::mt19937 random(2026);
    for (const TMode& mode : modes) {
        const std::string what = std::string(mode.Physical ? "physical order" : "index order") + ", filter " +
                                 (mode.Filter ? mode.Filter : "none");
        auto open = [&](TDataCursor& c) {
            c.SetPhysicalOrder(mode.Physical);
            c.Open();
            if (!mode.Filter) return;
            TFilter* filter = nullptr;
            c.AddFilter({.Text = mode.Filter, .OwnsExpression = true, .AllowComplement = true}, filter);
            c.ActivateFilter(filter);
        };
        TDataCursor& c = NewCursor("plain");
        open(c);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        for (int step = 0; step < 120; ++step) {
            const int op = static_cast<int>(random() % 6);
            const std::int32_t qty = static_cast<std::int32_t>(random() % 5) - 2;
            const bool reposition = random() % 2 == 0;
            if (op < 3 || c.GetRecordCount() == 0) {
                c.InsertRecord(Row(c, titles[random() % 4], qty, false, 1.0).data(), reposition);
            } else {
                c.MoveToRecordNumber(1 + static_cast<std::int32_t>(random() % c.GetRecordCount()));
                ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0) << what;
                if (op < 5) {
                    c.SetFieldValue(gQty, record.data(), &qty, false);
                    c.ModifyRecord(record.data(), true, reposition);
                } else {
                    c.DeleteRecord(record.data(), reposition);
                }
            }
            TDataCursor& fresh = NewCursor("plain");
            open(fresh);
            ASSERT_EQ(c.GetRecordCount(), fresh.GetRecordCount()) << what << ", step " << step;
            // In index order a change without re-positioning leaves the rank where it was.
            if (mode.Physical && c.GetRecordNumber() != 0 && fresh.SyncToCursor(c) == 0) {
                EXPECT_EQ(c.GetRecordNumber(), fresh.GetRecordNumber()) << what << ", step " << step;
            }
            if (step % 8 == 7) {
                ASSERT_EQ(WalkIds(c), WalkIds(fresh)) << what << ", step " << step;
            }
            fresh.Close(false);
        }
        c.Close(false);
    }
}

// Activating one filter computes only its Result; an EvaluateLast filter is
// asked only about the records the earlier filters kept. The records seen
// are those of a full recompute.
TEST_F(CursorFilters, ActivatingOneFilterGivesWhatAFullRecomputeGives) {
    CreateBoth();
    struct TAsked {
        std::int32_t Calls = 0;
    };
    auto evenIds = [](void* context, const std::uint8_t* record, std::int32_t) {
        ++static_cast<TAsked*>(context)->Calls;
        std::int32_t id = 0;
        std::memcpy(&id, record + 5, 4);
        return id % 2 == 0;
    };
    for (TDataCursor* c : {plain_, indexed_}) {
        TAsked asked;
        TFilter* text = nullptr;
        TFilter* routine = nullptr;
        TFilter* last = nullptr;
        c->AddFilter({.Context = &asked, .Routine = evenIds, .EvaluateLast = true, .AllowComplement = true}, routine);
        c->AddFilter({.Text = "Qty > 2 AND Title LIKE '%a%'", .OwnsExpression = true, .AllowComplement = true}, text);
        c->AddFilter({.Text = "Price < 6 OR Title LIKE 'S%'", .OwnsExpression = true, .EvaluateLast = true,
                      .AllowComplement = true}, last);
        c->ActivateFilter(text);
        const std::int32_t textCount = c->GetRecordCount();
        c->ActivateFilter(routine);
        EXPECT_EQ(asked.Calls, textCount) << "only the text filter's records are asked";
        c->ActivateFilter(last);
        const std::vector<std::int32_t> incremental = WalkIds(*c);
        EXPECT_FALSE(incremental.empty());
        asked.Calls = 0;
        c->ActivateFilter(nullptr);
        EXPECT_EQ(WalkIds(*c), incremental) << "the same as a full recompute";
        EXPECT_EQ(asked.Calls, c->GetTableRecordCount()) << "a full recompute asks about every record";
        c->DeactivateFilter(text);
        const std::vector<std::int32_t> withoutText = WalkIds(*c);
        EXPECT_GT(withoutText.size(), incremental.size()) << "the routine's Result is not narrowed any more";
        c->DropFilter(nullptr);
    }
    EXPECT_EQ(WalkIds(*plain_), WalkIds(*indexed_));
}

// A change by another session noticed while a filter's set is computed
// starts the computation over, so no record is judged by its old values.
// A change seen during the computation starts it over, as often as the one
// bound of re-synchronisations allows; a table that keeps changing then
// fails with err::RecordChanged naming it instead of keeping the cursor for
// ever, and the cursor stays usable.
TEST_F(CursorFilters, AChangeSeenDuringTheComputationStartsItOverUpToTheBound) {
    enum : std::uint16_t { wId = 1, wQty, wPad1, wPad2, wPad3, wPad4 };
    {
        // Wide records: more than one read of the computation holds.
        std::vector<TFieldDescriptor> fields = {
            MakeField(wId, "ID", eftInteger, 0, efsAutoIncrement), MakeField(wQty, "Qty", eftInteger),
            MakeField(wPad1, "Pad1", eftString, 250), MakeField(wPad2, "Pad2", eftString, 250),
            MakeField(wPad3, "Pad3", eftString, 250), MakeField(wPad4, "Pad4", eftString, 250)};
        std::vector<TIndexDescriptor> indexes = {MakeIndex("", {wId}, true)};
        TDataCursor& c = NewCursor("wide");
        c.SetExclusive(true);
        c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                       .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                       .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
        c.Close(false);
    }
    TDataSession other;
    TDataCursor theirs(other.OpenDirectory("db", dir_.Dir()));
    theirs.SetTableName("wide");
    theirs.Open();
    constexpr std::int32_t kRows = 1200;
    ASSERT_GT(static_cast<std::int64_t>(kRows) * theirs.Table()->DataFile()->RecordLength(), std::int64_t{1} << 20);
    std::vector<std::uint8_t> r(static_cast<std::size_t>(theirs.RecordSize()));
    for (std::int32_t qty = 1; qty <= kRows; ++qty) {
        theirs.InitRecord(r.data());
        theirs.SetFieldValue(wQty, r.data(), &qty, false);
        theirs.SetFieldValue(wPad1, r.data(), "pad", false);
        theirs.InsertRecord(r.data(), false);
    }
    struct TChanger {
        TDataCursor* Theirs;
        TDataCursor* Mine = nullptr;
        std::int32_t ChangesLeft = 0;
        std::int32_t Computations = 0;
        std::int32_t Calls = 0;
    };
    // Keeps Qty below 50; at the start of a computation, while it has
    // changes left, the other session raises record 2's Qty, which this
    // computation reads before its next read of the file sees the change.
    auto routine = [](void* context, const std::uint8_t* record, std::int32_t physicalNo) {
        auto& k = *static_cast<TChanger*>(context);
        ++k.Calls;
        if (physicalNo == 1) ++k.Computations;
        if (physicalNo == 1 && k.ChangesLeft > 0) {
            --k.ChangesLeft;
            TDataCursor& t = *k.Theirs;
            std::vector<std::uint8_t> key(static_cast<std::size_t>(t.RecordSize()), 0);
            const std::int32_t id = 2;
            std::memcpy(key.data() + 5, &id, 4);
            if (!t.FindKey(false, key.data(), 1, false, 0, nullptr)) return false;
            std::vector<std::uint8_t> seen(t.WorkRecord(), t.WorkRecord() + t.RecordSize());
            t.GetCurrentRecord(seen.data(), true);
            const std::int32_t qty = 70 + k.Computations;
            t.SetFieldValue(wQty, seen.data(), &qty, false);
            t.ModifyRecord(seen.data(), true, false);
        }
        std::int32_t qty = 0;
        bool isNull = false;
        k.Mine->GetFieldValue(wQty, record, &qty, isNull);
        return qty < 50;
    };
    std::vector<std::int32_t> passing = {1};
    for (std::int32_t id = 3; id < 50; ++id) passing.push_back(id);
    std::vector<std::int32_t> all;
    for (std::int32_t id = 1; id <= kRows; ++id) all.push_back(id);

    const struct {
        std::int32_t Changes;
        bool Fails;
    } cases[] = {{1, false}, {kChangedRetries, false}, {kChangedRetries + 1, true}, {1000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Changes);
        TChanger changer{&theirs};
        changer.ChangesLeft = c.Changes;
        TDataCursor& mine = NewCursor("wide");
        mine.Open();
        changer.Mine = &mine;
        TFilter* filter = nullptr;
        mine.AddFilter({.Context = &changer, .Routine = routine, .AllowComplement = true}, filter);
        if (!c.Fails) {
            mine.ActivateFilter(filter);
            EXPECT_EQ(changer.Computations, c.Changes + 1) << "each change started the computation over";
            EXPECT_GT(changer.Calls, kRows);
            EXPECT_EQ(WalkIds(mine), passing);
        } else {
            try {
                mine.ActivateFilter(filter);
                ADD_FAILURE() << "a table that keeps changing gave no error";
            } catch (const EVantrelEngineError& e) {
                EXPECT_EQ(e.GetError(0).ErrorCode, err::RecordChanged);
                EXPECT_NE(std::string(e.what()).find("table 'wide"), std::string::npos) << e.what();
            }
            EXPECT_EQ(changer.Computations, kChangedRetries + 1) << "the bound, not the writer, ended it";
            changer.ChangesLeft = 0;
            mine.DropFilter(filter);
            EXPECT_EQ(WalkIds(mine), all) << "the cursor reads on after the error";
        }
        mine.Close(false);
    }
    theirs.Close(false);
}

// Records tested one by one are read in runs of the file past the record
// cache; they must still be the records as this session sees them. Each
// filter is compared with its condition judged on what an unfiltered walk
// reads: with deleted records and NULL values, in runs split at their size
// and at wide gaps, encrypted, with records changed, added and deleted by an
// open transaction (held only in the cache), and with records another
// session changed after the filter was activated.
TEST_F(CursorFilters, TestedRecordsAreTheRecordsTheSessionSees) {
    enum : std::uint16_t { sId = 1, sQty, sPrice, sPad1, sPad2, sPad3, sPad4 };
    struct TRow {
        std::int32_t Id = 0;
        std::optional<std::int32_t> Qty;
        std::optional<double> Price;
    };
    struct TCase {
        const char* Text;
        bool (*Passes)(const TRow&);
    };
    // Ordering reads NULL as zero; equality never holds for it.
    const TCase cases[] = {
        {"Price < 5", [](const TRow& r) { return r.Price.value_or(0) < 5; }},
        {"Price >= 2.5", [](const TRow& r) { return r.Price.value_or(0) >= 2.5; }},
        {"Qty + 0 >= 3", [](const TRow& r) { return r.Qty.value_or(0) >= 3; }},
        {"Qty = 2 AND Price + 0 > 3", [](const TRow& r) { return r.Qty == 2 && r.Price.value_or(0) > 3; }},
        {"ID IN (5, 400, 402, 1150) AND Price + 0 < 5",
         [](const TRow& r) {
             return (r.Id == 5 || r.Id == 400 || r.Id == 402 || r.Id == 1150) && r.Price.value_or(0) < 5;
         }},
    };
    auto row = [](TDataCursor& c, std::optional<std::int32_t> qty, std::optional<double> price) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        c.InitRecord(r.data());
        c.SetFieldValue(sQty, r.data(), qty ? &*qty : nullptr, false);
        c.SetFieldValue(sPrice, r.data(), price ? &*price : nullptr, false);
        c.SetFieldValue(sPad1, r.data(), "pad", false);
        return r;
    };
    auto read = [](const TDataCursor& c, const std::uint8_t* record) {
        TRow r;
        r.Id = RecordId(record);
        std::int32_t qty = 0;
        double price = 0;
        bool isNull = false;
        c.GetFieldValue(sQty, record, &qty, isNull);
        if (!isNull) r.Qty = qty;
        c.GetFieldValue(sPrice, record, &price, isNull);
        if (!isNull) r.Price = price;
        return r;
    };
    auto rows = [&](TDataCursor& c) {
        std::vector<TRow> all;
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(record.data()) == 0) all.push_back(read(c, record.data()));
        return all;
    };
    auto expected = [](const std::vector<TRow>& all, bool (*passes)(const TRow&)) {
        std::vector<std::int32_t> ids;
        for (const TRow& r : all) {
            if (passes(r)) ids.push_back(r.Id);
        }
        return ids;
    };
    // Odd quantities, judged by a routine of the caller.
    auto oddQty = [](void* context, const std::uint8_t* record, std::int32_t) {
        std::int32_t qty = 0;
        bool isNull = false;
        static_cast<TDataCursor*>(context)->GetFieldValue(sQty, record, &qty, isNull);
        return !isNull && qty % 2 != 0;
    };
    auto check = [&](TDataCursor& c, const std::string& when) {
        const std::vector<TRow> all = rows(c);
        for (const TCase& k : cases) EXPECT_EQ(Filtered(c, k.Text), expected(all, k.Passes)) << k.Text << when;
        TFilter* filter = nullptr;
        c.AddFilter({.Context = &c, .Routine = oddQty, .AllowComplement = true}, filter);
        c.ActivateFilter(filter);
        EXPECT_EQ(WalkIds(c), expected(all, [](const TRow& r) { return r.Qty && *r.Qty % 2 != 0; }))
            << "routine" << when;
        c.DropFilter(filter);
    };

    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const std::string table = encrypted ? "secret" : "seen";
        // Wide records: a whole pass takes more than one read.
        const std::int32_t rowCount = encrypted ? 300 : 1200;
        {
            std::vector<TFieldDescriptor> fields = {
                MakeField(sId, "ID", eftInteger, 0, efsAutoIncrement), MakeField(sQty, "Qty", eftInteger),
                MakeField(sPrice, "Price", eftFloat),          MakeField(sPad1, "Pad1", eftString, 250),
                MakeField(sPad2, "Pad2", eftString, 250),      MakeField(sPad3, "Pad3", eftString, 250),
                MakeField(sPad4, "Pad4", eftString, 250)};
            std::vector<TIndexDescriptor> indexes = {MakeIndex("", {sId}, true), MakeIndex("ByQty", {sQty})};
            TDataCursor& maker = NewCursor(table);
            maker.SetExclusive(true);
            maker.CreateTable({.UserMajorVersion = 1, .Encrypted = encrypted, .Password = encrypted ? "pw" : "",
                               .BlobBlockSize = 512, .FieldCount = static_cast<std::int32_t>(fields.size()),
                               .Fields = fields.data(), .IndexCount = 1, .Indexes = indexes.data(),
                               .AllowNoPrimaryIndex = true});
            maker.Close(false);
        }
        if (encrypted) session_->AddPassword("pw");
        TDataCursor& c = NewCursor(table);
        c.Open();
        if (!encrypted) {
            ASSERT_GT(static_cast<std::int64_t>(rowCount) * c.Table()->DataFile()->RecordLength(),
                      std::int64_t{1} << 20);
        }
        for (std::int32_t id = 1; id <= rowCount; ++id) {
            std::optional<std::int32_t> qty;
            if (id % 11 != 0) qty = id % 9 - 2;
            std::optional<double> price;
            if (id % 13 != 0) price = static_cast<double>(id % 40) / 4.0;
            c.InsertRecord(row(c, qty, price).data(), false);
        }
        auto find = [&](std::int32_t id) {
            std::vector<std::uint8_t> key(static_cast<std::size_t>(c.RecordSize()), 0);
            std::memcpy(key.data() + 5, &id, 4);
            return c.FindKey(false, key.data(), 1, false, 0, nullptr);
        };
        for (std::int32_t id = 7; id <= rowCount; id += 7) {
            ASSERT_TRUE(find(id));
            c.DeleteRecord(nullptr, true);
        }
        check(c, "");

        directory_->StartTransaction();
        for (std::int32_t id = 1; id <= rowCount; id += 23) {
            if (!find(id)) continue;
            std::vector<std::uint8_t> r(c.WorkRecord(), c.WorkRecord() + c.RecordSize());
            c.GetCurrentRecord(r.data(), true);
            const double price = id % 2 ? 1.0 : 9.0;
            c.SetFieldValue(sPrice, r.data(), &price, false);
            c.SetFieldValue(sQty, r.data(), id % 3 ? nullptr : &id, false);
            c.ModifyRecord(r.data(), true, false);
        }
        for (std::int32_t id = 5; id <= rowCount; id += 101) {
            if (find(id)) c.DeleteRecord(nullptr, true);
        }
        for (std::int32_t k = 0; k < 20; ++k) {
            c.InsertRecord(row(c, k % 5, k % 4 == 0 ? std::nullopt : std::optional<double>(k / 2.0)).data(), false);
        }
        check(c, " inside a transaction");
        directory_->Rollback();
        check(c, " after a rollback");

        // Another session changes a passing and a failing record once the
        // filter's set is made; the walk that follows, reaching them past
        // records this session has not cached, sees both. (The transaction
        // grew the cache: opened again, the table starts with next to none.)
        c.Close(false);
        c.Open();
        TDataSession other;
        if (encrypted) other.AddPassword("pw");
        TDataCursor theirs(other.OpenDirectory("db", dir_.Dir()));
        theirs.SetTableName(table);
        theirs.Open();
        TFilter* filter = nullptr;
        c.AddFilter({.Text = "Price < 5", .OwnsExpression = true, .AllowComplement = true}, filter);
        c.ActivateFilter(filter);
        for (const auto& [id, price] : {std::pair{121, 9.0}, std::pair{150, 1.0}}) {
            std::vector<std::uint8_t> key(static_cast<std::size_t>(theirs.RecordSize()), 0);
            std::memcpy(key.data() + 5, &id, 4);
            ASSERT_TRUE(theirs.FindKey(false, key.data(), 1, false, 0, nullptr));
            std::vector<std::uint8_t> r(theirs.WorkRecord(), theirs.WorkRecord() + theirs.RecordSize());
            theirs.GetCurrentRecord(r.data(), true);
            theirs.SetFieldValue(sPrice, r.data(), &price, false);
            theirs.ModifyRecord(r.data(), true, false);
        }
        const std::vector<std::int32_t> seen = WalkIds(c);
        c.DropFilter(filter);
        const std::vector<std::int32_t> now = expected(rows(c), cases[0].Passes);
        EXPECT_EQ(seen, now) << "after another session's change";
        EXPECT_FALSE(std::count(seen.begin(), seen.end(), 121));
        EXPECT_TRUE(std::count(seen.begin(), seen.end(), 150));
        theirs.Close(false);
    }
}

// The stepping after an activation takes the records the computation kept
// from its own reads, while nothing can have changed them: a record this
// session changed afterwards (through another cursor of a shared table, or
// the cursor itself on an exclusive one), and that left the cache, reads
// as changed.
TEST_F(CursorFilters, KeptRecordsGiveWayToChangesOfTheSession) {
    enum : std::uint16_t { kId = 1, kQty, kNote, kPad1, kPad2, kPad3 };
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        const std::string table = exclusive ? "mine" : "ours";
        {
            // Wide records: the cache holds few of them.
            std::vector<TFieldDescriptor> fields = {
                MakeField(kId, "ID", eftInteger, 0, efsAutoIncrement), MakeField(kQty, "Qty", eftInteger),
                MakeField(kNote, "Note", eftString, 20),      MakeField(kPad1, "Pad1", eftString, 250),
                MakeField(kPad2, "Pad2", eftString, 250),     MakeField(kPad3, "Pad3", eftString, 250)};
            std::vector<TIndexDescriptor> indexes = {MakeIndex("", {kId}, true)};
            TDataCursor& maker = NewCursor(table);
            maker.SetExclusive(true);
            maker.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                               .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                               .Indexes = indexes.data(), .AllowNoPrimaryIndex = true});
            maker.Close(false);
        }
        TDataCursor& c = NewCursor(table);
        c.SetExclusive(exclusive);
        c.Open();
        // An exclusive table has one cursor: it changes the records itself.
        TDataCursor& d = exclusive ? c : NewCursor(table);
        if (!exclusive) d.Open();
        constexpr std::int32_t kRows = 600;
        ASSERT_LT(c.Table()->DataFile()->CacheSize(), kRows / 2);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        for (std::int32_t id = 1; id <= kRows; ++id) {
            c.InitRecord(r.data());
            const std::int32_t qty = id % 4;
            c.SetFieldValue(kQty, r.data(), &qty, false);
            c.SetFieldValue(kNote, r.data(), "old", false);
            c.InsertRecord(r.data(), false);
        }
        // Opened again: the cache the inserts grew starts at its own size.
        if (!exclusive) d.Close(false);
        c.Close(false);
        c.Open();
        if (!exclusive) d.Open();
        TFilter* filter = nullptr;
        c.AddFilter({.Text = "Qty + 0 = 1", .OwnsExpression = true}, filter);
        c.ActivateFilter(filter);
        auto find = [&](std::int32_t id) {
            std::vector<std::uint8_t> key(static_cast<std::size_t>(d.RecordSize()), 0);
            std::memcpy(key.data() + 5, &id, 4);
            return d.FindKey(false, key.data(), 1, false, 0, nullptr);
        };
        // Records 5 and 401 (both passing) get a new note, then finding the
        // other passing records pushes them out of the cache.
        for (const std::int32_t id : {5, 401}) {
            ASSERT_TRUE(find(id));
            std::vector<std::uint8_t> seen(d.WorkRecord(), d.WorkRecord() + d.RecordSize());
            d.GetCurrentRecord(seen.data(), true);
            d.SetFieldValue(kNote, seen.data(), "new", false);
            d.ModifyRecord(seen.data(), true, false);
        }
        for (std::int32_t id = 1; id <= kRows; id += 4) {
            if (id == 5 || id == 401) continue;
            ASSERT_TRUE(find(id));
        }
        std::vector<std::int32_t> ids;
        std::vector<std::string> notes;
        c.First();
        while (c.Next(r.data()) == 0) {
            ids.push_back(RecordId(r.data()));
            char note[21] = {};
            bool isNull = false;
            c.GetFieldValue(kNote, r.data(), note, isNull);
            notes.push_back(note);
        }
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(kRows / 4));
        for (std::size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(notes[i], ids[i] == 5 || ids[i] == 401 ? "new" : "old") << "record " << ids[i];
        }
        c.DropFilter(filter);
        c.Close(false);
        if (!exclusive) d.Close(false);
    }
}

using ::testing_support::RunOnStack;

TEST_F(CursorFilters, ALongInListTakesNoStackPerItem) {
    CreateBoth();
    std::string items = "0";
    for (int i = 1; i < 20000; ++i) items += ", " + std::to_string(i);
    // The constant side is looked through for columns when the comparison
    // is put column first.
    const std::string text = "(5 IN (" + items + ")) = (Qty > 0)";
    std::vector<std::int32_t> ids;
    RunOnStack(512 << 10, [&] { ids = Filtered(*indexed_, text); });
    EXPECT_EQ(ids, Filtered(*indexed_, "Qty > 0"));
}

TEST_F(CursorFilters, BadFiltersAndLimits) {
    CreateBoth();
    TFilter* filter = nullptr;
    auto code = [&](const std::string& text) -> std::uint16_t {
        try {
            indexed_->AddFilter({.Text = text, .OwnsExpression = true, .AllowComplement = true}, filter);
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
        return 0;
    };
    EXPECT_EQ(code(""), err::FilterError);
    EXPECT_EQ(code("Qty +"), err::FilterError);
    EXPECT_EQ(code("Qty + 1"), err::FilterError) << "not a boolean";
    EXPECT_EQ(code("Nothing = 1"), err::FilterError);
    // Nesting far beyond the parser's limit is refused, not a stack overflow.
    EXPECT_EQ(code(std::string(6000, '(') + "Qty > 0" + std::string(6000, ')')), err::FilterError);
    EXPECT_EQ(indexed_->FilterCount(), 0) << "a failed text makes no filter";
    for (int i = 0; i < kMaxFilters; ++i) ASSERT_EQ(code("Qty > " + std::to_string(i)), 0);
    EXPECT_EQ(code("Qty > 0"), err::TooManyFilters);
    indexed_->DropFilter(nullptr);
    TFilter stranger(indexed_);
    EXPECT_THROW(indexed_->DropFilter(&stranger), EVantrelEngineError);
}

}  // namespace
}  // namespace vantrel
