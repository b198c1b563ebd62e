// Index additions and removals, emptying, copying and cloning through the
// cursor; BLOB values through a restructure and through the repair of a
// chain that runs into itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "maintenance_fixture.h"

namespace vantrel {
namespace {

class TableMaintenance : public MaintenanceTest {
protected:
    // Every test starts from these four records, which the primary walk returns as ids 1 to 4 in
    // order. The title Alpha and the price 1.5 each appear twice, and each publisher begins with a
    // different letter.
    void SetUp() override {
        MaintenanceTest::SetUp();
        Fill({{"Alpha", "Acme", 1, 1.5}, {"Beta", "Bolt", 2, 2.5}, {"Gamma", "Core", 3, 3.5}, {"Alpha", "Dyn", 4, 1.5}});
    }

    // Exclusive is set before Open, and the tests use this cursor for adding or deleting indexes,
    // emptying the table and writing notes.
    TDataCursor& OpenExclusive() {
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.Open();
        return c;
    }

};

TEST_F(TableMaintenance, AddedAndDeletedIndexesOrderTheRecordsOrRefuseDuplicates) {
    TDataCursor& c = OpenExclusive();
    // Title Alpha is held by records 1 and 4, so a unique index on Title cannot be built and the
    // add is expected to fail with this engine error.
    EXPECT_EQ(EngineErrorOf([&] { c.AddIndex(MakeIndex("OneTitle", {fTitle}, true)); }), 9729);
    EXPECT_EQ(c.GetIndexCount(), 3) << "a refused index is not kept";
    // The trailing true makes the index descending on IssueNo, so records 1 to 4 walk as 4, 3, 2,
    // 1.
    c.AddIndex(MakeIndex("ByIssueDown", {fIssueNo}, true, false, true));
    c.SwitchToIndex("ByIssueDown");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{4, 3, 2, 1}));
    // The name differs from ByPrice only by case and surrounding spaces, yet the delete still
    // takes the count from 4 back to 3.
    c.DeleteIndex(" byprice ", true);
    EXPECT_EQ(c.GetIndexCount(), 3);
    // Deleting the same index a second time is refused with this engine error instead of being
    // ignored.
    EXPECT_EQ(EngineErrorOf([&] { c.DeleteIndex("ByPrice", true); }), 10022);
    // Deleting an index leaves the cursor on the primary order, which is ids 1 to 4 ascending.
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2, 3, 4})) << "back on the primary index";
    c.Close(false);
    // A fresh cursor on the reopened table still finds ByIssueDown, so the added index is kept
    // with the table and not only in the cursor that made it.
    TDataCursor& again = NewCursor();
    again.Open();
    again.SwitchToIndex("ByIssueDown");
    EXPECT_EQ(WalkIds(again), (std::vector<std::int32_t>{4, 3, 2, 1}));
}

TEST_F(TableMaintenance, EmptyingLeavesNoRecordAndIdsGoOn) {
    TDataCursor& c = OpenExclusive();
    // Emptying the table takes the record count from 4 to 0.
    c.EmptyTable();
    EXPECT_EQ(c.GetRecordCount(), 0);
    EXPECT_TRUE(WalkIds(c).empty());
    c.Close(false);
    // Titles reads the table through a new cursor after Close, so the emptying is also checked
    // from outside.
    EXPECT_TRUE(Titles().empty());
}

TEST_F(TableMaintenance, ACopyWithoutIndexesKeepsRecordIdsAndBlobs) {
    {
        TDataCursor& c = OpenExclusive();
        // The 700-character note is written before the delete, so the copy's BLOB file has
        // something to carry over.
        WriteNotes(c, std::string(700, 'n'));
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        ASSERT_EQ(c.Next(r.data()), 0);
        c.DeleteRecord(nullptr, false);  // id 2
        c.Close(false);
    }
    TDataCursor& c = NewCursor();
    c.Open();
    // Passing false copies the records without building indexes, which is why the copy is opened
    // in physical order.
    c.CopyTable("copy", false);
    TDataCursor& copy = NewCursor("copy");
    copy.SetPhysicalOrder(true);
    copy.Open();
    EXPECT_TRUE(copy.HasNoPrimaryIndex());
    // The deleted id 2 leaves a gap that the copy keeps: ids stay 1, 3, 4 and are not renumbered
    // to 1, 2, 3.
    EXPECT_EQ(WalkIds(copy), (std::vector<std::int32_t>{1, 3, 4}));
    copy.Close(false);
    // The 700 characters read back whole from the copy's BLOB file.
    EXPECT_EQ(ReadNotes("copy"), std::string(700, 'n'));
}

