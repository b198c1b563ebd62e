// Cursors that follow changes made elsewhere, take over another cursor's
// position, order keys under a table's language, and find their records
// again after the index file was lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "peer_process.h"
#include "engine/storage/table/data_table.h"

namespace vantrel {
namespace {

class CursorSync : public CursorTest {
protected:
    void Fill(TDataCursor& c, std::initializer_list<TIssue> issues) {
        for (const TIssue& issue : issues) c.InsertRecord(IssueRecord(c, issue).data(), false);
    }
    std::vector<std::uint8_t> IdRecord(const TDataCursor& c, std::int32_t id) const {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(c.RecordSize()), 0);
        std::memcpy(record.data() + 5, &id, 4);
        return record;
    }
};

TEST_F(CursorSync, AnotherSessionsInsertIsSeenByRefreshAndInStrictModeAtOnce) {
    CreateIssues();
    TDataCursor& mine = NewCursor();
    mine.Open();
    Fill(mine, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 1, 2.0}});
    mine.SwitchToIndex("ByTitle");
    std::vector<std::uint8_t> record(static_cast<std::size_t>(mine.RecordSize()));
    mine.First();
    ASSERT_EQ(mine.Next(record.data()), 0);
    ASSERT_EQ(RecordId(record.data()), 1);

    TDataSession other;
    TDataDirectory* otherDirectory = other.OpenDirectory("db", dir_.Dir());
    TDataCursor theirs(otherDirectory);
    theirs.SetTableName("comic");
    theirs.Open();
    Fill(theirs, {{"Avengers", "Marvel", 1, 3.0}});

    mine.Refresh();
    EXPECT_EQ(mine.GetRecordCount(), 3);
    EXPECT_EQ(RecordId(mine.WorkRecord()), 1) << "the cursor keeps its record";
    EXPECT_EQ(mine.GetRecordNumber(), 2) << "Avengers now comes first";

    session_->StrictChangeDetection = true;
    Fill(theirs, {{"Aardvark", "DC", 1, 4.0}});
    ASSERT_EQ(mine.Next(record.data()), 0);
    EXPECT_EQ(RecordId(record.data()), 2) << "Saga follows Batman";
    EXPECT_EQ(mine.GetRecordCount(), 4) << "strict mode re-reads the headers at every operation";
    EXPECT_EQ(mine.GetRecordNumber(), 4);
    theirs.Close(false);
}

// A record miss that finds another session's write reads nothing and leaves
// the cache alone: the cursor re-synchronises at its next bracket instead of
// from inside the cache.
TEST_F(CursorSync, AMissThatSeesAChangeLeavesTheCheckToTheNextBracket) {
    struct TPlainRead : TRecordReadContext {
        std::int32_t ConsecutiveRecords(std::int32_t) override { return 1; }
    } read;
    CreateIssues();
    TDataCursor& mine = NewCursor();
    mine.Open();
    Fill(mine, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 1, 2.0}});
    mine.First();
    TDataTable& table = *mine.Table();
    TDataFile& data = *table.DataFile();
    data.DropRecords();
    TRecord* record = nullptr;
    data.GetRecord(nullptr, 2, false, false, true, record);
    data.ReleaseRecord(record);
    ASSERT_EQ(data.CachedCount(), 1);

    TDataSession other;
    TDataCursor theirs(other.OpenDirectory("db", dir_.Dir()));
    theirs.SetTableName("comic");
    theirs.Open();
    Fill(theirs, {{"Avengers", "Marvel", 1, 3.0}});

    record = nullptr;
    EXPECT_THROW(data.GetRecord(&read, 1, false, false, true, record), ETableChanged);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(data.CachedCount(), 1) << "the cache being read is not emptied";
    EXPECT_TRUE(data.IsOpen());
    EXPECT_EQ(mine.GetRecordCount(), 2) << "nothing was re-synchronised from inside the read";
    EXPECT_TRUE(table.MissSawChange());
    EXPECT_FALSE(table.ReadLocksHeld());

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(mine.RecordSize()));
    ASSERT_EQ(mine.Next(buffer.data()), 0);
    EXPECT_FALSE(table.MissSawChange());
    EXPECT_FALSE(table.ReadLocksHeld());
    EXPECT_EQ(mine.GetRecordCount(), 3) << "the bracket ran the whole check";
    theirs.Close(false);
}

