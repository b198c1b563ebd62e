// The write-back journal: a write-back that fails at any write (a full
// disk) or whose process is killed at any write leaves the table's files
// exactly as they were before it; a journal whose writer is alive is left
// alone, one whose writer died is undone by the next session that looks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "cursor_fixture.h"
#include "index_checker.h"
#include "peer_process.h"
#include "engine/storage/table/data_table.h"
#include "engine/storage/table/journal_format.h"
#include "platform/os/file_system.h"

namespace vantrel {
namespace {

// The fault every test arms: the n-th write, truncation or delete of a
// file in the test's folder fails, stops the process, or waits.
enum class TFault { Fail, Kill, Pause };
struct TFaultPlan {
    std::string Folder;
    int At = 0;
    int Seen = 0;
    TFault Kind = TFault::Fail;
    bool Syncs = false;   // a kill stops the writer at its flushes too
    int PausedFd = -1;    // told when the writer stops
    int ContinueFd = -1;  // waited on before it goes on
};
TFaultPlan plan;

int Fault(const char* operation, const std::string& path) {
    const std::string op = operation;
    // A kill stops the writer at its writes; a removal is not one.
    const bool sync = op == "sync" && plan.Syncs && plan.Kind == TFault::Kill;
    if (op != "write" && op != "truncate" && !sync && (op != "delete" || plan.Kind == TFault::Kill)) return 0;
    if (path.rfind(plan.Folder, 0) != 0 || ++plan.Seen != plan.At) return 0;
    switch (plan.Kind) {
        case TFault::Fail:
            return ENOSPC;
        case TFault::Kill:
            raise(SIGKILL);
            return 0;
        case TFault::Pause: {
            char byte = 1;
            if (write(plan.PausedFd, &byte, 1) != 1 || read(plan.ContinueFd, &byte, 1) != 1) _exit(3);
            return 0;
        }
    }
    return 0;
}

class TableJournal : public CursorTest {
protected:
    using TFiles = std::map<std::string, std::string>;
    using TOperation = std::function<void(TDataSession&, TDataDirectory&, TDataCursor&)>;

    static std::string Memo(std::int32_t id, std::int32_t version) {
        std::string s(static_cast<std::size_t>(300 + (id * 131 + version * 577) % 1500), '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + (id * 7 + version * 3 + i) % 26);
        return s;
    }
    static void PutMemo(TDataCursor& c, std::uint8_t* record, const std::string& memo) {
        ASSERT_EQ(c.OpenBlob(fNotes, record, 2, false, true), 0);
        ASSERT_EQ(c.TruncateBlob(fNotes, record, 0, false), 0);
        ASSERT_EQ(c.WriteBlob(fNotes, record, 0, memo.data(), static_cast<std::int32_t>(memo.size()), false), 0);
    }
    static void Insert(TDataCursor& c, std::int32_t n) { Insert(c, n, Memo(n, 0)); }
    static void Insert(TDataCursor& c, std::int32_t n, const std::string& memo) {
        std::vector<std::uint8_t> r = IssueRecord(c, {"Title " + std::to_string(n), "Pub", n, n * 1.5});
        PutMemo(c, r.data(), memo);
        c.InsertRecord(r.data(), false);
    }
    // A memo of more BLOB blocks than a journal keeps at rest.
    static std::string LargeMemo(std::int32_t id, std::int64_t bytes) {
        std::string s(static_cast<std::size_t>(bytes), '\0');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + (id + i / 509) % 26);
        return s;
    }
    static void GoToId(TDataCursor& c, std::int32_t id) {
        std::vector<std::uint8_t> key(static_cast<std::size_t>(c.RecordSize()), 0);
        std::memcpy(key.data() + 5, &id, 4);
        c.SwitchToIndex("");
        ASSERT_TRUE(c.FindKey(false, key.data(), 1, false, 0, nullptr)) << id;
    }
    // A new title (a key change) and a new memo.
    static void Modify(TDataCursor& c, std::int32_t id) {
        GoToId(c, id);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        std::vector<std::uint8_t> changed = IssueRecord(c, {"Changed " + std::to_string(id), "Pub", id, 2.5});
        std::memcpy(changed.data(), r.data(), 9);
        TFieldDescriptor notes{};
        c.GetFieldDesc(fNotes, notes);
        std::memcpy(changed.data() + notes.Offset, r.data() + notes.Offset, 9);
        PutMemo(c, changed.data(), Memo(id, 1));
        c.ModifyRecord(changed.data(), true, false);
    }
    static void Delete(TDataCursor& c, std::int32_t id) {
        GoToId(c, id);
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        c.DeleteRecord(r.data(), false);
    }

