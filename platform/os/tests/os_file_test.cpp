#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "child_process.h"
#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "temp_dir.h"

namespace os {
namespace {

using testing_support::ChildProcess;
using testing_support::TempDir;

OpenOptions Shared(Access mode = Access::ReadWrite) {
    OpenOptions o;
    o.Mode = mode;
    return o;
}

OpenOptions Exclusive(Access mode = Access::ReadWrite) {
    OpenOptions o = Shared(mode);
    o.Exclusive = true;
    return o;
}

TEST(OsNames, ExistingNamesAreFoundIgnoringCaseNewNamesKeepTheirSpelling) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("Data").c_str(), 0700), 0);
    dir.WriteFile("Data/books.dat", "x");

    EXPECT_EQ(ResolveName(dir.Path("data/BOOKS.DAT")), dir.Path("Data/books.dat"));
    EXPECT_EQ(ResolveName(dir.Path("Data/books.dat")), dir.Path("Data/books.dat"));
    EXPECT_EQ(ResolveName(dir.Path("DATA/New.Dat")), dir.Path("Data/New.Dat"));
    EXPECT_EQ(ResolveName(dir.Path("Missing/x.dat")), dir.Path("Missing/x.dat"));
    EXPECT_TRUE(FileExists(dir.Path("DATA/Books.Dat")));
    EXPECT_FALSE(FileExists(dir.Path("data")));  // a directory is no file

    File created;
    ASSERT_EQ(created.Create(dir.Path("data/COMIC.DAT"), Shared()), 0);
    created.Close();
    EXPECT_TRUE(std::filesystem::exists(dir.Path("Data/COMIC.DAT")));

    // Opening under another case reaches the one existing file.
    File f;
    ASSERT_EQ(f.Open(dir.Path("DATA/BOOKS.DAT"), Shared()), 0);
    std::int64_t size = 0;
    ASSERT_EQ(f.GetSize(size), 0);
    EXPECT_EQ(size, 1);
}

TEST(OsNames, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    dir.WriteFile("a.dat", "a");
    dir.WriteFile("b.dat", "b");
    EXPECT_EQ(RenameFile(dir.Path("a.dat"), dir.Path("b.dat")), EEXIST);
    EXPECT_EQ(RenameFile(dir.Path("a.dat"), dir.Path("B.DAT")), EEXIST);
    EXPECT_EQ(dir.ReadFile("b.dat"), "b");
    // A change of case only renames the file itself.
    EXPECT_EQ(RenameFile(dir.Path("A.dat"), dir.Path("A.DAT")), 0);
    EXPECT_EQ(dir.ReadFile("A.DAT"), "a");
    EXPECT_EQ(RenameFile(dir.Path("a.dat"), dir.Path("c.dat")), 0);
    EXPECT_EQ(dir.ReadFile("c.dat"), "a");
    EXPECT_EQ(RenameFile(dir.Path("none.dat"), dir.Path("d.dat")), ENOENT);
}

TEST(OsNames, ReservedNamesArePrivateAndNeverTakenTwice) {
    TempDir dir;
    ASSERT_EQ(CreateExclusiveFile(dir.Path("1.TMP")), 0);
    EXPECT_EQ(CreateExclusiveFile(dir.Path("1.TMP")), EEXIST);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("1.TMP").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link planted under the name is not followed.
    ASSERT_EQ(symlink(dir.Path("target").c_str(), dir.Path("2.TMP").c_str()), 0);
    EXPECT_EQ(CreateExclusiveFile(dir.Path("2.TMP")), EEXIST);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("target")));
}

TEST(OsNames, ListingSortsAndMarksRegularFiles) {
    TempDir dir;
    dir.WriteFile("b.dat", "");
    dir.WriteFile("a.dat", "");
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(ListDirectory(dir.Path(""), entries), 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Name, "a.dat");
    EXPECT_TRUE(entries[0].Regular);
    EXPECT_EQ(entries[2].Name, "sub");
    EXPECT_FALSE(entries[2].Regular);
    EXPECT_EQ(ListDirectory(dir.Path("none"), entries), ENOENT);
}

struct ShareCase {
    bool firstExclusive;
    bool secondExclusive;
    Access secondAccess;
    int expected;
};