// Browsing in lax mode: the cursor steps onto a record that is not cached,
// the miss sees the other session's insert, and the step ends on the right
// record with the new count, the cursor holding no lock.
TEST_F(CursorSync, AStepOntoAnUncachedRecordFollowsAnotherSessionsInsert) {
    CreateIssues();
    TDataCursor& mine = NewCursor();
    mine.Open();
    Fill(mine, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 1, 2.0}});
    mine.SwitchToIndex("ByTitle");
    mine.First();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(mine.RecordSize()));
    ASSERT_EQ(mine.Next(record.data()), 0);
    ASSERT_EQ(RecordId(record.data()), 1);

    TDataSession other;
    TDataCursor theirs(other.OpenDirectory("db", dir_.Dir()));
    theirs.SetTableName("comic");
    theirs.Open();
    Fill(theirs, {{"Avengers", "Marvel", 1, 3.0}});
    mine.Table()->DataFile()->DropRecords();

    ASSERT_EQ(mine.Next(record.data()), 0);
    EXPECT_EQ(RecordId(record.data()), 2) << "Saga follows Batman";
    EXPECT_EQ(mine.GetRecordCount(), 3);
    EXPECT_EQ(mine.GetRecordNumber(), 3) << "Avengers now comes first";
    EXPECT_FALSE(mine.Table()->ReadLocksHeld());
    theirs.Close(false);
}

// An ordered scan along an index reads its records out of their order in
// the file, most of them missing from the cache: each record read is the
// one on disk, also after another session changed, deleted and appended
// records between two scans (the file grown a little, then by much), and
// no miss keeps a lock that would stop the other session's writes.
TEST_F(CursorSync, AnOrderedScanReadsEveryRecordAsAnotherSessionLeftIt) {
    CreateIssues();
    std::map<std::int32_t, TIssue> model;  // by id
    std::vector<TIssue> issues;
    const auto add = [&](std::int32_t count) {
        issues.clear();
        for (std::int32_t i = 0; i < count; ++i) {
            const auto n = static_cast<std::int32_t>(model.size() + issues.size());
            issues.push_back({"T" + std::to_string(n * 7919 % 4513), "P", n, n * 0.5});
        }
    };
    add(3000);
    CursorTest::Fill(issues);
    for (std::size_t i = 0; i < issues.size(); ++i) model[static_cast<std::int32_t>(i) + 1] = issues[i];

    TDataCursor& mine = NewCursor();
    mine.Open();
    mine.SwitchToIndex("ByTitle");
    TFieldDescriptor title{};
    TFieldDescriptor issueNo{};
    mine.GetFieldDesc(fTitle, title);
    mine.GetFieldDesc(fIssueNo, issueNo);
    ASSERT_LT(mine.Table()->DataFile()->CacheSize(), 1500) << "the scan must miss";
    const auto scan = [&](const std::string& when) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(mine.RecordSize()));
        std::size_t rows = 0;
        mine.First();
        while (mine.Next(record.data()) == 0) {
            ++rows;
            const std::int32_t id = RecordId(record.data());
            const auto it = model.find(id);
            ASSERT_NE(it, model.end()) << when << ": id " << id;
            std::int32_t number = 0;
            std::memcpy(&number, &record[issueNo.Offset + 1u], 4);
            EXPECT_EQ(number, *it->second.IssueNo) << when << ": id " << id;
            EXPECT_STREQ(reinterpret_cast<const char*>(&record[title.Offset + 1u]), it->second.Title->c_str())
                << when << ": id " << id;
        }
        EXPECT_EQ(rows, model.size()) << when;
        EXPECT_FALSE(mine.Table()->ReadLocksHeld()) << when;
    };
    scan("the first scan");

    TDataSession other;
    TDataCursor theirs(other.OpenDirectory("db", dir_.Dir()));
    theirs.SetTableName("comic");
    theirs.Open();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(theirs.RecordSize()));
    ASSERT_TRUE(theirs.FindKey(false, IdRecord(theirs, 5).data(), 1, false, 0, record.data()));
    ASSERT_EQ(theirs.GetCurrentRecord(record.data(), true), 0);
    const std::int32_t changed = 99999;
    std::memcpy(&record[issueNo.Offset + 1u], &changed, 4);
    theirs.ModifyRecord(record.data(), true, true);
    model[5].IssueNo = changed;
    ASSERT_TRUE(theirs.FindKey(false, IdRecord(theirs, 7).data(), 1, false, 0, record.data()));
    theirs.DeleteRecord(record.data(), false);
    model.erase(7);
    scan("after a change and a deletion");

    for (const std::int32_t count : {10, 1500}) {
        const auto first = static_cast<std::int32_t>(model.size()) + 2;  // ids go on after the deleted one
        add(count);
        for (std::size_t i = 0; i < issues.size(); ++i) {
            theirs.InsertRecord(IssueRecord(theirs, issues[i]).data(), false);
            model[first + static_cast<std::int32_t>(i)] = issues[i];
        }
        scan("after " + std::to_string(count) + " more records");
    }
    theirs.Close(false);
}