    // 40 records with memos, written by an exclusive cursor; all closed.
    void Prepare() {
        CreateIssues();
        TDataCursor& c = NewCursor();
        c.SetExclusive(true);
        c.Open();
        for (std::int32_t n = 1; n <= 40; ++n) Insert(c, n);
        c.Close(false);
        cursors_.clear();
        session_.reset();
    }

    TFiles Files() const {
        TFiles files;
        for (const char* name : {"comic.DAT", "comic.IDX", "comic.BLB"}) files[name] = dir_.ReadFile(name);
        return files;
    }
    void Restore(const TFiles& files) const {
        for (const auto& [name, bytes] : files) dir_.WriteFile(name, bytes);
    }
    // A journal that would undo something: the file stays beside the
    // table, with an invalid header while nobody writes.
    bool JournalLeft() const { return dir_.ReadFile("comic.JNL").rfind("VTJRNL01", 0) == 0; }

    // Runs the operation in a session of its own on the table, opened
    // shared or exclusive; returns the engine error it raised (0: none).
    // After a failure, a transaction is rolled back and the cursor closed.
    int Run(const TOperation& operation, bool exclusive, bool forceFlush = false) {
        TDataSession session;
        session.LockRetryCount = 2;
        session.LockWaitTime = 1;
        session.ForceBufferFlush = forceFlush;
        TDataDirectory* directory = session.OpenDirectory("db", dir_.Dir());
        TDataCursor c(directory);
        c.SetTableName("comic");
        c.SetExclusive(exclusive);
        c.Open();
        const int code = EngineErrorOf([&] { operation(session, *directory, c); });
        os::SetFaultHook(nullptr);
        if (code != 0) {
            if (directory->InTransaction()) directory->Rollback();
            if (c.IsOpen()) c.Close(false);
        }
        return code;
    }