TEST(OsShareModes, ExclusiveOpensExcludeEveryOtherOpen) {
    const ShareCase cases[] = {
        {false, false, Access::ReadWrite, 0},
        {false, false, Access::Read, 0},
        {false, true, Access::ReadWrite, kSharingViolation},
        {true, false, Access::ReadWrite, kSharingViolation},
        {true, false, Access::Read, kSharingViolation},
        {true, true, Access::Read, kSharingViolation},
    };
    TempDir dir;
    dir.WriteFile("t.dat", "data");
    for (const ShareCase& c : cases) {
        File first;
        ASSERT_EQ(first.Open(dir.Path("t.dat"), c.firstExclusive ? Exclusive() : Shared()), 0);
        File second;
        OpenOptions o = c.secondExclusive ? Exclusive(c.secondAccess) : Shared(c.secondAccess);
        EXPECT_EQ(second.Open(dir.Path("t.dat"), o), c.expected)
            << c.firstExclusive << " then " << c.secondExclusive;
        EXPECT_EQ(second.IsOpen(), c.expected == 0);
    }
    // Once the exclusive open is gone, the file opens again.
    File again;
    EXPECT_EQ(again.Open(dir.Path("t.dat"), Exclusive()), 0);
}

TEST(OsShareModes, ReadOnlyFileOpensExclusively) {
    TempDir dir;
    dir.WriteFile("ro.dat", "data");
    ASSERT_EQ(chmod(dir.Path("ro.dat").c_str(), 0444), 0);
    FileAttributes attributes;
    ASSERT_EQ(GetAttributes(dir.Path("ro.dat"), attributes), 0);
    EXPECT_TRUE(attributes.ReadOnly);
    File first;
    ASSERT_EQ(first.Open(dir.Path("ro.dat"), Exclusive(Access::Read)), 0);
    File second;
    EXPECT_EQ(second.Open(dir.Path("ro.dat"), Shared(Access::Read)), kSharingViolation);
    // Writing through a read-only open fails instead of writing.
    std::int64_t done = 0;
    EXPECT_NE(first.WriteAt(0, "x", 1, done), 0);
    EXPECT_EQ(done, 0);
}

TEST(OsShareModes, CreateLeavesAFileInUseUntouched) {
    TempDir dir;
    dir.WriteFile("t.dat", "content");
    File user;
    ASSERT_EQ(user.Open(dir.Path("t.dat"), Shared()), 0);
    File creator;
    EXPECT_EQ(creator.Create(dir.Path("t.dat"), Shared()), kSharingViolation);
    EXPECT_EQ(dir.ReadFile("t.dat"), "content");
    user.Close();
    ASSERT_EQ(creator.Create(dir.Path("t.dat"), Shared()), 0);
    EXPECT_EQ(dir.ReadFile("t.dat"), "");
}

// Creating over an existing file truncates it only when it holds bytes: an
// empty file (a reserved temporary name) is opened as it is, so a failing
// truncation cannot touch it; a truncation asks the fault hook like every
// other one.
TEST(OsShareModes, CreateTruncatesOnlyAFileWithContent) {
    TempDir dir;
    dir.WriteFile("empty.dat", "");
    dir.WriteFile("full.dat", "content");
    SetFaultHook([](const char* operation, const std::string&) { return std::strcmp(operation, "truncate") == 0 ? EIO : 0; });
    File empty;
    EXPECT_EQ(empty.Create(dir.Path("empty.dat"), Shared()), 0);
    File full;
    EXPECT_EQ(full.Create(dir.Path("full.dat"), Shared()), EIO);
    SetFaultHook(nullptr);
    EXPECT_EQ(dir.ReadFile("full.dat"), "content");
    EXPECT_EQ(full.Create(dir.Path("full.dat"), Shared()), 0);
    EXPECT_EQ(dir.ReadFile("full.dat"), "");
}