TEST_F(CursorSync, SyncToCursorTakesTheOtherCursorsRecord) {
    CreateIssues();
    TDataCursor& a = NewCursor();
    a.Open();
    Fill(a, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 2, 2.0}, {"Avengers", "Marvel", 3, 3.0}});
    ASSERT_TRUE(a.FindKey(false, IdRecord(a, 2).data(), 1, false, 0, nullptr));
    TDataCursor& b = NewCursor();
    b.Open();
    b.SwitchToIndex("ByPrice");
    EXPECT_EQ(b.SyncToCursor(a), 0);
    EXPECT_EQ(RecordId(b.WorkRecord()), 2);
    TDataCursor& physical = NewCursor();
    physical.SetPhysicalOrder(true);
    physical.Open();
    EXPECT_EQ(physical.SyncToCursor(b), 0);
    EXPECT_EQ(RecordId(physical.WorkRecord()), 2);
    b.SetRange(false, IssueRecord(b, {"", "", 0, 3.0}).data(), 1, IssueRecord(b, {"", "", 0, 3.0}).data(), 1);
    EXPECT_EQ(b.SyncToCursor(a), err::RecordNotFound) << "outside the range";
}

TEST_F(CursorSync, KeysOfATableWithALanguageFollowItsCollation) {
    const std::int16_t german = MakeLanguageID(7, 1);
    TDataCursor& maker = NewCursor("german");
    maker.SetExclusive(true);
    auto fields = IssueFields();
    auto indexes = IssueIndexes();
    maker.CreateTable({.LanguageID = german, .UserMajorVersion = 1, .BlobBlockSize = 512, .FieldCount = 6,
                       .Fields = fields.data(), .IndexCount = 3, .Indexes = indexes.data(),
                       .AllowNoPrimaryIndex = true});
    TDataCursor& c = NewCursor("german");
    c.Open();
    EXPECT_EQ(c.GetLanguageID(), static_cast<std::uint16_t>(german));
    Fill(c, {{"Zebra", "DC", 1, 1.0}, {"\xC4pfel", "DC", 1, 1.0}, {"Birne", "DC", 1, 1.0}, {"apfel", "DC", 2, 1.0}});
    c.SwitchToIndex("ByTitle");
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{2, 4, 3, 1}))
        << "accents and case do not count: Apfel by its issue number, then Birne, then Zebra";
    c.SetRange(false, IssueRecord(c, {"A", "", 0, 0}).data(), 1, IssueRecord(c, {"B", "", 0, 0}).data(), 1);
    EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{2, 4}));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.RecordSize()));
    c.CancelRange();
    EXPECT_TRUE(c.FindKey(false, IssueRecord(c, {"bi", "", 0, 0}).data(), 0, false, 2, out.data()));
    EXPECT_EQ(RecordId(out.data()), 3);
}

TEST_F(CursorSync, ALostIndexFileIsMadeAgainAndTheRecordsStayReadableInPhysicalOrder) {
    CreateIssues();
    {
        TDataCursor& c = NewCursor();
        c.Open();
        Fill(c, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 2, 2.0}, {"Avengers", "Marvel", 3, 3.0}});
        ASSERT_TRUE(c.FindKey(false, IdRecord(c, 2).data(), 1, false, 0, nullptr));
        c.DeleteRecord(nullptr, true);
        c.Close(false);
    }
    std::filesystem::remove(dir_.Path("comic.IDX"));
    // The new index file has no primary index: index 0 is physical order,
    // at the first open and at every later one.
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE(open);
        TDataCursor& indexed = NewCursor();
        indexed.Open();
        EXPECT_TRUE(indexed.HasNoPrimaryIndex());
        EXPECT_EQ(indexed.GetRecordCount(), 2);
        EXPECT_EQ(WalkIds(indexed), (std::vector<std::int32_t>{1, 3}));
        TDataCursor& physical = NewCursor();
        physical.SetPhysicalOrder(true);
        physical.Open();
        EXPECT_EQ(physical.GetTableRecordCount(), 2);
        EXPECT_EQ(WalkIds(physical), (std::vector<std::int32_t>{1, 3}));
        physical.Close(false);
        indexed.Close(false);
    }
}


