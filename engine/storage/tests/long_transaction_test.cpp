// A long transaction: thousands of inserts, then a tenth of the records
// modified and a tenth deleted, committed at once. The commit writes in
// pieces of at most kMaxWriteBackBytes, a new session reads the table back
// whole through every index with nothing for a repair to mend, and a commit
// that fails after its first piece landed leaves the files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "cursor_fixture.h"
#include "engine/storage/cache/entry_cache.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {

constexpr std::int32_t kInserts = 12000;

// What the OS layer's fault hook sees of the writes to the test's folder:
// each file's size before every write, so that one write longer than a
// piece shows as a jump in size. Armed, the first write to `FailFile` made
// after it grew past `FailAbove` bytes fails as a full disk would.
struct TWriteWatch {
    std::string Folder;
    std::map<std::string, std::vector<std::int64_t>> Sizes;
    std::string FailFile;
    std::int64_t FailAbove = -1;
    bool Failed = false;
};
TWriteWatch watch;

int Watch(const char* operation, const std::string& path) {
    if (std::string(operation) != "write" || path.rfind(watch.Folder, 0) != 0) return 0;
    std::error_code error;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
    if (error) return 0;
    watch.Sizes[path].push_back(size);
    if (!watch.Failed && path == watch.FailFile && watch.FailAbove >= 0 && size > watch.FailAbove) {
        watch.Failed = true;
        return ENOSPC;
    }
    return 0;
}

struct TRow {
    TIssue Issue;
    std::string Memo;
};
using TModel = std::map<std::int32_t, TRow>;

class LongTransaction : public CursorTest {
protected:
    void TearDown() override {
        os::SetFaultHook(nullptr);
        CursorTest::TearDown();
    }

    static TRow Row(std::int32_t n, int version) {
        static const char* const kTitles[] = {"Batman", "X-Men", "Avengers", "Spawn", "Sandman", "Saga", "Hellboy"};
        TRow row;
        row.Issue.Title = std::string(kTitles[(n + version) % 7]) + " " + std::to_string(n * 7 % 1009 + version);
        row.Issue.Publisher = version == 0 ? "DC" : "Marvel";
        row.Issue.IssueNo = n % 97;
        row.Issue.Price = (n * 37 % 1000) / 10.0 + version;
        // Every eighth record has a memo of a few BLOB blocks.
        if (n % 8 == 0) row.Memo.assign(static_cast<std::size_t>(700 + n % 900), static_cast<char>('a' + (n + version) % 26));
        return row;
    }

    static void PutMemo(TDataCursor& c, std::uint8_t* record, const std::string& memo) {
        ASSERT_EQ(c.OpenBlob(fNotes, record, 2, false, true), 0);
        ASSERT_EQ(c.TruncateBlob(fNotes, record, 0, false), 0);
        ASSERT_EQ(c.WriteBlob(fNotes, record, 0, memo.data(), static_cast<std::int32_t>(memo.size()), false), 0);
    }