TEST(OsShareModes, ExclusiveOpenInAnotherProcessBlocksThisOne) {
    TempDir dir;
    dir.WriteFile("t.dat", "data");
    const std::string path = dir.Path("t.dat");
    ChildProcess child([&] {
        auto* f = new File();  // held until the child exits
        return f->Open(path, Exclusive());
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Result(), 0);
    File mine;
    EXPECT_EQ(mine.Open(path, Shared()), kSharingViolation);
    EXPECT_EQ(mine.Open(path, Exclusive(Access::Read)), kSharingViolation);
    child.Finish();
    EXPECT_EQ(mine.Open(path, Exclusive()), 0);
}

TEST(OsShareModes, AnOpenFileIsNeitherDeletedNorRenamed) {
    TempDir dir;
    dir.WriteFile("t.dat", "data");
    const std::string path = dir.Path("t.dat");
    File open;
    ASSERT_EQ(open.Open(path, Shared(Access::Read)), 0);
    EXPECT_EQ(DeleteFile(path), kSharingViolation);
    EXPECT_EQ(RenameFile(path, dir.Path("u.dat")), kSharingViolation);
    EXPECT_TRUE(FileExists(path));
    open.Close();
    EXPECT_EQ(RenameFile(path, dir.Path("u.dat")), 0);
    EXPECT_EQ(DeleteFile(dir.Path("u.dat")), 0);
}

TEST(OsShareModes, DeleteOnCloseRemovesTheFile) {
    TempDir dir;
    dir.WriteFile("t.tmp", "");
    File f;
    OpenOptions o = Exclusive();
    o.DeleteOnClose = true;
    ASSERT_EQ(f.Open(dir.Path("T.TMP"), o), 0);
    EXPECT_TRUE(FileExists(dir.Path("t.tmp")));
    f.Close();
    EXPECT_FALSE(FileExists(dir.Path("t.tmp")));
}

// The name another process removes between this one's open and its look at
// the file's links, as the last user of an idle file does; once.
std::string removedWhileOpening;
void RemoveWhileOpening(const std::string& path) {
    if (path != removedWhileOpening) return;
    removedWhileOpening.clear();
    unlink(path.c_str());
}

// A file whose name is removed while it is opened has no name left (no
// link), which is not a second name: Open finds no file, OpenOrCreate
// makes it afresh. A file with two names is still refused.
TEST(OsShareModes, AFileRemovedWhileOpeningIsGoneNotASecondName) {
    TempDir dir;
    OpenOptions sole = Shared();
    sole.NoFollow = true;
    sole.SoleName = true;
    const std::string path = dir.Path("idle.jnl");
    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "open or create" : "open");
        dir.WriteFile("idle.jnl", "idle");
        removedWhileOpening = path;
        SetOpenedHook(&RemoveWhileOpening);
        File f;
        bool created = false;
        const int error = create ? f.OpenOrCreate(path, sole, created) : f.Open(path, sole);
        SetOpenedHook(nullptr);
        if (create) {
            EXPECT_EQ(error, 0);
            EXPECT_TRUE(created);
            EXPECT_TRUE(FileExists(path));
            std::int64_t size = -1;
            EXPECT_EQ(f.GetSize(size), 0);
            EXPECT_EQ(size, 0) << "the file made afresh, not the one removed";
        } else {
            EXPECT_EQ(error, ENOENT);
            EXPECT_FALSE(f.IsOpen());
        }
    }
    dir.WriteFile("one.jnl", "x");
    ASSERT_EQ(link(dir.Path("one.jnl").c_str(), dir.Path("two.jnl").c_str()), 0);
    File linked;
    bool created = false;
    EXPECT_EQ(linked.Open(dir.Path("one.jnl"), sole), kNotSoleName);
    EXPECT_EQ(linked.OpenOrCreate(dir.Path("one.jnl"), sole, created), kNotSoleName);
}