// A record appended inside a transaction is gone after the rollback: a
// cursor standing on it moves on as after another session's delete, in
// every order, whether it made the record or only stood on it.
TEST_F(CursorSync, RefreshAfterARolledBackAppendLeavesTheVanishedRecord) {
    const struct {
        const char* Order;  // "-": physical order
        const char* Title;  // of the appended record: where it sorts by title
        bool Appender;      // the standing cursor made the record
    } cases[] = {
        {"-", "Mmm", true},     {"-", "Mmm", false},      {"", "Mmm", true},        {"", "Mmm", false},
        {"ByTitle", "Aaa", true}, {"ByTitle", "Mmm", true}, {"ByTitle", "Zzz", true}, {"ByTitle", "Mmm", false},
    };
    int table = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Order) + " " + c.Title + (c.Appender ? " appender" : " other"));
        const std::string name = "comic" + std::to_string(++table);
        const bool physical = std::string(c.Order) == "-";
        CreateIssues(name);
        TDataCursor& writer = NewCursor(name);
        writer.SetPhysicalOrder(physical);
        writer.Open();
        Fill(writer, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 1, 2.0}, {"Xena", "Dark", 1, 3.0}});
        TDataCursor& other = NewCursor(name);
        other.SetPhysicalOrder(physical);
        other.Open();
        TDataCursor& standing = c.Appender ? writer : other;
        if (!physical) standing.SwitchToIndex(c.Order);
        const std::vector<std::int32_t> before = WalkIds(standing);

        directory_->StartTransaction();
        Fill(writer, {{c.Title, "New", 9, 9.0}});
        std::vector<std::uint8_t> record(static_cast<std::size_t>(standing.RecordSize()));
        standing.Refresh();
        standing.First();
        while (standing.Next(record.data()) == 0 && RecordId(record.data()) != 4) {
        }
        ASSERT_EQ(RecordId(record.data()), 4) << "standing on the appended record";
        directory_->Rollback();

        ASSERT_NO_THROW(standing.Refresh());
        EXPECT_EQ(standing.GetRecordCount(), 3);
        // On a neighbour, or at the end.
        const std::int32_t current = standing.GetCurrentRecord(record.data(), false);
        if (current == 0) {
            EXPECT_NE(RecordId(record.data()), 4);
        } else {
            EXPECT_EQ(current, err::EndOfFile);
        }
        EXPECT_EQ(WalkIds(standing), before);
    }
}

// A re-synchronisation that raises inside Refresh (here a filter routine)
// gives back the read locks it took: another process writes afterwards.
TEST_F(CursorSync, ARefreshThatRaisesHoldsNoReadLock) {
    // Forked before this process opens any table file.
    testing_support::PeerProcess peer([&](std::int32_t) -> std::int32_t {
        return EngineErrorOf([&] {
            TDataSession session;
            session.LockRetryCount = 2;
            session.LockWaitTime = 1;
            TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
            c.SetTableName("comic");
            c.Open();
            c.InsertRecord(IssueRecord(c, {"Saga", "Image", 2, 2.0}).data(), false);
            c.Close(false);
        });
    });
    ASSERT_TRUE(peer.Started());
    CreateIssues();
    TDataCursor& mine = NewCursor();
    mine.Open();
    Fill(mine, {{"Batman", "DC", 1, 1.0}});
    static bool failing = false;
    failing = false;
    TFilter* filter = nullptr;
    mine.AddFilter({.Routine =
                        [](void*, const std::uint8_t*, std::int32_t) -> bool {
                            if (failing) throw std::runtime_error("the filter fails");
                            return true;
                        },
                    .AllowComplement = true},
                   filter);
    mine.ActivateFilter(filter);
    failing = true;
    EXPECT_THROW(mine.Refresh(), std::runtime_error);
    failing = false;
    EXPECT_EQ(peer.Ask(1), 0) << "a read lock was left held";
    mine.Refresh();
    EXPECT_EQ(WalkIds(mine), (std::vector<std::int32_t>{1, 2}));
}

// After a lost index file, a read-only cursor that opens the table first
// still makes the new index file whole: every later open sees the records.
TEST_F(CursorSync, AReadOnlyFirstOpenAfterALostIndexFileKeepsTheRecords) {
    CreateIssues();
    {
        TDataCursor& c = NewCursor();
        c.Open();
        Fill(c, {{"Batman", "DC", 1, 1.0}, {"Saga", "Image", 2, 2.0}, {"Avengers", "Marvel", 3, 3.0}});
        c.Close(false);
    }
    std::filesystem::remove(dir_.Path("comic.IDX"));
    for (const bool readOnly : {true, false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        for (const bool physical : {false, true}) {
            TDataCursor& c = NewCursor();
            c.SetReadOnly(readOnly);
            c.SetPhysicalOrder(physical);
            c.Open();
            EXPECT_EQ(c.GetRecordCount(), 3);
            EXPECT_EQ(WalkIds(c), (std::vector<std::int32_t>{1, 2, 3}));
            c.Close(false);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir_.Path("comic.IDX")));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("comic.INW"))) << "the file it was made as";
}

}  // namespace
}  // namespace vantrel
