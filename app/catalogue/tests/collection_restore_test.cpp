// The collection's backup and restore without a window: where the archive
// goes, the restore that changes the data directory only once the whole
// archive was read (names kept in their letter case, other files kept, the
// journal of a restored table gone, no staging directory left), a restore
// killed at each of its renames and unlinks, and the hold on the tables
// that another program's open refuses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/catalogue/backup_restore.h"
#include "engine/components/tests/session_fixture.h"
#include "engine/storage/tests/peer_process.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/tree_snapshot.h"
#include "platform/rtl/exception.h"
#include "shared/backup/backup_file.h"
#include "shared/recovery/interrupted_runs.h"
#include "shared/schema/create_data_tables.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

TEST(BackupArchivePath, JoinsTheBackupDirectoryBelowTheProgramDirectory) {
    struct Case {
        const char* backDir;
        const char* expected;
    };
    const Case cases[] = {
        {"", "/home/u/pv/backup.bak"},         {"/home/u/pv/", "/home/u/pv/backup.bak"},
        {"/mnt/saves", "/mnt/saves/backup.bak"}, {"/mnt/saves//", "/mnt/saves/backup.bak"},
        {"saves", "/home/u/pv/saves/backup.bak"}, {"./x/../saves/", "/home/u/pv/saves/backup.bak"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(BackupArchivePath(test.backDir, "/home/u/pv").string(), test.expected) << test.backDir;
    EXPECT_EQ(DataFileSpec("/home/u/pv/data"), "/home/u/pv/data/*.*");
}

class CollectionRestoreTest : public vantrel::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        fs::create_directories(data_);
        fs::create_directories(source_);
    }

    static void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::map<std::string, std::string> Files(const fs::path& dir) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = Read(entry.path());
        return files;
    }
    // Entries beside the data directory other than the test's own folders.
    std::vector<std::string> Strays() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(program_)) {
            const std::string name = entry.path().filename().string();
            if (name != "data" && name != "source" && name != "backup.bak") names.push_back(name);
        }
        return names;
    }
    void MakeArchive(const std::map<std::string, std::string>& files) {
        for (const auto& [name, bytes] : files) Write(source_ / name, bytes);
        TBackupFile backup;
        ASSERT_TRUE(BackupCollection(backup, archive_, source_));
    }

    fs::path program_ = fs::path(dir_.Path("program"));
    fs::path data_ = program_ / "data";
    fs::path source_ = program_ / "source";
    fs::path archive_ = program_ / "backup.bak";
};

TEST_F(CollectionRestoreTest, ReplacesFilesInTheirSpellingKeepsOthersAndDropsRestoredJournals) {
    MakeArchive({{"comic.dat", "archived issues"}, {"comic.idx", "archived index"}, {"books.dat", "archived titles"}});
    Write(data_ / "Comic.DAT", "current issues");
    Write(data_ / "comic.IDX", "current index");
    Write(data_ / "comic.JNL", "a journal of the current issues");
    Write(data_ / "trades.JNL", "a journal of a table the archive does not hold");
    Write(data_ / "extra.txt", "kept");

    TBackupFile backup;
    EXPECT_EQ(RestoreCollection(backup, archive_, data_), TRestoreOutcome::Restored);
    EXPECT_EQ(Files(data_), (std::map<std::string, std::string>{
                                {"Comic.DAT", "archived issues"},
                                {"books.dat", "archived titles"},
                                {"comic.IDX", "archived index"},
                                {"extra.txt", "kept"},
                                {"trades.JNL", "a journal of a table the archive does not hold"},
                            }));
    EXPECT_TRUE(Strays().empty()) << "the staging directory is gone";
}

TEST_F(CollectionRestoreTest, AnArchiveNotReadWholeChangesNothing) {
    MakeArchive({{"books.dat", std::string(40000, 'b')}, {"comic.dat", std::string(40000, 'c')},
                 {"trades.dat", std::string(40000, 't')}});
    const std::string whole = Read(archive_);
    Write(data_ / "books.dat", "current titles");
    Write(data_ / "comic.JNL", "journal");
    const auto before = Files(data_);

    struct Case {
        const char* label;
        std::string archive;  // empty: no archive at all
        TRestoreOutcome outcome;
    };
    std::string damaged = whole;
    damaged[damaged.size() / 2] ^= 0x5A;
    const Case cases[] = {
        {"no archive", "", TRestoreOutcome::NoArchive},
        {"cut short in the third file", whole.substr(0, whole.size() - 40), TRestoreOutcome::Failed},
        {"a damaged chunk", damaged, TRestoreOutcome::Failed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        fs::remove(archive_);
        if (!test.archive.empty()) Write(archive_, test.archive);
        TBackupFile backup;
        int errors = 0;
        backup.OnError = [&](TBackupFile&, std::int32_t, const std::string&) { ++errors; };
        EXPECT_EQ(RestoreCollection(backup, archive_, data_), test.outcome);
        EXPECT_EQ(errors, test.outcome == TRestoreOutcome::Failed ? 1 : 0);
        EXPECT_EQ(Files(data_), before);
        EXPECT_TRUE(Strays().empty());
    }
}

// More entries than wait in one staging folder, and one name twice in the
// archive (its stored paths differ): every file arrives, the later of the
// two wins.
TEST_F(CollectionRestoreTest, ManyEntriesAllArriveAndTheLaterOfOneNameWins) {
    fs::create_directories(source_ / "a");
    fs::create_directories(source_ / "b");
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "entry" + std::to_string(i) + ".txt";
        Write(source_ / "a" / name, "bytes of " + name);
        expected[name] = "bytes of " + name;
    }
    Write(source_ / "a" / "dup.txt", "earlier");
    Write(source_ / "b" / "dup.txt", "later");
    expected["dup.txt"] = "later";
    TBackupFile backup;
    ASSERT_TRUE(backup.Backup({(source_ / "a" / "*.*").string(), (source_ / "b" / "*.*").string()}, archive_.string()));
    EXPECT_EQ(RestoreCollection(backup, archive_, data_), TRestoreOutcome::Restored);
    EXPECT_TRUE(Files(data_) == expected);
    EXPECT_EQ(Files(data_).size(), 151u);
    EXPECT_TRUE(Strays().empty());
}