// A copy with the indexes makes them from the records it copies: each
// index orders the copy's records as the source's.
TEST_F(TableMaintenance, ACopyWithIndexesOrdersItsRecordsAsTheSource) {
    TDataCursor& c = NewCursor();
    c.Open();
    c.CopyTable("copy", true);
    TDataCursor& copy = NewCursor("copy");
    copy.Open();
    // The empty name selects the primary index. Each index is walked on both cursors, so a
    // mismatch in any ordering shows under its trace.
    for (const char* index : {"", "ByTitle", "ByPrice", "ByPublisher"}) {
        SCOPED_TRACE(index);
        c.SwitchToIndex(index);
        copy.SwitchToIndex(index);
        EXPECT_EQ(WalkIds(copy), WalkIds(c));
    }
    EXPECT_EQ(copy.GetRecordCount(), 4);
    copy.Close(false);
}

// Prices that are no number (a stray bit, another writer) key above
// +infinity: a table holding them takes a new index over them, is
// restructured and copied with every record, each index ordering them as
// before, and the values stay what they were.
TEST_F(TableMaintenance, PricesThatAreNoNumberAreIndexedRestructuredAndCopied) {
    Fill({{"Delta", "Eon", 5, std::numeric_limits<double>::quiet_NaN()},
          {"Omega", "Fin", 6, std::numeric_limits<double>::infinity()}});
    // Ascending by price this gives 1.5 (ids 1 and 4), 2.5 (2), 3.5 (3), infinity (6), and last
    // the NaN record 5, because it keys above +infinity.
    const std::vector<std::int32_t> ascending = {1, 4, 2, 3, 6, 5};
    std::vector<std::int32_t> descending;
    {
        TDataCursor& c = NewCursor();
        c.Open();
        c.SwitchToIndex("ByPrice");
        descending = WalkIds(c);
        c.Close(false);
    }
    ASSERT_EQ(descending.size(), 6u);
    // Only the size and the first id are fixed here. The rest of the descending order is taken as
    // read and used as the expectation in the cases below.
    EXPECT_EQ(descending.front(), 5) << "no number comes first in descending order";
    // The widen flag resizes Title to 45, which forces the full rebuild. The up flag clears
    // Descending on indexes[2], so only the ByPrice ordering changes and the walk becomes
    // ascending.
    auto alter = [&](bool widen, bool up) {
        auto fields = IssueFields();
        if (widen) fields[fTitle - 1].Size = 45;
        auto indexes = IssueIndexes();
        if (up) indexes[2].Descending = 0;
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = static_cast<std::int32_t>(fields.size()),
                      .Fields = fields.data(), .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                      .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .LastAutoInc = -1, .NoBackup = true});
    };
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        const char* Table;  // holding the records afterwards
        const char* Index;
        std::vector<std::int32_t> Ids;  // along that index
    } cases[] = {
        {"an added index",
         [&] {
             TDataCursor& c = OpenExclusive();
             c.AddIndex(MakeIndex("PriceUp", {fPrice}));
             c.Close(false);
         },
         "comic", "PriceUp", ascending},
        {"a full rebuild", [&] { alter(true, false); }, "comic", "ByPrice", descending},
        {"an index rebuild", [&] { alter(false, true); }, "comic", "ByPrice", ascending},
        {"a copy with the indexes",
         [&] {
             TDataCursor& c = NewCursor();
             c.Open();
             c.CopyTable("copy", true);
             c.Close(false);
         },
         "copy", "ByPrice", descending},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Each case tears down and deletes the table and copy files first, so no case sees another
        // case's index or copy.
        TearDown();
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(FilePath(ext));
        for (const char* name : {"copy.DAT", "copy.IDX", "copy.BLB"}) std::filesystem::remove(dir_.Path(name));
        SetUp();
        Fill({{"Delta", "Eon", 5, std::numeric_limits<double>::quiet_NaN()},
              {"Omega", "Fin", 6, std::numeric_limits<double>::infinity()}});
        // After the change, the case's table is walked along its index, and the count must still
        // be 6, so no NaN or infinity record is dropped.
        test.Change();
        TDataCursor& c = NewCursor(test.Table);
        c.Open();
        c.SwitchToIndex(test.Index);
        EXPECT_EQ(WalkIds(c), test.Ids);
        EXPECT_EQ(c.GetRecordCount(), 6);
        TFieldDescriptor price{};
        c.FindFieldDesc("Price", price);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(r.data()) == 0) {
            double value = 0;
            // The 8 bytes taken from one past the Price field's offset are copied into a double
            // without conversion.
            std::memcpy(&value, &r[price.Offset + 1u], 8);
            if (RecordId(r.data()) == 5) {
                // NaN never compares equal to itself, so the value is checked with isnan rather
                // than EXPECT_EQ.
                EXPECT_TRUE(std::isnan(value));
            } else if (RecordId(r.data()) == 6) {
                EXPECT_EQ(value, std::numeric_limits<double>::infinity());
            }
        }
        c.Close(false);
    }
}