TEST(OsIo, ReadsStopAtTheEndAndTruncationSetsTheSize) {
    TempDir dir;
    File f;
    ASSERT_EQ(f.Create(dir.Path("t.dat"), Shared()), 0);
    std::int64_t done = 0;
    ASSERT_EQ(f.WriteAt(0, "abcdef", 6, done), 0);
    EXPECT_EQ(done, 6);
    char buffer[16] = {};
    ASSERT_EQ(f.ReadAt(4, buffer, 10, done), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    ASSERT_EQ(f.Truncate(3), 0);
    std::int64_t size = 0;
    ASSERT_EQ(f.GetSize(size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(f.Sync(), 0);
    EXPECT_EQ(f.SyncData(), 0);
    EXPECT_EQ(f.ReadAt(-1, buffer, 1, done), EINVAL);
}

// Two new files and the bytes counted per path, for the counters' tests.
class OsCounted : public ::testing::Test {
protected:
    void SetUp() override {
        counted.clear();
        ASSERT_EQ(a.Create(dir.Path("a.dat"), Shared()), 0);
        ASSERT_EQ(b.Create(dir.Path("b.dat"), Shared()), 0);
    }
    static void Count(const std::string& path, std::int64_t bytes) { counted[path] += bytes; }

    static inline std::map<std::string, std::int64_t> counted;
    TempDir dir;
    File a;
    File b;
};

// The write counter is told each write's bytes under its file's path; a
// write the fault hook refuses reaches nothing and counts nothing.
TEST_F(OsCounted, TheWriteCounterIsToldTheBytesOfEveryWrite) {
    SetWriteCounter(&Count);
    std::int64_t done = 0;
    ASSERT_EQ(a.WriteAt(0, "abcdef", 6, done), 0);
    ASSERT_EQ(a.WriteAt(2, "xy", 2, done), 0);
    ASSERT_EQ(b.WriteAt(10, "z", 1, done), 0);
    SetFaultHook([](const char* operation, const std::string&) { return std::strcmp(operation, "write") == 0 ? EIO : 0; });
    EXPECT_EQ(a.WriteAt(0, "refused", 7, done), EIO);
    SetFaultHook(nullptr);
    SetWriteCounter(nullptr);
    ASSERT_EQ(b.WriteAt(0, "unseen", 6, done), 0);
    EXPECT_EQ(counted, (std::map<std::string, std::int64_t>{{a.Path(), 8}, {b.Path(), 1}}));
}

// The read counter is told the bytes each read brought back, once, whether
// they came through a system call or the mapping: a read past the end
// counts only what was there.
TEST_F(OsCounted, TheReadCounterIsToldTheBytesOfEveryRead) {
    std::int64_t done = 0;
    ASSERT_EQ(a.WriteAt(0, "abcdefgh", 8, done), 0);
    ASSERT_EQ(b.WriteAt(0, "xyz", 3, done), 0);
    SetReadCounter(&Count);
    char buffer[16];
    ASSERT_EQ(a.ReadAt(1, buffer, 4, done), 0);
    ASSERT_EQ(a.ReadMapped(0, buffer, 8, done), 0);
    ASSERT_EQ(b.ReadAt(1, buffer, 10, done), 0);
    ASSERT_EQ(done, 2);
    ASSERT_EQ(b.ReadMapped(2, buffer, 5, done), 0);
    ASSERT_EQ(done, 1);
    SetReadCounter(nullptr);
    ASSERT_EQ(a.ReadAt(0, buffer, 8, done), 0);
    EXPECT_EQ(counted, (std::map<std::string, std::int64_t>{{a.Path(), 12}, {b.Path(), 3}}));
}

TEST(OsIo, TheMappedHeadShowsEveryWriteAndNeverBytesPastTheEnd) {
    TempDir dir;
    File f;
    ASSERT_EQ(f.Create(dir.Path("t.dat"), Shared()), 0);
    EXPECT_EQ(f.MapHead(4), nullptr) << "an empty file has no head yet";
    std::int64_t done = 0;
    ASSERT_EQ(f.WriteAt(0, "abcdef", 6, done), 0);
    f.Close();  // a created file is held exclusively
    ASSERT_EQ(f.Open(dir.Path("t.dat"), Shared()), 0);
    const unsigned char* head = f.MapHead(4);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "abcd");
    EXPECT_EQ(f.MapHead(7), nullptr) << "longer than the file";
    EXPECT_EQ(f.MapHead(1 << 20), nullptr) << "longer than a page";

    // Another process writes through its own descriptor; the mapping, made
    // before, shows the bytes without a new call.
    const std::string path = dir.Path("t.dat");
    ChildProcess child([&] {
        File other;
        std::int64_t written = 0;
        if (other.Open(path, Shared()) != 0) return 1;
        return other.WriteAt(0, "wxyz", 4, written) == 0 ? 0 : 2;
    });
    ASSERT_EQ(child.Result(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 4), "wxyz");

    ASSERT_EQ(f.Truncate(2), 0);
    EXPECT_EQ(f.MapHead(4), nullptr) << "truncated below the bytes asked for";
    head = f.MapHead(2);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), 2), "wx");
    f.Close();
    EXPECT_EQ(f.MapHead(1), nullptr) << "a closed file maps nothing";
}