// An entry whose name is a directory in data/ stops the restore before any
// file is replaced, however the entries are ordered.
TEST_F(CollectionRestoreTest, AnEntryNamedLikeADirectoryInDataReplacesNothing) {
    MakeArchive({{"a.txt", "archived a"}, {"sub", "archived sub"}, {"z.txt", "archived z"}});
    Write(data_ / "a.txt", "current a");
    fs::create_directories(data_ / "SUB");
    TBackupFile backup;
    try {
        RestoreCollection(backup, archive_, data_);
        ADD_FAILURE() << "the restore went through";
    } catch (const rtl::Exception& error) {
        EXPECT_EQ(error.Message(), "Cannot put the restored file sub in place: Is a directory");
    }
    EXPECT_EQ(Read(data_ / "a.txt"), "current a");
    EXPECT_FALSE(fs::exists(data_ / "z.txt"));
    EXPECT_TRUE(fs::is_directory(data_ / "SUB"));
    EXPECT_TRUE(Strays().empty());
}

// What stands in the way of putting the restored files in place refuses
// the restore before anything in data/ changes, in words that say what it
// is: something other than a file at the name that keeps an old file
// during the swap, a file system without hard links, two entries that the
// data directory would take as one file.
TEST_F(CollectionRestoreTest, WhatStandsInTheWayRefusesTheRestoreWithNothingChanged) {
    const fs::path outside = dir_.Path("outside");
    fs::create_directories(outside);
    Write(outside / "precious", "someone else's");
    struct Case {
        const char* label;
        std::map<std::string, std::string> archived;
        std::function<void()> arrange;
        std::vector<std::string> said;  // the message holds each
    };
    const std::map<std::string, std::string> tables = {{"comic.dat", "archived issues"}, {"books.dat", "archived titles"}};
    const std::string second = (data_ / ".comic.dat.pvswap-old").string();
    const Case cases[] = {
        {"a directory at a second name", tables, [&] { fs::create_directories(second + "/inside"); },
         {second + " is a directory, at the name that keeps the old file during the swap; remove it and try again"}},
        {"a link at a second name", tables, [&] { fs::create_symlink(outside / "precious", second); },
         {second + " is a link, at the name that keeps the old file during the swap"}},
        {"a file system without hard links", tables,
         [] {
             os::SetFaultHook([](const char* operation, const std::string&) {
                 return std::string(operation) == "link" ? EPERM : 0;
             });
         },
         {"Cannot put the restored files in place: the file system of " + data_.string() +
          " cannot keep the old files during the swap"}},
        {"two entries whose names differ only in letter case", {{"aote.txt", "lower"}, {"bote.txt", "upper"}},
         [&] {
             // Our backups store names in lower case: the archive is made
             // as another program would write it.
             std::string bytes = Read(archive_);
             bytes.replace(bytes.find("/aote.txt"), 9, "/note.txt");
             bytes.replace(bytes.find("/bote.txt"), 9, "/Note.TXT");
             Write(archive_, bytes);
         },
         {"note.txt", "Note.TXT", "differ only in letter case", "Nothing was restored."}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        fs::remove_all(source_);
        fs::create_directories(source_);
        fs::remove(archive_);
        MakeArchive(test.archived);
        Write(data_ / "comic.dat", "current issues");
        Write(data_ / "books.dat", "current titles");
        test.arrange();
        const auto before = testing_support::TreeSnapshot(data_);
        try {
            TBackupFile backup;
            RestoreCollection(backup, archive_, data_);
            ADD_FAILURE() << "the restore went through";
        } catch (const rtl::Exception& error) {
            for (const std::string& words : test.said)
                EXPECT_NE(error.Message().find(words), std::string::npos) << error.Message();
        }
        os::SetFaultHook(nullptr);
        EXPECT_EQ(testing_support::TreeSnapshot(data_), before);
        EXPECT_TRUE(Strays().empty()) << ::testing::PrintToString(Strays());
        EXPECT_EQ(Read(outside / "precious"), "someone else's");
        fs::remove_all(second);
    }
}

int killAt = -1;  // the number of the rename, link or unlink to die before

int KillBefore(const char* operation, const std::string&) {
    const std::string name = operation;
    if ((name == "replace" || name == "rename" || name == "delete" || name == "link") && killAt-- == 0)
        raise(SIGKILL);
    return 0;
}

// Collection A (one title, two issues) is archived; then B (another title
// and issue, a trade). A restore of A over B is killed before each of its
// renames, links and unlinks; what the next start settles is A or B whole,
// with nothing beside it.
TEST_F(CollectionRestoreTest, AKillAtEveryRenameOrUnlinkLeavesTheOldOrTheRestoredCollection) {
    CreateDataTables(data_.string() + "/");
    auto append = [&](const char* table, const std::map<std::string, std::string>& fields) {
        auto component = dataset::MakeComponent<vantrel::TVantrelTable>();
        component->SetDatabaseName(data_.string() + "/");
        component->SetTableName(table);
        component->Open();
        component->Append();
        for (const auto& [name, value] : fields) component->FieldByName(name).SetAsString(value);
        component->Post();
        component->Close();
    };
    append("books.dat", {{"Books", "Alpha"}, {"Volume", "1"}});
    append("comic.dat", {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"Title", "A one"}});
    {
        TBackupFile backup;
        ASSERT_TRUE(BackupCollection(backup, archive_, data_));
    }
    append("books.dat", {{"Books", "Beta"}, {"Volume", "2"}});
    append("comic.dat", {{"Books", "Beta"}, {"Volume", "2"}, {"IssueNoV", "7"}, {"Title", "B seven"}});
    append("trades.dat", {{"Title", "B trade"}});
    const auto collectionB = Files(data_);
    {
        TBackupFile backup;
        ASSERT_EQ(RestoreCollection(backup, archive_, data_), TRestoreOutcome::Restored);
    }
    const auto collectionA = Files(data_);
    ASSERT_NE(collectionA, collectionB);

    int killed = 0;
    for (int point = 0;; ++point) {
        SCOPED_TRACE("killed before operation " + std::to_string(point));
        fs::remove_all(data_);
        fs::create_directories(data_);
        for (const auto& [name, bytes] : collectionB) Write(data_ / name, bytes);
        const pid_t child = fork();
        if (child == 0) {
            killAt = point;
            os::SetFaultHook(&KillBefore);
            TBackupFile backup;
            _exit(RestoreCollection(backup, archive_, data_) == TRestoreOutcome::Restored ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const TInterruptedRuns settled = FinishInterruptedRuns(program_);
        EXPECT_FALSE(settled.Failed) << settled.Message;
        const auto after = Files(data_);
        EXPECT_TRUE(Strays().empty()) << ::testing::PrintToString(Strays());
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(after == collectionA);
            break;
        }
        ++killed;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(after == collectionA || after == collectionB) << "a mix of the two collections";
        ASSERT_LT(point, 200);
    }
    EXPECT_GT(killed, 20);
}

class CollectionHoldTest : public vantrel::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        CreateDataTables(dir_.Dir());
    }
};