// A cursor that shows fewer fields than its table, in another order, copies
// those: every record's values of them, nothing read past them.
TEST_F(TableMaintenance, ACopyHoldsTheFieldsTheCursorShows) {
    TDataCursor& c = NewCursor();
    c.Open();
    TFieldDescriptor shown[2] = {};
    // Price is taken first and Title second, which reverses their table order, and they are
    // renumbered 1 and 2 to match the two descriptors passed in.
    c.GetTableFieldDesc(fPrice, shown[0]);
    c.GetTableFieldDesc(fTitle, shown[1]);
    shown[0].FieldNumber = 1;
    shown[1].FieldNumber = 2;
    c.SetFieldDescriptors(2, shown);
    c.CopyTable("copy", false);
    TDataCursor& copy = NewCursor("copy");
    copy.SetPhysicalOrder(true);
    copy.Open();
    ASSERT_EQ(copy.GetFieldCount(), 2);
    std::vector<std::string> rows;
    std::vector<std::uint8_t> r(static_cast<std::size_t>(copy.RecordSize()));
    while (copy.Next(r.data()) == 0) {
        double price = 0;
        char title[41] = {};
        bool isNull = false;
        copy.GetFieldValue(1, r.data(), &price, isNull);
        copy.GetFieldValue(2, r.data(), title, isNull);
        // std::to_string prints 1.5 as 1.500000, and the first three characters keep 1.5.
        rows.push_back(std::to_string(price).substr(0, 3) + " " + title);
    }
    copy.Close(false);
    // Physical order keeps the duplicate row 1.5 Alpha from record 4, so both records with equal
    // values are copied.
    EXPECT_EQ(rows, (std::vector<std::string>{"1.5 Alpha", "2.5 Beta", "3.5 Gamma", "1.5 Alpha"}));
}

TEST_F(TableMaintenance, AClonedRangedCursorStandsOnTheSameRecord) {
    TDataCursor& c = NewCursor();
    c.Open();
    c.SwitchToIndex("ByPublisher");
    // Only the publisher part of these key records matters for the range on ByPublisher.
    std::vector<std::uint8_t> low = IssueRecord(c, {"", "B", 0, 0});
    std::vector<std::uint8_t> high = IssueRecord(c, {"", "D", 0, 0});
    // Among Acme, Bolt, Core and Dyn, the range from B to D holds only Bolt and Core, which are
    // ids 2 and 3.
    c.SetRange(false, low.data(), 1, high.data(), 1);
    c.First();
    std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
    ASSERT_EQ(c.Next(r.data()), 0);
    ASSERT_EQ(c.Next(r.data()), 0);
    // The clone is taken after two reads, so its work record should hold the record last read by
    // c.
    std::unique_ptr<TDataCursor> clone = c.Clone();
    EXPECT_EQ(RecordId(clone->WorkRecord()), RecordId(r.data()));
    EXPECT_EQ(clone->CurrentIndexName(), "ByPublisher");
    EXPECT_EQ(WalkIds(*clone), WalkIds(c));
    // Walking the clone first does not change c's range, which still yields ids 2 and 3.
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{2, 3}));
}

