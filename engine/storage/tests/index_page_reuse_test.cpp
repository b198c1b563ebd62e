// Pages an index lets go are taken again by the next index of its slot: an
// index removed and another added in its place, or indexes rebuilt by a
// restructure, leave the end of the index file's pages where it was when
// the freed pages suffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maintenance_fixture.h"
// After the fixture, whose names it would otherwise shadow.
#include "engine/storage/index/index_file.h"
#include "index_checker.h"

namespace vantrel {
namespace {

constexpr std::int32_t kIssues = 2000;

// The issues table's indexes, ByPrice ascending: the index checker orders
// the keys of every tree bytewise.
std::vector<TIndexDescriptor> Indexes() {
    std::vector<TIndexDescriptor> indexes = IssueIndexes();
    indexes[2].Descending = 0;
    return indexes;
}

// How the middle one of the three secondary indexes is removed, and how
// one on its field is added again.
struct TChange {
    const char* Name;
    bool RemoveByRestructure;
    bool AddByRestructure;
};

class IndexPageReuse : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        Restructure(Indexes());
        std::vector<TIssue> issues;
        for (std::int32_t n = 0; n < kIssues; ++n) {
            // Titles and publishers in no order of the records.
            const std::int32_t mixed = (n * 7919) % kIssues;
            issues.push_back({"Title " + std::to_string(mixed), "Publisher " + std::to_string(mixed % 97), n,
                              static_cast<double>((n * 31) % 500) / 4});
        }
        Fill(issues);
        // Every index built from its sorted keys, as an added one is: an
        // index on the removed one's field needs as many pages as it had.
        Repair();
    }

    std::int64_t IndexFileSize() const {
        return static_cast<std::int64_t>(std::filesystem::file_size(FilePath(".IDX")));
    }

    // Every tree whole with every record, every free page on one chain and
    // in no tree.
    void CheckIndexes() {
        {
            TIndexFile file;
            file.SetFileName(FilePath(".IDX"));
            file.Open();
            testing_support::CheckIndexFile(file, {0, 1, 2, 3, kSysDeletedSlot});
            for (std::int32_t slot = 1; slot <= 3; ++slot) {
                EXPECT_EQ(testing_support::CheckIndexFile(file, {slot}).size(), static_cast<std::size_t>(kIssues));
            }
            file.Close();
        }
        EXPECT_EQ(Titles().size(), static_cast<std::size_t>(kIssues));
    }

    void Restructure(std::vector<TIndexDescriptor> indexes) {
        std::vector<TFieldDescriptor> fields = IssueFields();
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                      .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                      .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1, .Indexes = indexes.data(),
                      .AllowNoPrimaryIndex = true, .LastAutoInc = -1, .NoBackup = true});
    }
};

class IndexPageReuseBy : public IndexPageReuse, public ::testing::WithParamInterface<TChange> {};

TEST_P(IndexPageReuseBy, AnIndexInAFreedSlotTakesItsPagesBeforeTheFileGrows) {
    const TIndexDescriptor byPrice = Indexes()[2];
    std::vector<TIndexDescriptor> indexes = Indexes();
    indexes.erase(indexes.begin() + 2);
    const std::int64_t before = IndexFileSize();
    if (GetParam().RemoveByRestructure) {
        Restructure(indexes);
    } else {
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.Open();
        c.DeleteIndex("ByPrice", true);
        c.Close(false);
    }
    if (GetParam().AddByRestructure) {
        indexes.push_back(byPrice);
        Restructure(indexes);
    } else {
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.Open();
        c.AddIndex(byPrice);
        c.Close(false);
    }
    EXPECT_EQ(IndexFileSize(), before);
    CheckIndexes();
}

INSTANTIATE_TEST_SUITE_P(Changes, IndexPageReuseBy,
                         ::testing::Values(TChange{"cursors", false, false}, TChange{"restructures", true, true},
                                           TChange{"cursor_then_restructure", false, true},
                                           TChange{"restructure_then_cursor", true, false}),
                         [](const ::testing::TestParamInfo<TChange>& info) { return std::string(info.param.Name); });

// Two indexes that trade slots are both rebuilt: the larger one, in the
// smaller one's slot, takes the pages the other gave up while they are
// still in the other's cache, and the other then needs no more than are
// left.
TEST_F(IndexPageReuse, IndexesThatTradeSlotsTakeEachOthersPages) {
    std::vector<TIndexDescriptor> indexes = Indexes();
    std::swap(indexes[2], indexes[3]);
    const std::int64_t before = IndexFileSize();
    Restructure(indexes);
    EXPECT_EQ(IndexFileSize(), before);
    CheckIndexes();
}

}  // namespace
}  // namespace vantrel