    // Every record's id, title and memo, read through a fresh session.
    std::map<std::int32_t, std::string> Contents() const {
        TDataSession session;
        TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
        c.SetTableName("comic");
        c.Open();
        std::map<std::int32_t, std::string> found;
        std::vector<std::uint8_t> r(static_cast<std::size_t>(c.RecordSize()));
        TFieldDescriptor title{};
        c.GetFieldDesc(fTitle, title);
        c.First();
        while (c.Next(r.data()) == 0) {
            std::string text = reinterpret_cast<const char*>(r.data() + title.Offset + 1);
            std::int32_t size = 0;
            std::int32_t n = 0;
            EXPECT_EQ(c.OpenBlob(fNotes, r.data(), 1, false, true), 0);
            c.GetBlobSize(fNotes, r.data(), size, false);
            std::string memo(static_cast<std::size_t>(size), '\0');
            if (size > 0) {
                EXPECT_EQ(c.ReadBlob(fNotes, r.data(), 0, memo.data(), size, n, false), 0);
            }
            c.FreeBlob(fNotes, r.data(), false);
            found[RecordId(r.data())] = text + "|" + memo;
        }
        c.Close(false);
        return found;
    }
    // What a repair of a copy of the table mends.
    std::vector<std::string> VerifyProblems() const {
        std::filesystem::create_directories(dir_.Path("copy"));
        for (const char* name : {"comic.DAT", "comic.IDX", "comic.BLB"}) {
            std::filesystem::copy_file(dir_.Path(name), dir_.Path(std::string("copy/") + name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::vector<std::string> problems;
        TDataSession session;
        TDataCursor c(session.OpenDirectory("copy", dir_.Path("copy/")));
        c.SetTableName("comic");
        c.SetExclusive(true);
        c.SetVerifyLogCallback(&problems, [](void* context, const std::string& line) {
            if (line.rfind("Repair of table", 0) != 0) static_cast<std::vector<std::string>*>(context)->push_back(line);
        });
        c.VerifyTable();
        return problems;
    }

    void Arm(TFault kind, int at, bool syncs = false) {
        plan.Folder = dir_.Dir();
        plan.At = at;
        plan.Seen = 0;
        plan.Kind = kind;
        plan.Syncs = syncs;
        os::SetFaultHook(Fault);
    }

    // Runs the operation in a child process killed before its at-th write
    // or truncation (and flush, with syncs); true when the kill came, false
    // when the operation finished first.
    bool KilledAt(int at, const TOperation& operation, bool exclusive, bool forceFlush = false, bool syncs = false) {
        const pid_t child = fork();
        if (child == 0) {
            const int code = Run(
                [&](TDataSession& s, TDataDirectory& d, TDataCursor& c) {
                    Arm(TFault::Kill, at, syncs);
                    operation(s, d, c);
                },
                exclusive, forceFlush);
            _exit(code == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return false;
    }

    // Every index's tree whole and in key order, each holding every record.
    // The table has no language: keys order as their bytes, reversed for
    // a descending index.
    void ExpectIndexesInOrder(std::size_t records) const {
        struct TReversed : TKeyComparer {
            int Compare(const std::uint8_t* a, const std::uint8_t* b, std::int32_t size) const override {
                return -TKeyComparer::Compare(a, b, size);
            }
        } reversed;
        TDataSession session;
        TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
        c.SetTableName("comic");
        c.SetExclusive(true);
        c.Open();
        TIndexFile& index = *c.Table()->IndexFile();
        for (std::int32_t slot = 0; slot <= index.SecondaryCount(); ++slot) {
            SCOPED_TRACE("index slot " + std::to_string(slot));
            const TKeyComparer& order = index.Descriptor(slot).Descending ? reversed : BytewiseKeyComparer();
            EXPECT_EQ(testing_support::CheckIndexFile(index, {slot}, order).size(), records);
        }
        c.Close(false);
    }

    // Single posts, a commit, an exclusive table's write-back at close.
    struct TCase {
        const char* Name;
        bool Exclusive;
        TOperation Operation;
    };
    static std::vector<TCase> Cases() {
        return {
            {"insert", false, [](TDataSession&, TDataDirectory&, TDataCursor& c) { Insert(c, 41); }},
            {"modify", false, [](TDataSession&, TDataDirectory&, TDataCursor& c) { Modify(c, 7); }},
            {"delete", false, [](TDataSession&, TDataDirectory&, TDataCursor& c) { Delete(c, 9); }},
            {"commit", false,
             [](TDataSession&, TDataDirectory& d, TDataCursor& c) {
                 d.StartTransaction();
                 for (std::int32_t n = 41; n <= 70; ++n) Insert(c, n);
                 for (std::int32_t id = 2; id <= 20; id += 4) Modify(c, id);
                 for (std::int32_t id = 3; id <= 30; id += 3) Delete(c, id);
                 d.Commit(true);
             }},
            {"exclusive close", true,
             [](TDataSession&, TDataDirectory&, TDataCursor& c) {
                 for (std::int32_t n = 41; n <= 60; ++n) Insert(c, n);
                 Modify(c, 5);
                 Delete(c, 6);
                 c.Close(false);
             }},
        };
    }

    void TearDown() override {
        os::SetFaultHook(nullptr);
        os::SetOpenedHook(nullptr);
        os::SetWriteCounter(nullptr);
        CursorTest::TearDown();
    }
};

TEST_F(TableJournal, AWriteBackFailingAtAnyWriteLeavesTheFilesAsBefore) {
    Prepare();
    const TFiles before = Files();
    for (const TCase& k : Cases()) {
        SCOPED_TRACE(k.Name);
        Restore(before);
        ASSERT_EQ(Run(k.Operation, k.Exclusive), 0);
        const auto afterContents = Contents();
        // An insert or delete is tried again by the same cursor once the
        // disk has room: it must go through as if the first had not been.
        // (A failed modify keeps its record lock for the editor's retry.)
        const bool retry = std::string(k.Name) == "insert" || std::string(k.Name) == "delete";
        int failures = 0;
        for (int at = 1; at < 400; ++at) {
            SCOPED_TRACE(at);
            Restore(before);
            bool failed = false;
            const int code = Run(
                [&](TDataSession& s, TDataDirectory& d, TDataCursor& c) {
                    Arm(TFault::Fail, at);
                    if (!retry) return k.Operation(s, d, c);
                    const int first = EngineErrorOf([&] { k.Operation(s, d, c); });
                    os::SetFaultHook(nullptr);
                    if (first == 0) return;
                    failed = true;
                    EXPECT_EQ(first, err::WriteError);
                    EXPECT_FALSE(JournalLeft());
                    EXPECT_TRUE(Files() == before);
                    k.Operation(s, d, c);
                },
                k.Exclusive);
            if (!retry) failed = code != 0;
            if (!failed) {
                EXPECT_EQ(code, 0);
                break;
            }
            ++failures;
            EXPECT_FALSE(JournalLeft());
            if (retry) {
                EXPECT_EQ(code, 0);
                EXPECT_TRUE(Contents() == afterContents);
                EXPECT_EQ(VerifyProblems(), std::vector<std::string>{});
            } else {
                EXPECT_EQ(code, err::WriteError);
                EXPECT_TRUE(Files() == before);
            }
        }
        EXPECT_GT(failures, 3) << "the operation must write";
    }
}

// A commit that failed cannot be committed again: its changes are gone.
TEST_F(TableJournal, AFailedCommitIsOnlyRolledBack) {
    Prepare();
    const TFiles before = Files();
    TDataSession session;
    TDataDirectory* directory = session.OpenDirectory("db", dir_.Dir());
    TDataCursor c(directory);
    c.SetTableName("comic");
    c.Open();
    directory->StartTransaction();
    for (std::int32_t n = 41; n <= 50; ++n) Insert(c, n);
    Arm(TFault::Fail, 5);
    EXPECT_EQ(EngineErrorOf([&] { directory->Commit(true); }), err::WriteError);
    os::SetFaultHook(nullptr);
    EXPECT_EQ(EngineErrorOf([&] { directory->Commit(true); }), err::WriteError);
    directory->Rollback();
    EXPECT_EQ(WalkIds(c).size(), 40u);
    c.Close(false);
    EXPECT_TRUE(Files() == before);
}

// The journal file is kept while the table is open anywhere and goes with
// the last close, so a data directory holds no journals at rest.
TEST_F(TableJournal, AnIdleJournalGoesWithTheLastOpener) {
    enum { OpenAndPost = 1, PostAgain = 2, CloseIt = 3 };
    std::unique_ptr<TDataCursor> peerCursor;
    std::int32_t next = 100;
    // Forked before this process opens any table file.
    ::testing_support::PeerProcess peer([&](std::int32_t command) -> std::int32_t {
        try {
            if (command == OpenAndPost) {
                peerCursor = std::make_unique<TDataCursor>(directory_);
                peerCursor->SetTableName("comic");
                peerCursor->Open();
            }
            if (command == OpenAndPost || command == PostAgain) Insert(*peerCursor, ++next);
            if (command == CloseIt) peerCursor.reset();
            return 0;
        } catch (const EVantrelEngineError& e) {
            return e.GetError(0).ErrorCode;
        }
    });
    ASSERT_TRUE(peer.Started());
    Prepare();
    const auto journal = [&] { return std::filesystem::exists(dir_.Path("comic.JNL")); };
    EXPECT_FALSE(journal()) << "the exclusive writer's journal went at its close";

    TDataSession session;
    TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
    c.SetTableName("comic");
    c.Open();
    Insert(c, 41);
    EXPECT_TRUE(journal());
    ASSERT_EQ(peer.Ask(OpenAndPost), 0);
    c.Close(false);
    EXPECT_TRUE(journal()) << "another process still holds it";
    EXPECT_EQ(peer.Ask(PostAgain), 0);
    ASSERT_EQ(peer.Ask(CloseIt), 0);
    EXPECT_FALSE(journal());

    c.Open();
    EXPECT_EQ(WalkIds(c).size(), 43u);
    c.Close(false);
}

// The real thing: a file-size limit, in a child process so that the limit
// and its signal stay there.
TEST_F(TableJournal, APostBeyondAFileSizeLimitFailsAndChangesNothing) {
    Prepare();
    const TFiles before = Files();
    const std::int64_t limit = static_cast<std::int64_t>(before.at("comic.BLB").size()) + 200;
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &r);
        const int code = Run([](TDataSession&, TDataDirectory&, TDataCursor& c) { Insert(c, 41); }, false);
        _exit(code == err::WriteError ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the insert must fail with a write error";
    EXPECT_FALSE(JournalLeft());
    EXPECT_TRUE(Files() == before);
}

// A child process killed at each write of the write-back in turn: the
// next session to open the table finds it exactly as before.
TEST_F(TableJournal, AKillAtAnyWriteIsUndoneByTheNextOpen) {
    Prepare();
    const TFiles before = Files();
    struct TKillCase {
        TCase Case;
        bool ForceFlush;
        int Stride;  // every write of a post; of the longer write-backs, a sample
    };
    const std::vector<TCase> cases = Cases();
    const std::vector<TKillCase> kills = {
        {cases[0], false, 1}, {cases[1], false, 1}, {cases[3], false, 4}, {cases[4], false, 2}, {cases[0], true, 1}};
    for (const TKillCase& k : kills) {
        SCOPED_TRACE(std::string(k.Case.Name) + (k.ForceFlush ? " flushed" : ""));
        Restore(before);
        ASSERT_EQ(Run(k.Case.Operation, k.Case.Exclusive, k.ForceFlush), 0);
        EXPECT_FALSE(JournalLeft()) << "a whole write-back leaves nothing to undo";
        int killed = 0;
        for (int at = 1; at < 400; at += k.Stride) {
            SCOPED_TRACE(at);
            Restore(before);
            if (!KilledAt(at, k.Case.Operation, k.Case.Exclusive, k.ForceFlush)) break;
            ++killed;
            EXPECT_EQ(Run([](TDataSession&, TDataDirectory&, TDataCursor& c) { c.Close(false); }, false), 0);
            EXPECT_FALSE(JournalLeft());
            EXPECT_TRUE(Files() == before);
        }
        EXPECT_GT(killed, 3);
    }
}

bool IsJournal(const std::string& path) {
    const std::string name = "/comic.JNL";
    return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
}

std::int64_t journalBytes = 0;
void CountJournalBytes(const std::string& path, std::int64_t bytes) {
    if (IsJournal(path)) journalBytes += bytes;
}

// A post whose memo takes over a megabyte of freed BLOB blocks saves them
// all: its journal outgrows what a journal keeps at rest and is cut back
// once the post is whole. Killed before each of the post's file operations
// (its flushes too, when written through), the next open finds the table
// whole, as before the post or as after it, with every index in order:
// never a journal that cuts the new files back to the old sizes.
TEST_F(TableJournal, AKillAtAnyOperationOfALargePostLeavesTheOldOrTheNewTable) {
    Prepare();
    // A record given a larger memo and then a short one: the larger one's
    // blocks are free, and the post appends its record.
    ASSERT_EQ(Run(
                  [](TDataSession&, TDataDirectory&, TDataCursor& c) {
                      Insert(c, 99, LargeMemo(99, 1536 * 1024));
                      Modify(c, 41);  // its id
                      c.Close(false);
                  },
                  true),
              0);
    const TFiles before = Files();
    const auto oldContents = Contents();
    const TOperation post = [](TDataSession&, TDataDirectory&, TDataCursor& c) {
        Insert(c, 41, LargeMemo(41, 1280 * 1024));
    };
    for (const bool forceFlush : {false, true}) {
        SCOPED_TRACE(forceFlush ? "written through" : "not written through");
        Restore(before);
        journalBytes = 0;
        os::SetWriteCounter(&CountJournalBytes);
        ASSERT_EQ(Run(post, false, forceFlush), 0);
        os::SetWriteCounter(nullptr);
        EXPECT_GT(journalBytes, journal_format::kShrinkAbove) << "the journal must outgrow its size at rest";
        EXPECT_FALSE(JournalLeft());
        const auto newContents = Contents();
        ASSERT_EQ(newContents.size(), oldContents.size() + 1);
        int killed = 0;
        for (int at = 1; at < 400; ++at) {
            SCOPED_TRACE(at);
            Restore(before);
            if (!KilledAt(at, post, false, forceFlush, true)) break;
            ++killed;
            ASSERT_EQ(EngineErrorOf([&] {
                          EXPECT_EQ(Run([](TDataSession&, TDataDirectory&, TDataCursor& c) { c.Close(false); }, false),
                                    0);
                      }),
                      0)
                << "the table must open";
            EXPECT_FALSE(JournalLeft());
            const auto found = Contents();
            EXPECT_TRUE(found == oldContents || found == newContents) << found.size() << " records";
            ExpectIndexesInOrder(found.size());
            EXPECT_EQ(VerifyProblems(), std::vector<std::string>{});
        }
        EXPECT_GT(killed, 3);
    }
}

std::string journalRemovedWhileOpening;
void RemoveJournalWhileOpening(const std::string& path) {
    if (!IsJournal(path) || journalRemovedWhileOpening.empty()) return;
    journalRemovedWhileOpening.clear();
    unlink(path.c_str());
}

// The last closer of a table removes the idle journal just after another
// program opened it: that opener finds a file without a name, which is no
// journal (not a journal with a second name, which it refuses), and posts.
TEST_F(TableJournal, AnIdleJournalRemovedWhileItIsOpenedIsNoneToTheOpener) {
    Prepare();
    // The idle journal the last closer is about to remove.
    dir_.WriteFile("comic.JNL", std::string(journal_format::kHeaderSize, '\0'));
    journalRemovedWhileOpening = "yes";
    os::SetOpenedHook(&RemoveJournalWhileOpening);
    TDataSession session;
    TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
    c.SetTableName("comic");
    EXPECT_EQ(EngineErrorOf([&] {
                  c.Open();
                  Insert(c, 41);
                  c.Close(false);
              }),
              0);
    os::SetOpenedHook(nullptr);
    EXPECT_TRUE(journalRemovedWhileOpening.empty()) << "the opener never opened the journal";
    EXPECT_EQ(Contents().size(), 41u);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("comic.JNL")));
}

// A writer stopped inside its write-back keeps its journal: a session that
// opens the table meanwhile waits for the write locks (here it gives up),
// rolls nothing back, and sees the whole post once the writer is done.
// A session that had the table open when a writer died puts it right at
// its next read: with strict change detection at once, without it at its
// next cache miss. Either reader made the (idle) journal file itself before
// the writer came, and finds the writer's journal in that file.
TEST_F(TableJournal, OnlyTheJournalOfAWriterThatDiedIsUndone) {
    Prepare();
    const TFiles before = Files();
    int paused[2];
    int proceed[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(proceed), 0);
    struct TReaderCase {
        TFault Kind;
        bool Strict;
    };
    for (const TReaderCase& readerCase : {TReaderCase{TFault::Pause, true}, TReaderCase{TFault::Kill, true},
                                          TReaderCase{TFault::Kill, false}}) {
        const TFault kind = readerCase.Kind;
        SCOPED_TRACE(std::string(kind == TFault::Pause ? "alive" : "dead") + (readerCase.Strict ? "" : ", lax reader"));
        Restore(before);
        std::filesystem::remove(dir_.Path("comic.JNL"));
        const pid_t child = fork();
        if (child == 0) {
            char go = 0;
            if (read(proceed[0], &go, 1) != 1) _exit(3);
            plan.PausedFd = paused[1];
            plan.ContinueFd = proceed[0];
            const int code = Run(
                [&](TDataSession&, TDataDirectory&, TDataCursor& c) {
                    Arm(kind, 6);
                    Insert(c, 41);
                },
                false);
            _exit(code == 0 ? 0 : 1);
        }
        // This session has the table open and cached before the writer starts.
        session_ = std::make_unique<TDataSession>();
        session_->LockRetryCount = 2;
        session_->LockWaitTime = 1;
        session_->StrictChangeDetection = readerCase.Strict;
        directory_ = session_->OpenDirectory("db", dir_.Dir());
        TDataCursor& reader = NewCursor();
        reader.Open();
        EXPECT_EQ(WalkIds(reader).size(), 40u);
        ASSERT_TRUE(std::filesystem::exists(dir_.Path("comic.JNL")));
        EXPECT_FALSE(JournalLeft());
        char byte = 1;
        ASSERT_EQ(write(proceed[1], &byte, 1), 1);
        int status = 0;
        if (kind == TFault::Pause) {
            ASSERT_EQ(read(paused[0], &byte, 1), 1);
            EXPECT_TRUE(JournalLeft());
            EXPECT_EQ(EngineErrorOf([&] { WalkIds(reader); }), err::LockFailure);
            TDataSession late;
            late.LockRetryCount = 2;
            TDataCursor opener(late.OpenDirectory("db", dir_.Dir()));
            opener.SetTableName("comic");
            EXPECT_EQ(EngineErrorOf([&] { opener.Open(); }), err::LockFailure);
            EXPECT_TRUE(JournalLeft()) << "a live writer's journal stays";
            ASSERT_EQ(write(proceed[1], &byte, 1), 1);
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(WalkIds(reader).size(), 41u);
        } else {
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_TRUE(JournalLeft());
            if (!readerCase.Strict) reader.Table()->DataFile()->DropRecords();
            EXPECT_EQ(WalkIds(reader).size(), 40u);
            EXPECT_FALSE(JournalLeft());
            reader.Close(false);
            EXPECT_TRUE(Files() == before);
        }
        cursors_.clear();
        session_.reset();
    }
    for (int fd : {paused[0], paused[1], proceed[0], proceed[1]}) close(fd);
}


// Journals made by hand, as a damaged disk or another program could leave
// them: only what the entries account for is ever applied, nothing grows a
// file, and the table opens.
class CraftedJournal : public TableJournal {
protected:
    static std::string Header(std::uint64_t salt, std::int64_t data, std::int64_t index, std::int64_t blob) {
        journal_format::TJournalHeader h{};
        std::memcpy(h.Magic, journal_format::kMagic, sizeof h.Magic);
        h.Salt = salt;
        h.Size[0] = data;
        h.Size[1] = index;
        h.Size[2] = blob;
        h.Check = journal_format::Check(salt, &h, journal_format::kHeaderSize - 8);
        return std::string(reinterpret_cast<const char*>(&h), sizeof h);
    }
    static std::string Entry(std::uint64_t salt, std::uint32_t file, std::int64_t offset, const std::string& bytes,
                             bool goodCheck = true) {
        journal_format::TEntryHeader e{journal_format::kEntryMarker, file, offset,
                                       static_cast<std::int64_t>(bytes.size()), 0};
        e.Check = journal_format::Check(journal_format::Check(salt, &e, journal_format::kEntryHeaderSize - 8),
                                        bytes.data(), static_cast<std::int64_t>(bytes.size()));
        if (!goodCheck) e.Check ^= 1;
        return std::string(reinterpret_cast<const char*>(&e), sizeof e) + bytes;
    }
};

TEST_F(CraftedJournal, IsRefusedOrAppliedAsItsEntriesAllow) {
    Prepare();
    const TFiles before = Files();
    const std::int64_t data = static_cast<std::int64_t>(before.at("comic.DAT").size());
    const std::int64_t index = static_cast<std::int64_t>(before.at("comic.IDX").size());
    const std::int64_t blob = static_cast<std::int64_t>(before.at("comic.BLB").size());
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t salt = 0x1234;
    // Eight bytes of the data file's tail, changed: what an entry puts back.
    const std::string tail = before.at("comic.DAT").substr(static_cast<std::size_t>(data - 8));
    const std::string changed(8, 'Z');
    // What a writer that died did to the data file before the kill.
    enum class TBefore { Nothing, Appended, Cut };
    struct TCraft {
        const char* Name;
        std::string Journal;
        bool Refused;
        TBefore Before = TBefore::Nothing;
    };
    const std::vector<TCraft> crafts = {
        {"a data file size beyond the file", Header(salt, data + (1 << 20), index, blob), true},
        {"a BLOB file of 2^63-1 bytes", Header(salt, data, index, kHuge), true},
        {"a data file of 4 GiB", Header(salt, std::int64_t{4} << 30, index, blob), true},
        {"a negative size", Header(salt, data, -5, blob), true},
        {"an entry past its file's original end",
         Header(salt, data, index, blob) + Entry(salt, 0, data + 100, "abcdefgh"), true},
        {"an entry whose end overflows", Header(salt, data, index, blob) + Entry(salt, 0, kHuge - 3, "abcdefgh"),
         true},
        {"an entry of a fourth file", Header(salt, data, index, blob) + Entry(salt, 3, 0, "abcdefgh"), true},
        {"sizes of another, larger table", Header(salt, data * 3, index * 2, blob * 4), true},
        {"a header of zeros", std::string(journal_format::kHeaderSize, '\0'), false},
        {"appended bytes cut back", Header(salt, data, index, blob), false, TBefore::Appended},
        {"entries past their checksums end it",
         Header(salt, data, index, blob) + Entry(salt, 0, data - 8, changed, false) + Entry(salt, 0, 0, "abcdefgh"),
         false, TBefore::Appended},
        {"a cut accounted for by its entry", Header(salt, data, index, blob) + Entry(salt, 0, data - 8, tail), false,
         TBefore::Cut},
    };
    for (const TCraft& k : crafts) {
        SCOPED_TRACE(k.Name);
        Restore(before);
        if (k.Before == TBefore::Appended) dir_.WriteFile("comic.DAT", before.at("comic.DAT") + changed);
        if (k.Before == TBefore::Cut) {
            ASSERT_EQ(truncate(dir_.Path("comic.DAT").c_str(), data - 8), 0);
        }
        dir_.WriteFile("comic.JNL", k.Journal);
        EXPECT_EQ(Run([](TDataSession&, TDataDirectory&, TDataCursor& c) { c.Close(false); }, false), 0);
        EXPECT_FALSE(JournalLeft());
        EXPECT_TRUE(Files() == before);
        EXPECT_EQ(Contents().size(), 40u);

        // A repair tells of a refused journal.
        Restore(before);
        dir_.WriteFile("comic.JNL", k.Journal);
        if (!k.Refused) continue;
        std::vector<std::string> lines;
        {
            TDataSession session;
            TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
            c.SetTableName("comic");
            c.SetExclusive(true);
            c.SetVerifyLogCallback(&lines, [](void* context, const std::string& line) {
                static_cast<std::vector<std::string>*>(context)->push_back(line);
            });
            EXPECT_EQ(EngineErrorOf([&] { c.VerifyTable(); }), 0);
        }
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("comic.JNL was not applied") != std::string::npos;
        }));
        EXPECT_FALSE(JournalLeft());
    }
}

// A link planted at the journal's name, or at a file the table makes, is
// never written through: the victim stays as it was and the error names
// the file.
TEST_F(TableJournal, ALinkAtAJournalOrTableFileNameIsRefusedNotFollowed) {
    Prepare();
    const TFiles before = Files();
    const std::string victim = dir_.Path("victim.txt");
    const std::string nowhere = dir_.Path("nowhere.txt");
    struct TLinkCase {
        const char* Name;
        const char* At;  // the name the link takes
        bool Dangling;
        bool Create;  // the table is made anew, not posted to
    };
    session_ = std::make_unique<TDataSession>();
    directory_ = session_->OpenDirectory("db", dir_.Dir());
    const TLinkCase cases[] = {
        {"journal, to a victim", "comic.JNL", false, false},
        {"journal, dangling", "comic.JNL", true, false},
        {"index file at creation, to a victim", "fresh.IDX", false, true},
        {"index file at creation, dangling", "fresh.IDX", true, true},
    };
    for (const TLinkCase& k : cases) {
        SCOPED_TRACE(k.Name);
        Restore(before);
        dir_.WriteFile("victim.txt", "fourteen bytes");
        std::filesystem::remove(nowhere);
        std::filesystem::remove(dir_.Path(k.At));
        ASSERT_EQ(symlink((k.Dangling ? nowhere : victim).c_str(), dir_.Path(k.At).c_str()), 0);
        std::string message;
        int code = 0;
        try {
            if (k.Create) {
                // Over whatever is at the names, as a re-creation does.
                TDataCursor& c = NewCursor("fresh");
                c.SetExclusive(true);
                auto fields = IssueFields();
                auto indexes = IssueIndexes();
                c.CreateTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                               .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                               .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                               .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .Overwrite = true});
            } else {
                TDataSession session;
                TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
                c.SetTableName("comic");
                c.Open();
                Insert(c, 41);
                Insert(c, 42);
                c.Close(false);
            }
        } catch (const EVantrelEngineError& e) {
            code = e.GetError(0).ErrorCode;
            message = e.what();
        }
        EXPECT_NE(code, 0);
        EXPECT_NE(message.find(k.At), std::string::npos) << code << " " << message;
        EXPECT_EQ(dir_.ReadFile("victim.txt"), "fourteen bytes");
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path(k.At)));
        if (!k.Create) {
            EXPECT_TRUE(Files() == before);
        }
        std::filesystem::remove(dir_.Path(k.At));
        cursors_.clear();
    }
}

