// Filters: the same records whether an index serves a condition or each
// record is tested, NULL rules included; records changed under an active
// filter; filter errors and limits.
#include <gtest/gtest.h>

#include <random>

#include "cursor_fixture.h"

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
            c.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<std::int32_t>(f.size()), f.data(),
                          static_cast<std::int32_t>(indexes.size()) - 1, indexes.data(), true, false);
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

    std::vector<std::int32_t> Filtered(TDataCursor& c, const std::string& text, std::uint8_t* level = nullptr) {
        TFilter* filter = nullptr;
        c.AddFilter(nullptr, text, nullptr, true, nullptr, false, true, false, false, filter);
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
        EXPECT_EQ(level, k.Level) << k.Text;
        if (k.Level != 0) {
            EXPECT_FALSE(tested.empty()) << k.Text;
        }
    }
}

TEST_F(CursorFilters, ChangedRecordsAreInOrOutByTheSameRule) {
    CreateBoth();
    for (TDataCursor* c : {plain_, indexed_}) {
        TFilter* filter = nullptr;
        c->AddFilter(nullptr, "Qty < 1", nullptr, true, nullptr, false, true, false, false, filter);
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

TEST_F(CursorFilters, BadFiltersAndLimits) {
    CreateBoth();
    TFilter* filter = nullptr;
    auto code = [&](const std::string& text) -> std::uint16_t {
        try {
            indexed_->AddFilter(nullptr, text, nullptr, true, nullptr, false, true, false, false, filter);
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
        return 0;
    };
    EXPECT_EQ(code(""), err::FilterError);
    EXPECT_EQ(code("Qty +"), err::FilterError);
    EXPECT_EQ(code("Qty + 1"), err::FilterError) << "not a boolean";
    EXPECT_EQ(code("Nothing = 1"), err::FilterError);
    EXPECT_EQ(indexed_->FilterCount(), 0) << "a failed text makes no filter";
    for (int i = 0; i < kMaxFilters; ++i) ASSERT_EQ(code("Qty > " + std::to_string(i)), 0);
    EXPECT_EQ(code("Qty > 0"), err::TooManyFilters);
    indexed_->DropFilter(nullptr);
    TFilter stranger(indexed_);
    EXPECT_THROW(indexed_->DropFilter(&stranger), EVantrelEngineError);
}

}  // namespace
}  // namespace vantrel
