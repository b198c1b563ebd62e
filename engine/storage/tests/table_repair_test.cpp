// Damaged table files: the first open refuses what the header checks find,
// and a repair brings the table back with the surviving records and a log
// line for every problem it fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "maintenance_fixture.h"

namespace vantrel {
namespace {

class TableRepair : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        Fill({{"Alpha", "Acme", 1, 1.5}, {"Beta", "Bolt", 2, 2.5}, {"Gamma", "Core", 3, 3.5}});
        recordLength_ = ReadValue<std::uint16_t>(".DAT", kRecordLengthAt);
    }
    std::int64_t RecordAt(int number) const { return DescriptorAt(7) + (number - 1) * recordLength_; }

    std::int64_t recordLength_ = 0;
};

struct TDamageCase {
    const char* Name;
    std::function<void()> Damage;
    int OpenCode;  // of the first open; 0 when it opens
    std::vector<std::string> Lines;
    std::vector<std::string> Titles;  // after the repair, in id order
};

TEST_F(TableRepair, EachDamageIsRefusedOrFoundAndRepaired) {
    const std::vector<std::string> all = {"Alpha", "Beta", "Gamma"};
    const TDamageCase cases[] = {
        {"data file version", [this] { PatchValue<std::uint8_t>(".DAT", kDataVersionAt, 3); }, 12035,
         {}, all},
        {"half a record appended",
         [this] { Append(".DAT", static_cast<std::size_t>(recordLength_ / 2)); }, 8961,
         {"Physical records not aligned on even record size boundaries, error fixed"}, all},
        {"record count", [this] { PatchValue<std::int32_t>(".DAT", kNextRecordAt, 9); }, 8961,
         {"Physical record count not correct, error fixed"}, all},
        {"record length", [this] { PatchValue<std::uint16_t>(".DAT", kRecordLengthAt, 7); }, 8961,
         {"Invalid physical record length in table header, error fixed"}, all},
        {"two fields named alike",
         [this] {
             const char name[] = "\x05title";
             Patch(".DAT", DescriptorAt(fPublisher) + 2, name, 6);
         },
         8961, {"Invalid field name (duplicate) for field Title in table header, error fixed"}, all},
        {"field name starting with a digit",
         [this] {
             const char name[] = "\x04" "9Pub";
             Patch(".DAT", DescriptorAt(fPublisher) + 2, name, 5);
         },
         8961, {"Invalid field name (first character) for field 9Pub in table header, error fixed"}, all},
        {"field offset",
         [this] { PatchValue<std::uint16_t>(".DAT", DescriptorAt(fPublisher) + 90, 12); }, 8961,
         {"Invalid field offset for field Publisher in table header, error fixed"}, all},
        {"physical size that does not fit the type",
         [this] { PatchValue<std::uint8_t>(".DAT", DescriptorAt(fTitle) + 88, 245); }, 8961, {}, all},
        {"stored field marked as an expression column",
         [this] { PatchValue<std::uint8_t>(".DAT", DescriptorAt(fPublisher) + 247, 1); }, 8961,
         {"Invalid expression column flag for field Publisher in table header, error fixed"}, all},
        {"memo without a BLOB field counted",
         [this] { PatchValue<std::int16_t>(".DAT", kBlobFieldCountAt, 0); }, 8961,
         {"Invalid BLOB field count in table header, error fixed"}, all},
        {"index end of pages far below the header",
         [this] { PatchValue<std::int32_t>(".IDX", 9, std::numeric_limits<std::int32_t>::min()); }, 8961, {}, all},
        {"BLOB end of blocks far below the header",
         [this] {
             PatchValue<std::int32_t>(".BLB", 9, 512);
             PatchValue<std::int32_t>(".BLB", 13, std::numeric_limits<std::int32_t>::min());
         },
         8961, {}, all},
        {"index root beyond the pages",
         [this] { PatchValue<std::int32_t>(".IDX", SlotAt(1) + 86, 999 * 4096); }, 8961, {}, all},
        {"index over an unknown field",
         [this] { PatchValue<std::int16_t>(".IDX", SlotAt(2) + 54, 77); }, 8961,
         {"Invalid field number 77 in index ByPrice, field removed from index",
          "Invalid key size of 0 for index ByPrice, error fixed and index removed"},
         all},
        {"record without id",
         [this] {
             PatchValue<std::int32_t>(".DAT", RecordAt(1) + 5, 0);
             PatchValue<std::int32_t>(".DAT", kLastRecordIdAt, 1);
         },
         0,
         {"Logical record ID for physical record # 1 is invalid, error fixed",
          "Invalid next available record ID (auto-increment), error fixed"},
         {"Beta", "Gamma", "Alpha"}},
        {"two records with one key",
         [this] { PatchValue<std::int32_t>(".DAT", RecordAt(3) + 5, 1); }, 0,
         {"Error rebuilding index keys for physical record # 3, error fixed but physical record deleted"},
         {"Alpha", "Beta"}},
    };
    for (const TDamageCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TearDown();
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(FilePath(ext));
        SetUp();
        test.Damage();
        TDataCursor& c = NewCursor();
        EXPECT_EQ(EngineErrorOf([&] { c.Open(); }, "comic.DAT"), test.OpenCode);
        c.Close(false);
        const std::vector<std::string> lines = Repair();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().rfind("Repair of table comic.DAT started at ", 0), 0u) << lines.front();
        EXPECT_EQ(lines.back().rfind("Repair of table comic.DAT completed at ", 0), 0u) << lines.back();
        const std::vector<std::string> found(lines.begin() + 1, lines.end() - 1);
        EXPECT_EQ(found, test.Lines);
        EXPECT_EQ(Titles(), test.Titles);
        // A second repair finds nothing more.
        EXPECT_EQ(Repair().size(), 2u);
    }
}

}  // namespace
}  // namespace vantrel