// Several processes open the shared table, post once and close, over and
// over: the journal they share is made, reused and removed under them
// without an error and without an abort.
TEST_F(TableJournal, ManyProcessesOpeningAndClosingAtOnceNeverFail) {
    Prepare();
    constexpr int kProcesses = 4;
    // Short enough for every test run; PV_RACE_ROUNDS asks for a longer one
    // (thousands of rounds per process) by hand.
    const char* asked = std::getenv("PV_RACE_ROUNDS");
    const int kRounds = asked ? std::max(8, std::atoi(asked)) : 60;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            // The engine's own waits for locks, not the fixture's short ones.
            FileLockRetry() = TFileLockRetry{};
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                const int code = EngineErrorOf([&] {
                    TDataSession session;
                    TDataCursor c(session.OpenDirectory("db", dir_.Dir()));
                    c.SetTableName("comic");
                    c.Open();
                    if (round % 8 == 0) Insert(c, 1000 + p * kRounds + round);
                    c.Close(false);
                });
                if (code != 0) {
                    std::fprintf(stderr, "process %d round %d: error %d\n", p, round, code);
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "aborted";
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("comic.JNL")));
    EXPECT_EQ(Contents().size(), 40u + kProcesses * ((kRounds + 7) / 8));
    EXPECT_EQ(VerifyProblems(), std::vector<std::string>{});
}