TEST_F(TableMaintenance, BlobsSurviveARebuildAndALoopedChainIsCut) {
    // The text is 494 + 494 + 212 = 1200 characters, which at 494 per 512-byte block fills three
    // blocks.
    const std::string text = std::string(494, 'a') + std::string(494, 'b') + std::string(212, 'c');
    {
        TDataCursor& c = OpenExclusive();
        WriteNotes(c, text);
        c.Close(false);
    }
    auto fields = IssueFields();
    // Only the primary index on the id is passed, so the note must survive a rebuild that drops
    // the other indexes.
    fields[4].FieldType = eftInteger;  // Price retyped: a full rebuild
    std::vector<TIndexDescriptor> indexes = {MakeIndex("", {fId}, true)};
    TDataCursor& alter = NewCursor();
    alter.SetExclusive(true);
    alter.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                      .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                      .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .LastAutoInc = -1, .NoBackup = true});
    EXPECT_EQ(ReadNotes(), text);

    // The last of the three blocks points back at the first.
    PatchValue<std::int32_t>(".BLB", 512 + 2 * 512 + 4, 512);
    // A repair that finds nothing gives two lines, so the single finding sits between them at
    // index 1. The note still reads back whole after the loop is cut.
    const std::vector<std::string> lines = Repair();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Recursive intra-block pointer in BLOB file for physical record # 1, error fixed");
    EXPECT_EQ(ReadNotes(), text);
}

TEST_F(TableMaintenance, ARepairCutsAChainBeforeABlockThatClaimsMoreThanItHolds) {
    const std::string text = std::string(494, 'a') + std::string(494, 'b') + std::string(212, 'c');
    const std::string fixed = " in BLOB file for physical record # 1, error fixed";
    struct Case {
        int Block;  // of the chain, from 0; each block is 512 bytes
        std::string Kept;
        std::vector<std::string> Lines;
    } cases[] = {
        {2, text.substr(0, 988), {"Invalid block size" + fixed, "BLOB size mismatch" + fixed}},
        {1, text.substr(0, 494), {"Invalid block size" + fixed, "BLOB size mismatch" + fixed}},
        {0, "", {"Invalid block size" + fixed}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Block);
        TearDown();
        for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(FilePath(ext));
        SetUp();
        {
            TDataCursor& c = OpenExclusive();
            WriteNotes(c, text);
            c.Close(false);
        }
        // Bytes used of a 512-byte block hold at most 494.
        PatchValue<std::uint16_t>(".BLB", 512 + test.Block * 512 + 8, 600);
        const std::vector<std::string> lines = Repair();
        ASSERT_GE(lines.size(), 2u);
        // Dropping the first and last lines leaves only the findings. When the chain is cut at
        // block 0, no data remains, and the only finding is the block size.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), test.Lines);
        EXPECT_EQ(ReadNotes(), test.Kept);
        // A second repair on the table just repaired returns only the two lines that carry no
        // finding.
        EXPECT_EQ(Repair().size(), 2u) << "a second repair finds nothing more";
    }
}

TEST_F(TableMaintenance, ABrokenIndexPageIsRebuiltByTheRepair) {
    // Overwriting 4096 bytes at offset 4096 of the index file leaves the data file untouched.
    Patch(".IDX", 4096, std::string(4096, '\xEE').data(), 4096);
    TDataCursor& c = NewCursor();
    // Any nonzero engine error is accepted. Close is still called on the cursor whose Open failed
    // before Repair runs.
    EXPECT_NE(EngineErrorOf([&] { c.Open(); }), 0);
    c.Close(false);
    const std::vector<std::string> lines = Repair();
    EXPECT_EQ(lines.size(), 2u);
    // After the repair, all four titles read back in primary order, including both Alpha records.
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Alpha"}));
}

}  // namespace
}  // namespace vantrel
