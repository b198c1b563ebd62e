// BLOB values through the cursor when many changed blocks must stay in the
// cache: a long transaction, or an exclusive table, that inserts, rewrites
// and deletes memos; the table reads back exactly after commit, close or
// rollback.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cursor_fixture.h"
#include "engine/storage/blob/blob_file.h"
#include "engine/storage/table/data_table.h"

namespace vantrel {
namespace {

// Each case runs on its own table, named by table_, so no case meets another's files; Contents
// reads the table that table_ names.
class CursorBlobs : public CursorTest {
protected:
    // Values of one to four blocks (494 data bytes each), unlike per id and version.
    static std::string Memo(std::int32_t id, std::int32_t version) {
        // Lengths run from 300 to 1799 bytes: id 1 at version 0 gives 300 + 131 = 431 bytes, with
        // letters starting at 'a' + 7 = 'h'. Version 1 of the same id shifts both the length and
        // the letters, so a rewritten value never reads back as the inserted one.
        std::string s(static_cast<std::size_t>(300 + (id * 131 + version * 577) % 1500), '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + (id * 7 + version * 3 + i) % 26);
        return s;
    }

    static void PutMemo(TDataCursor& c, std::uint8_t* record, const std::string& memo) {
        ASSERT_EQ(c.OpenBlob(fNotes, record, 2, false, true), 0);
        // Truncating to zero before the write drops the tail of a longer earlier value, since the
        // new value can be shorter than the one it replaces.
        ASSERT_EQ(c.TruncateBlob(fNotes, record, 0, false), 0);
        ASSERT_EQ(c.WriteBlob(fNotes, record, 0, memo.data(), static_cast<std::int32_t>(memo.size()), false), 0);
    }

    static std::string ReadMemo(TDataCursor& c, std::uint8_t* record) {
        EXPECT_EQ(c.OpenBlob(fNotes, record, 1, false, true), 0);
        std::int32_t size = 0;
        c.GetBlobSize(fNotes, record, size, false);
        std::string memo(static_cast<std::size_t>(size), '\0');
        std::int32_t n = 0;
        // An empty value is not read at all, and the result is then an empty string.
        if (size > 0) {
            EXPECT_EQ(c.ReadBlob(fNotes, record, 0, memo.data(), size, n, false), 0);
        }
        // Each value is freed right after its read, so open values do not pile up while Contents
        // walks hundreds of records.
        c.FreeBlob(fNotes, record, false);
        return memo;
    }

    void GoToId(TDataCursor& c, std::int32_t id) {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(c.RecordSize()), 0);
        // The id goes at the offset RecordId reads it from; SwitchToIndex("") makes the primary
        // index the one FindKey searches.
        std::memcpy(key.data() + 5, &id, 4);
        c.SwitchToIndex("");
        ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, nullptr)) << id;
    }

    void Insert(TDataCursor& c, std::map<std::int32_t, std::string>& model, std::int32_t id) {
        // Title, publisher, issue number and price carry nothing the test checks; only the id and
        // the memo matter.
        std::vector<std::uint8_t> r = IssueRecord(c, {"Title", "Pub", id, 1.0});
        const std::string memo = Memo(id, 0);
        PutMemo(c, r.data(), memo);
        c.InsertRecord(r.data(), false);
        model[id] = memo;
    }

    void Rewrite(TDataCursor& c, std::map<std::int32_t, std::string>& model, std::int32_t id) {
        GoToId(c, id);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        // The plain read fills the buffer, and the locked read starts the edit that ModifyRecord
        // then posts.
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        const std::string memo = Memo(id, 1);
        PutMemo(c, r.data(), memo);
        c.ModifyRecord(r.data(), true, false);
        model[id] = memo;
    }

    void Delete(TDataCursor& c, std::map<std::int32_t, std::string>& model, std::int32_t id) {
        GoToId(c, id);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        // A delete takes only the plain read, with no edit started.
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        c.DeleteRecord(r.data(), false);
        model.erase(id);
    }