// What ReadMapped gives, compared with ReadAt on the same file: inside the
// mapping, past it after the file grew a little (read) or by much (mapped
// anew), past the end, after this process cut the file, and for a file too
// large to map.
TEST(OsIo, MappedReadsGiveWhatReadsGive) {
    TempDir dir;
    File f;
    ASSERT_EQ(f.Create(dir.Path("t.dat"), Shared()), 0);
    std::int64_t done = 0;
    std::string bytes(20000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    ASSERT_EQ(f.WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()), done), 0);
    // Both ways, from `offset`, `count` bytes: what came and how many.
    const auto same = [&](std::int64_t offset, std::int64_t count) {
        std::string mapped(static_cast<std::size_t>(count), '?');
        std::string read(static_cast<std::size_t>(count), '?');
        std::int64_t mappedDone = -1;
        std::int64_t readDone = -1;
        EXPECT_EQ(f.ReadMapped(offset, mapped.data(), count, mappedDone), 0);
        EXPECT_EQ(f.ReadAt(offset, read.data(), count, readDone), 0);
        EXPECT_EQ(mappedDone, readDone) << "at " << offset;
        return mapped == read ? mappedDone : -1;
    };
    EXPECT_EQ(same(0, 100), 100);
    EXPECT_EQ(same(19990, 10), 10);
    EXPECT_EQ(same(19990, 30), 10) << "short at the end";
    EXPECT_EQ(same(30000, 5), 0);

    // Another process appends a little, then much.
    const std::string path = dir.Path("t.dat");
    f.Close();
    ASSERT_EQ(f.Open(path, Shared()), 0);
    EXPECT_EQ(same(100, 50), 50);
    for (const std::int64_t grown : {std::int64_t{21000}, std::int64_t{90000}}) {
        ChildProcess child([&] {
            File other;
            std::int64_t written = 0;
            if (other.Open(path, Shared()) != 0) return 1;
            const std::string more(static_cast<std::size_t>(grown - 20000), 'z');
            return other.WriteAt(20000, more.data(), grown - 20000, written) == 0 ? 0 : 2;
        });
        ASSERT_EQ(child.Result(), 0);
        EXPECT_EQ(same(grown - 40, 40), 40) << "grown to " << grown;
        EXPECT_EQ(same(19995, 10), 10) << "grown to " << grown;
    }
    // Written through this descriptor: seen through the mapping.
    ASSERT_EQ(f.WriteAt(50, "MAPPED", 6, done), 0);
    EXPECT_EQ(same(48, 10), 10);

    // Cut by this process, then grown again.
    ASSERT_EQ(f.Truncate(1000), 0);
    EXPECT_EQ(same(990, 20), 10);
    EXPECT_EQ(same(5000, 20), 0);
    ASSERT_EQ(f.WriteAt(1000, bytes.data(), 8000, done), 0);
    EXPECT_EQ(same(8990, 20), 10);

    // Too large to map: read all the same.
    ASSERT_EQ(f.Truncate(std::int64_t{40} << 20), 0);
    ASSERT_EQ(f.WriteAt((std::int64_t{40} << 20) - 4, "tail", 4, done), 0);
    EXPECT_EQ(same((std::int64_t{40} << 20) - 8, 8), 8);
    EXPECT_EQ(same(48, 10), 10);
    f.Close();
    EXPECT_EQ(f.ReadMapped(0, bytes.data(), 1, done), EBADF);
}

constexpr std::int64_t kRecordLock = 2147483646;

TEST(OsLocks, TwoDescriptorsExcludeEachOtherOnOneRegionOnly) {
    TempDir dir;
    File a;
    ASSERT_EQ(a.Create(dir.Path("t.dat"), Shared()), 0);
    a.Close();
    ASSERT_EQ(a.Open(dir.Path("t.dat"), Shared()), 0);
    File b;
    ASSERT_EQ(b.Open(dir.Path("t.dat"), Shared()), 0);

    // The file is empty: locks far past its end work all the same.
    ASSERT_EQ(a.LockRange(kRecordLock, 1), 0);
    EXPECT_EQ(b.LockRange(kRecordLock, 1), EAGAIN);
    EXPECT_EQ(b.LockRange(2147418112, 65535), EAGAIN);  // overlaps it
    EXPECT_EQ(b.LockRange(kRecordLock - 1, 1), 0);
    ASSERT_EQ(a.UnlockRange(kRecordLock, 1), 0);
    EXPECT_EQ(b.LockRange(kRecordLock, 1), 0);

    EXPECT_EQ(a.LockRange(0, 0), EINVAL);
    EXPECT_EQ(a.LockRange(kShareMarkerOffset - 1, 2), EINVAL);
}

TEST(OsLocks, TwoProcessesExcludeEachOtherOnOneRegionOnly) {
    TempDir dir;
    dir.WriteFile("t.dat", "");
    const std::string path = dir.Path("t.dat");
    ChildProcess child([&] {
        auto* f = new File();  // held until the child exits
        if (f->Open(path, Shared()) != 0) return 1;
        return f->LockRange(kRecordLock, 1) == 0 ? 0 : 2;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Result(), 0);
    File mine;
    ASSERT_EQ(mine.Open(path, Shared()), 0);
    EXPECT_EQ(mine.LockRange(kRecordLock, 1), EAGAIN);
    EXPECT_EQ(mine.LockRange(kRecordLock - 1, 1), 0);
    child.Finish();
    EXPECT_EQ(mine.LockRange(kRecordLock, 1), 0);
}

}  // namespace
}  // namespace os