TEST_F(CollectionHoldTest, AnotherProgramsOpenTableRefusesTheHold) {
    // Forked before this process opens a table file.
    testing_support::PeerProcess peer([this](std::int32_t) {
        static os::File open;
        return open.Open(dir_.Path("comic.dat"), os::OpenOptions{});
    });
    ASSERT_TRUE(peer.Started());
    {
        TCollectionHold hold(dir_.Dir());
        ASSERT_TRUE(hold.Take());
        hold.Release();
    }
    ASSERT_EQ(peer.Ask(1), 0);
    TCollectionHold hold(dir_.Dir());
    EXPECT_FALSE(hold.Take());
    peer.Stop();
    EXPECT_TRUE(hold.Take());
}

// The hold keeps every other open out, this process's own archive reads
// too, unless they are made through it.
TEST_F(CollectionHoldTest, HeldTablesAreBackedUpThroughTheHold) {
    TCollectionHold hold(dir_.Dir());
    ASSERT_TRUE(hold.Take());
    const fs::path archive = dir_.Path("backup.bak");
    TBackupFile backup;
    std::vector<std::string> errors;
    backup.OnError = [&](TBackupFile&, std::int32_t, const std::string& text) { errors.push_back(text); };
    EXPECT_FALSE(BackupCollection(backup, archive, dir_.Path(""), false));
    EXPECT_EQ(errors, std::vector<std::string>{"Cannot read file"});
    EXPECT_TRUE(BackupCollection(backup, archive, dir_.Path(""), true));
    EXPECT_EQ(backup.HeaderCount(), 8);
}

}  // namespace
}  // namespace panelvault