    // Every record and value as read through a fresh shared cursor.
    std::map<std::int32_t, std::string> Contents() {
        // A fresh shared cursor sees what reached the files, not what the editing cursor still
        // holds.
        TDataCursor& c = NewCursor(table_);
        c.Open();
        std::map<std::int32_t, std::string> found;
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        c.First();
        while (c.Next(r.data()) == 0) found[RecordId(r.data())] = ReadMemo(c, r.data());
        c.Close(false);
        return found;
    }

    std::string table_;
};

TEST_F(CursorBlobs, ManyChangedBlocksStayCachedUntilCommitCloseOrRollback) {
    enum class TEnd { Close, Commit, Rollback };
    struct TCase {
        const char* Name;
        bool Exclusive;
        bool Transaction;
        TEnd End;
    };
    for (const TCase& k : {TCase{"excl_close", true, false, TEnd::Close},
                           TCase{"excl_commit", true, true, TEnd::Commit},
                           TCase{"excl_rollback", true, true, TEnd::Rollback},
                           TCase{"shared_commit", false, true, TEnd::Commit},
                           TCase{"shared_rollback", false, true, TEnd::Rollback}}) {
        SCOPED_TRACE(k.Name);
        table_ = k.Name;
        CreateIssues(table_);
        // CreateIssues leaves its exclusive cursor open as the last one in cursors_. It is closed
        // here so the cursors after it can open the table.
        cursors_.back()->Close(false);
        std::map<std::int32_t, std::string> model;
        {
            TDataCursor& c = NewCursor(table_);
            c.SetExclusive(true);
            c.Open();
            for (std::int32_t id = 1; id <= 150; ++id) Insert(c, model, id);
            c.Close(false);
        }
        // The table as the filling close left it, which a rollback must bring back.
        const std::map<std::int32_t, std::string> before = model;

        TDataCursor& c = NewCursor(table_);
        c.SetExclusive(k.Exclusive);
        c.Open();
        // Only the transaction cases start one; excl_close relies on the exclusive cursor's close
        // alone to write the changes back.
        if (k.Transaction) directory_->StartTransaction();
        // Each delete frees up to four blocks, each rewrite and insert
        // dirties as many: far more than the cache's 255 blocks.
        const int code = EngineErrorOf([&] {
            // 75 deletes of odd ids, then 38 rewrites of ids 2, 6, ..., 150, then 100 inserts of
            // ids 151 to 250.
            for (std::int32_t id = 1; id <= 150; id += 2) Delete(c, model, id);
            for (std::int32_t id = 2; id <= 150; id += 4) Rewrite(c, model, id);
            for (std::int32_t id = 151; id <= 250; ++id) Insert(c, model, id);
            const TBlobFile* blobs = c.Table()->BlobFile();
            if (k.Transaction) {
                // Inside a transaction the changed blocks are not written out before it ends, so
                // the cache count must pass its size.
                EXPECT_GT(blobs->CachedCount(), blobs->CacheSize()) << "the changes must still be cached";
            }
            if (k.End == TEnd::Commit) directory_->Commit(true);
            if (k.End == TEnd::Rollback) directory_->Rollback();
            c.Close(false);
        });
        EXPECT_EQ(code, 0);
        // A failed case rolls back any transaction it left open and drops its cursors, so the next
        // case starts clean; the comparison is skipped.
        if (code != 0) {
            if (directory_->InTransaction()) directory_->Rollback();
            cursors_.clear();
            continue;
        }

        // After a rollback the filled table must read back unchanged; after a commit or a close
        // every change in the model must show.
        const std::map<std::int32_t, std::string> expected = k.End == TEnd::Rollback ? before : model;
        const std::map<std::int32_t, std::string> found = Contents();
        EXPECT_EQ(found.size(), expected.size());
        // Map equality compares every id and every memo byte; the size check before it reports a
        // count mismatch plainly.
        EXPECT_TRUE(found == expected);
        cursors_.clear();
    }
}

}  // namespace
}  // namespace vantrel