// A writer killed while it rewrote a header that its journal saved: the
// torn header is put back from the journal before the files' header checks
// could refuse the table.
TEST_F(TableJournal, ATornHeaderIsPutBackByItsJournal) {
    Prepare();
    const TFiles before = Files();
    int torn = 0;
    for (int at = 1; at < 400; ++at) {
        SCOPED_TRACE(at);
        Restore(before);
        if (!KilledAt(at, [](TDataSession&, TDataDirectory&, TDataCursor& c) { Insert(c, 41); }, false)) break;
        // Which headers the journal saved: their original bytes are in it.
        const std::string journal = dir_.ReadFile("comic.JNL");
        for (const char* name : {"comic.DAT", "comic.IDX", "comic.BLB"}) {
            const std::string head = before.at(name).substr(0, 64);
            if (journal.find(head) == std::string::npos) continue;
            // The kill tore that header's write.
            std::string bytes = dir_.ReadFile(name);
            std::fill(bytes.begin(), bytes.begin() + 64, '\xEE');
            dir_.WriteFile(name, bytes);
            ++torn;
        }
        EXPECT_EQ(Run([](TDataSession&, TDataDirectory&, TDataCursor& c) { c.Close(false); }, false), 0);
        EXPECT_FALSE(JournalLeft());
        EXPECT_TRUE(Files() == before);
    }
    EXPECT_GT(torn, 3);
}

}  // namespace
}  // namespace vantrel