    static bool GoToId(TDataCursor& c, std::int32_t id) {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(c.RecordSize()), 0);
        std::memcpy(key.data() + 5, &id, 4);
        return c.FindKey(false, key.data(), 1, false, 0, nullptr);
    }

    // Inserts kInserts records after the `model`'s, then modifies (new
    // title, price and memo: key changes) and deletes a tenth of all
    // records each, all inside one transaction of `c`'s directory that is
    // left open for the caller's commit.
    static void RunTransaction(TDataDirectory& owner, TDataCursor& c, TModel& model) {
        owner.StartTransaction();
        const std::int32_t first = model.empty() ? 1 : model.rbegin()->first + 1;
        for (std::int32_t n = first; n < first + kInserts; ++n) {
            TRow row = Row(n, 0);
            std::vector<std::uint8_t> r = IssueRecord(c, row.Issue);
            if (!row.Memo.empty()) PutMemo(c, r.data(), row.Memo);
            c.InsertRecord(r.data(), false);
            ASSERT_EQ(c.GetLastRecordId(), n);
            model[n] = row;
        }
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(c.RecordSize()));
        for (std::int32_t id = 3; id < first + kInserts; id += 10) {
            ASSERT_TRUE(GoToId(c, id)) << id;
            ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
            ASSERT_EQ(c.GetCurrentRecord(seen.data(), true), 0);
            TRow row = Row(id, 1);
            std::vector<std::uint8_t> changed = IssueRecord(c, row.Issue);
            std::memcpy(changed.data(), seen.data(), 9);
            TFieldDescriptor notes{};
            c.GetFieldDesc(fNotes, notes);
            std::memcpy(changed.data() + notes.Offset, seen.data() + notes.Offset, 9);
            if (!row.Memo.empty()) PutMemo(c, changed.data(), row.Memo);
            c.ModifyRecord(changed.data(), true, false);
            if (row.Memo.empty()) row.Memo = model[id].Memo;
            model[id] = row;
        }
        for (std::int32_t id = 7; id < first + kInserts; id += 10) {
            ASSERT_TRUE(GoToId(c, id)) << id;
            ASSERT_EQ(c.GetCurrentRecord(seen.data(), false), 0);
            c.DeleteRecord(seen.data(), false);
            model.erase(id);
        }
    }

    // The largest growth of a table file between two of its writes, up to
    // its size now: what the longest write appended.
    std::int64_t LargestGrowth(const std::string& name) const {
        const std::string path = dir_.Path(name);
        std::vector<std::int64_t> sizes = watch.Sizes[path];
        sizes.push_back(static_cast<std::int64_t>(std::filesystem::file_size(path)));
        std::int64_t largest = 0;
        for (std::size_t i = 1; i < sizes.size(); ++i) largest = std::max(largest, sizes[i] - sizes[i - 1]);
        return largest;
    }

    // Reads the table through a new session: every index walks over exactly
    // the model's records, each record and memo as the model has it, each
    // live id found by its key and no deleted one.
    void ExpectReadBackWhole(const TModel& model) const {
        TDataSession session;
        TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
        c.SetTableName("comic");
        c.Open();
        std::vector<std::int32_t> ids;
        for (const auto& [id, row] : model) ids.push_back(id);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        TFieldDescriptor title{};
        TFieldDescriptor price{};
        c.GetFieldDesc(fTitle, title);
        c.GetFieldDesc(fPrice, price);
        for (const char* index : {"ByTitle", "ByPrice", "ByPublisher", ""}) {
            SCOPED_TRACE(index);
            c.SwitchToIndex(index);
            EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(model.size()));
            std::vector<std::int32_t> walked = WalkIds(c);
            if (*index != '\0') std::sort(walked.begin(), walked.end());
            ASSERT_EQ(walked, ids);
        }
        std::int32_t mismatches = 0;
        c.First();
        while (c.Next(r.data()) == 0) {
            const TRow& row = model.at(RecordId(r.data()));
            double stored = 0;
            std::memcpy(&stored, r.data() + price.Offset + 1, sizeof stored);
            std::string memo;
            std::int32_t size = 0;
            std::int32_t got = 0;
            EXPECT_EQ(c.OpenBlob(fNotes, r.data(), 1, false, true), 0);
            c.GetBlobSize(fNotes, r.data(), size, false);
            memo.resize(static_cast<std::size_t>(size));
            if (size > 0) {
                EXPECT_EQ(c.ReadBlob(fNotes, r.data(), 0, memo.data(), size, got, false), 0);
            }
            c.FreeBlob(fNotes, r.data(), false);
            if (reinterpret_cast<const char*>(r.data() + title.Offset + 1) != *row.Issue.Title ||
                stored != row.Issue.Price || memo != row.Memo) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        std::int32_t wrong = 0;
        for (std::int32_t id = 1; id <= model.rbegin()->first; ++id) {
            if (GoToId(c, id) != (model.count(id) == 1)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "ids found by key against the model";
        c.Close(false);
    }

    // The lines a repair of a copy of the table writes beyond its title.
    std::vector<std::string> RepairLog() const {
        std::filesystem::create_directories(dir_.Path("copy"));
        for (const char* name : {"comic.DAT", "comic.IDX", "comic.BLB"}) {
            std::filesystem::copy_file(dir_.Path(name), dir_.Path(std::string("copy/") + name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::vector<std::string> lines;
        TDataSession session;
        TDataCursor c(session.OpenDirectory("copy", dir_.Path("copy/")));
        c.SetTableName("comic");
        c.SetExclusive(true);
        c.SetVerifyLogCallback(&lines, [](void* context, const std::string& line) {
            if (line.rfind("Repair of table", 0) != 0) static_cast<std::vector<std::string>*>(context)->push_back(line);
        });
        c.VerifyTable();
        return lines;
    }

    void Watch(const std::string& failFile = std::string(), std::int64_t failAbove = -1) {
        watch = TWriteWatch{dir_.Dir(), {}, failFile.empty() ? failFile : dir_.Path(failFile), failAbove, false};
        os::SetFaultHook(&vantrel::Watch);
    }
};

TEST_F(LongTransaction, CommitsInPiecesAndIsReadBackWholeByANewSession) {
    CreateIssues();
    TDataCursor& c = NewCursor();
    c.Open();
    TModel model;
    RunTransaction(*directory_, c, model);
    Watch();
    directory_->Commit(true);
    os::SetFaultHook(nullptr);
    c.Close(false);

    for (const char* name : {"comic.DAT", "comic.IDX", "comic.BLB"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(static_cast<std::int64_t>(std::filesystem::file_size(dir_.Path(name))), kMaxWriteBackBytes) << "more than one piece";
        EXPECT_LE(LargestGrowth(name), kMaxWriteBackBytes);
    }
    ExpectReadBackWhole(model);
    EXPECT_EQ(RepairLog(), std::vector<std::string>{});
}

// Records of an earlier fill are rewritten before the appended records go
// out; the failing write comes after the first appended piece.
TEST_F(LongTransaction, ACommitFailingAfterItsFirstPieceLeavesTheFilesAsBefore) {
    CreateIssues();
    TModel model;
    {
        TDataCursor& filler = NewCursor();
        filler.SetExclusive(true);
        filler.Open();
        for (std::int32_t n = 1; n <= 2000; ++n) {
            filler.InsertRecord(IssueRecord(filler, Row(n, 0).Issue).data(), false);
            model[n] = Row(n, 0);
            model[n].Memo.clear();
        }
        filler.Close(false);
    }
    std::map<std::string, std::string> before;
    for (const char* name : {"comic.DAT", "comic.IDX", "comic.BLB"}) before[name] = dir_.ReadFile(name);
    TDataCursor& c = NewCursor();
    c.Open();
    TModel changed = model;
    RunTransaction(*directory_, c, changed);
    const auto dataSize = static_cast<std::int64_t>(before["comic.DAT"].size());
    Watch("comic.DAT", dataSize);
    EXPECT_EQ(EngineErrorOf([&] { directory_->Commit(true); }), err::WriteError);
    os::SetFaultHook(nullptr);
    EXPECT_TRUE(watch.Failed);
    directory_->Rollback();
    c.Close(false);
    for (const auto& [name, bytes] : before) EXPECT_TRUE(dir_.ReadFile(name) == bytes) << name;
    ExpectReadBackWhole(model);
}

}  // namespace
}  // namespace vantrel
