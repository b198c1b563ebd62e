// A forward walk in physical order reads the records ahead of it in large
// runs past the record cache: what it reads is still what the session
// sees (its own changes, cached or written, and its appends win over the
// run), another session's writes are seen at the next run, and the cache
// is not filled by the walk.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/storage/table/data_table.h"

namespace vantrel {
namespace {

constexpr std::int32_t kRecords = 4000;

class CursorScan : public CursorTest {
protected:
    void SetUp() override {
        CursorTest::SetUp();
        CreateIssues();
        std::vector<TIssue> issues;
        for (std::int32_t n = 1; n <= kRecords; ++n) issues.push_back({"T" + std::to_string(n), "P", n, n * 0.5});
        Fill(issues);
        for (std::int32_t n = 1; n <= kRecords; ++n) model_[n] = n;
    }

    // The walk's cursor on the table in physical order, before the first record.
    TDataCursor& Walker() {
        TDataCursor& c = NewCursor();
        c.SetPhysicalOrder(true);
        c.Open();
        issueNo_ = Field(c, fIssueNo);
        return c;
    }
    static TFieldDescriptor Field(const TDataCursor& c, std::uint16_t number) {
        TFieldDescriptor d{};
        c.GetFieldDesc(number, d);
        return d;
    }
    std::int32_t IssueNo(const std::vector<std::uint8_t>& record) const {
        std::int32_t value = 0;
        std::memcpy(&value, &record[issueNo_.Offset + 1u], 4);
        return value;
    }
    // Sets the issue number of the record with `id` through `c`.
    void SetIssueNo(TDataCursor& c, std::int32_t id, std::int32_t value) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
        std::memcpy(record.data() + 5, &id, 4);
        ASSERT_TRUE(c.FindKey(false, record.data(), 1, false, 0, record.data()));
        ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
        std::memcpy(&record[issueNo_.Offset + 1u], &value, 4);
        c.ModifyRecord(record.data(), true, true);
        model_[id] = value;
    }
    // Walks on to the end, checking every record against the model.
    void WalkToEnd(TDataCursor& c, std::vector<std::uint8_t>& record, std::int32_t& rows, const std::string& when) {
        while (c.Next(record.data()) == 0) {
            ++rows;
            const std::int32_t id = RecordId(record.data());
            const auto it = model_.find(id);
            ASSERT_NE(it, model_.end()) << when << ": id " << id;
            EXPECT_EQ(IssueNo(record), it->second) << when << ": id " << id;
        }
    }
    // Steps `count` records from the start, checking them.
    void WalkSome(TDataCursor& c, std::vector<std::uint8_t>& record, std::int32_t count) {
        c.First();
        for (std::int32_t i = 1; i <= count; ++i) {
            ASSERT_EQ(c.Next(record.data()), 0);
            ASSERT_EQ(RecordId(record.data()), i);
            ASSERT_EQ(IssueNo(record), model_[i]);
        }
    }

    std::map<std::int32_t, std::int32_t> model_;  // issue number by id
    TFieldDescriptor issueNo_{};
};

TEST_F(CursorScan, AWalkSeesTheSessionsOwnChangesAndAppendsAheadOfIt) {
    TDataCursor& walker = Walker();
    TDataCursor& editor = NewCursor();
    editor.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(walker.RecordSize()));
    const auto cachedBefore = walker.Table()->DataFile()->CachedCount();
    WalkSome(walker, record, 10);
    ASSERT_LT(walker.Table()->DataFile()->CachedCount(), cachedBefore + 100) << "the walk leaves the cache alone";

    // Kept in the cache, dirty, by a transaction: records ahead of the
    // walk, some far ahead, in the run it holds.
    directory_->StartTransaction();
    for (const std::int32_t id : {11, 700, 2500}) SetIssueNo(editor, id, 7 * id);
    std::int32_t rows = 10;
    WalkToEnd(walker, record, rows, "inside the transaction");
    EXPECT_EQ(rows, kRecords);
    // Rolled back: the walk reads the records as they were.
    WalkSome(walker, record, 10);
    directory_->Rollback();
    for (const std::int32_t id : {11, 700, 2500}) model_[id] = id;
    rows = 10;
    WalkToEnd(walker, record, rows, "after the rollback");
    EXPECT_EQ(rows, kRecords);

    // Written back at once, and appended.
    WalkSome(walker, record, 10);
    for (const std::int32_t id : {12, 500, 3999}) SetIssueNo(editor, id, -id);
    for (std::int32_t i = 0; i < 3; ++i) {
        editor.InsertRecord(IssueRecord(editor, {"New", "P", 100000 + i, 1.0}).data(), false);
        model_[kRecords + 1 + i] = 100000 + i;
    }
    rows = 10;
    WalkToEnd(walker, record, rows, "after written changes");
    EXPECT_EQ(rows, kRecords + 3);
}

TEST_F(CursorScan, AnotherSessionsWritesAreSeenWhenTheWalkReadsOn) {
    TDataCursor& walker = Walker();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(walker.RecordSize()));
    WalkSome(walker, record, 10);

    TDataSession other;
    TDataCursor theirs(other.OpenDirectory("db", dir_.Dir()));
    theirs.SetTableName("comic");
    theirs.Open();
    // Past the run the walk holds: a record changed, one appended.
    SetIssueNo(theirs, kRecords - 1, -1);
    theirs.InsertRecord(IssueRecord(theirs, {"New", "P", 123456, 1.0}).data(), false);
    model_[kRecords + 1] = 123456;
    theirs.Close(false);

    std::int32_t rows = 10;
    WalkToEnd(walker, record, rows, "after another session's writes");
    EXPECT_EQ(rows, kRecords + 1);
}

}  // namespace
}  // namespace vantrel
