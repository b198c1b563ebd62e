#include "engine/support/files/file_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "engine/support/files/file_list.h"
#include "library_fixture.h"
#include "platform/os/tests/child_process.h"

namespace vantrel {
namespace {

using testing_support::ChildProcess;

// The highest record-lock offset of a data file, far past any data.
constexpr std::int64_t kRecordLock = 2147483646;

class FileHandlerTest : public LibraryTest {
protected:
    // A handler on a file of the test directory, or the same name in memory.
    void Name(TFileHandler& h, const std::string& name, bool inMemory = false) {
        h.InMemory = inMemory;
        h.SetFileName(inMemory ? name : dir_.Path(name));
    }
};

TEST_F(FileHandlerTest, OpenFailuresNameTheFile) {
    TFileHandler missing;
    missing.SetFileName(dir_.Path("missing.dat"));
    EXPECT_EQ(EngineErrorOf([&] { missing.Open(); }, dir_.Path("missing.dat")), err::InvalidPath);
    EXPECT_FALSE(missing.IsOpen());

    TFileHandler owner;
    owner.SetFileName(dir_.Path("t.dat"));
    owner.Exclusive = true;
    owner.CreateNew();
    owner.Close();
    owner.Open();
    TFileHandler other;
    other.SetFileName(dir_.Path("t.dat"));
    EXPECT_EQ(EngineErrorOf([&] { other.Open(); }, dir_.Path("t.dat")), err::AccessDenied);
    EXPECT_FALSE(other.IsOpen());

    // A second open of the same handler does nothing.
    const std::int32_t handle = owner.HandleNumber();
    owner.Open();
    EXPECT_EQ(owner.HandleNumber(), handle);
    EXPECT_EQ(owner.FileObject()->HandleCount(), 1);
}

TEST_F(FileHandlerTest, WithoutAFileObjectReadsAndWritesRaise) {
    TFileHandler closed;
    closed.SetFileName("x.dat");
    char c = 0;
    EXPECT_EQ(EngineErrorOf([&] { closed.Read(&c, 1, true); }, "x.dat"), err::ReadError);
    EXPECT_EQ(EngineErrorOf([&] { closed.Write(&c, 1); }, "x.dat"), err::WriteError);
    EXPECT_EQ(closed.Seek(10, 0), 0);
    EXPECT_EQ(closed.GetSize(), 0);
    EXPECT_FALSE(closed.LockRegion(0, 1, true));
}

// One sequence of operations, run on a disk file and on an in-memory file:
// both must answer alike.
class FileKindTest : public FileHandlerTest, public ::testing::WithParamInterface<bool> {
protected:
    // Two handlers on one new file of the kind under test.
    void OpenTwice(TFileHandler& a, TFileHandler& b) {
        Name(a, "t.dat", GetParam());
        a.CreateNew();
        a.Close();
        a.Open();
        Name(b, "t.dat", GetParam());
        b.Open();
    }
};

TEST_P(FileKindTest, BehavesAsADiskFile) {
    const bool inMemory = GetParam();
    TFileHandler f;
    Name(f, "t.dat", inMemory);
    f.CreateNew();
    ASSERT_TRUE(f.IsOpen());
    std::string data(1000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    f.Write(data.data(), 1000);
    EXPECT_EQ(f.GetSize(), 1000);

    // Seeking back from the end, and a write of nothing truncating there.
    EXPECT_EQ(f.Seek(-100, 2), 900);
    f.Write(nullptr, 0);
    EXPECT_EQ(f.GetSize(), 900);
    EXPECT_EQ(f.Seek(0, 1), 900);  // GetSize left the position alone
    EXPECT_EQ(f.Seek(-901, 1), -1);
    EXPECT_EQ(f.Seek(0, 1), 900);

    // A write past the end leaves zeros in between, not the truncated bytes.
    f.Seek(950, 0);
    f.Write("END", 3);
    char gap[50];
    f.Seek(900, 0);
    ASSERT_EQ(f.Read(gap, 50, false), 50);
    EXPECT_EQ(std::string(gap, 50), std::string(50, '\0'));

    // Short reads at the end.
    char tail[10];
    f.Seek(950, 0);
    EXPECT_EQ(f.Read(tail, 10, true), 3);
    EXPECT_EQ(f.Read(tail, 10, true), 0);
    EXPECT_EQ(EngineErrorOf([&] { f.Read(tail, 10, false); }, f.FileName()), err::ReadError);

    f.Seek(512, 0);
    f.Write(nullptr, 0);
    EXPECT_EQ(f.GetSize(), 512);

    // Copies, renames and deletes.
    f.CopyTo(f.FileName() + ".bak");
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    const std::string oldName = f.FileName();
    f.Rename(oldName + ".new");
    EXPECT_EQ(f.FileName(), oldName + ".new");
    EXPECT_FALSE(EngineFileExists(oldName, inMemory));
    f.Open();
    EXPECT_EQ(f.GetSize(), 512);
    char head[3];
    ASSERT_EQ(f.Read(head, 3, false), 3);
    EXPECT_EQ(std::string(head, 3), "abc");
    f.Close();

    TFileHandler copy;
    Name(copy, "t.dat.bak", inMemory);
    EXPECT_TRUE(copy.Exists());
    copy.Open();
    EXPECT_EQ(copy.GetSize(), 512);
    copy.Close();
    EXPECT_EQ(copy.Delete(), 0);
    EXPECT_FALSE(copy.Exists());
}

TEST_P(FileKindTest, TwoHandlesExcludeEachOtherOnOneRegionOnly) {
    TFileHandler a;
    TFileHandler b;
    OpenTwice(a, b);
    ASSERT_EQ(a.FileObject(), b.FileObject());

    ASSERT_TRUE(a.LockRegion(kRecordLock, 1, true));  // on an empty file
    EXPECT_FALSE(b.LockRegion(kRecordLock, 1, true));
    EXPECT_FALSE(b.LockRegion(2147418112, 65535, true));  // a writer range over it
    EXPECT_TRUE(b.LockRegion(kRecordLock - 1, 1, true));
    EXPECT_FALSE(a.LockRegion(kRecordLock, 2, false));  // unlocks need the exact region
    EXPECT_TRUE(a.LockRegion(kRecordLock, 1, false));
    EXPECT_FALSE(a.LockRegion(kRecordLock, 1, false));
    EXPECT_TRUE(b.LockRegion(kRecordLock, 1, true));
}

TEST_P(FileKindTest, AByteRunIsReleasedOnlyWhenEveryByteIsHeldAlone) {
    TFileHandler a;
    TFileHandler b;
    OpenTwice(a, b);
    for (std::int64_t k = 0; k < 3; ++k) ASSERT_TRUE(a.LockRegion(kRecordLock - k, 1, true));
    ASSERT_TRUE(a.LockRegion(kRecordLock - 5, 2, true));
    // A gap, a byte past the run, a region longer than one byte: nothing goes.
    EXPECT_FALSE(a.UnlockByteRun(kRecordLock - 3, 4));
    EXPECT_FALSE(a.UnlockByteRun(kRecordLock - 2, 4));
    EXPECT_FALSE(a.UnlockByteRun(kRecordLock - 5, 3));
    EXPECT_FALSE(a.UnlockByteRun(kRecordLock - 2, 0));
    for (std::int64_t k = 0; k < 3; ++k) EXPECT_FALSE(b.LockRegion(kRecordLock - k, 1, true));

    EXPECT_TRUE(a.UnlockByteRun(kRecordLock - 2, 3));
    EXPECT_FALSE(a.LockRegion(kRecordLock - 1, 1, false));  // the bookkeeping has forgotten it
    for (std::int64_t k = 0; k < 3; ++k) EXPECT_TRUE(b.LockRegion(kRecordLock - k, 1, true));
    EXPECT_FALSE(b.LockRegion(kRecordLock - 4, 1, true));
    EXPECT_TRUE(a.LockRegion(kRecordLock - 5, 2, false));
}

// One region over bytes the caller holds already, refused while anybody
// else's region lies in it, and given back but for some of those bytes.
TEST_P(FileKindTest, ARegionOverOwnBytesIsTakenAndNarrowedAroundTheKeptOnes) {
    TFileHandler a;
    TFileHandler b;
    OpenTwice(a, b);
    const std::int64_t start = kRecordLock - 99;  // bytes start .. kRecordLock
    const auto mine = [&](std::int64_t offset) { return offset >= kRecordLock - 3; };
    ASSERT_TRUE(a.LockRegion(kRecordLock, 1, true));
    ASSERT_TRUE(a.LockRegion(kRecordLock - 1, 1, true));
    struct Other {
        std::int64_t Start, Length;
    };
    // Inside, reaching in from below, a region of more than one byte.
    for (const Other other : {Other{start + 10, 1}, Other{start - 5, 6}, Other{kRecordLock - 3, 2}}) {
        ASSERT_TRUE(b.LockRegion(other.Start, other.Length, true));
        EXPECT_FALSE(a.LockRegionOver(start, 100, mine)) << other.Start;
        EXPECT_FALSE(a.NarrowRegion(start, 100, {})) << "not held";
        ASSERT_TRUE(b.LockRegion(other.Start, other.Length, false));
    }
    ASSERT_TRUE(a.LockRegionOver(start, 100, mine));
    EXPECT_FALSE(b.LockRegion(start + 50, 1, true));
    EXPECT_FALSE(a.LockRegion(kRecordLock, 1, false)) << "the byte is part of the region now";
    EXPECT_TRUE(b.LockRegion(start - 1, 1, true)) << "just outside";

    EXPECT_FALSE(a.NarrowRegion(start, 100, {start + 20, start + 10})) << "kept bytes ascending";
    EXPECT_FALSE(a.NarrowRegion(start, 100, {start + 100})) << "kept bytes inside";
    ASSERT_TRUE(a.NarrowRegion(start, 100, {start, start + 20, kRecordLock}));
    for (const std::int64_t kept : {start, start + 20, kRecordLock}) EXPECT_FALSE(b.LockRegion(kept, 1, true)) << kept;
    for (const std::int64_t freed : {start + 1, start + 19, start + 21, kRecordLock - 1}) {
        EXPECT_TRUE(b.LockRegion(freed, 1, true)) << freed;
    }
    for (const std::int64_t kept : {start, start + 20, kRecordLock}) EXPECT_TRUE(a.LockRegion(kept, 1, false)) << kept;
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileKindTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "Disk"; });

TEST_F(FileHandlerTest, TwoProcessesExcludeEachOtherOnOneRegionOnly) {
    dir_.WriteFile("t.dat", "");
    const std::string path = dir_.Path("t.dat");
    // Fork before this process opens the file, so that the child gets its own.
    ChildProcess child([&] {
        auto* f = new TFileHandler();  // held until the child exits
        f->SetFileName(path);
        f->Open();
        return f->LockRegion(kRecordLock, 1, true) ? 0 : 1;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Result(), 0);
    TFileHandler mine;
    mine.SetFileName(path);
    mine.Open();
    EXPECT_FALSE(mine.LockRegion(kRecordLock, 1, true));
    EXPECT_TRUE(mine.LockRegion(kRecordLock - 1, 1, true));
    child.Finish();
    EXPECT_TRUE(mine.LockRegion(kRecordLock, 1, true));
}

TEST_F(FileHandlerTest, AByteRunReleasedAtOnceIsFreeForAnotherProcess) {
    dir_.WriteFile("t.dat", "");
    const std::string path = dir_.Path("t.dat");
    TFileHandler mine;
    mine.SetFileName(path);
    mine.Open();
    for (std::int64_t k = 0; k < 4; ++k) ASSERT_TRUE(mine.LockRegion(kRecordLock - k, 1, true));
    ASSERT_TRUE(mine.UnlockByteRun(kRecordLock - 2, 3));
    // The child opens its own handle: the locks it meets are this process's.
    ChildProcess child([&] {
        auto* f = new TFileHandler();
        f->SetFileName(path);
        f->Open();
        for (std::int64_t k = 0; k < 3; ++k) {
            if (!f->LockRegion(kRecordLock - k, 1, true)) return 1;
        }
        return f->LockRegion(kRecordLock - 3, 1, true) ? 2 : 0;
    });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Result(), 0);
    child.Finish();
}

TEST_F(FileHandlerTest, ExclusiveOpenInAnotherProcessBlocksThisOne) {
    dir_.WriteFile("t.dat", "data");
    const std::string path = dir_.Path("t.dat");
    ChildProcess child([&] {
        auto* f = new TFileHandler();
        f->SetFileName(path);
        f->Exclusive = true;
        f->Open();
        return 0;
    });
    ASSERT_EQ(child.Result(), 0);
    TFileHandler mine;
    mine.SetFileName(path);
    EXPECT_EQ(EngineErrorOf([&] { mine.Open(); }, path), err::AccessDenied);
    // The failed open left the object registered and retries later.
    child.Finish();
    mine.Open();
    EXPECT_TRUE(mine.IsOpen());
}

TEST_F(FileHandlerTest, CopyIntoAReadOnlyFileFails) {
    dir_.WriteFile("source.dat", std::string(70000, 's'));
    dir_.WriteFile("target.dat", "old");
    ASSERT_EQ(chmod(dir_.Path("target.dat").c_str(), 0444), 0);
    TFileHandler target;
    Name(target, "target.dat");
    target.Open();
    ASSERT_TRUE(target.ReadOnly());
    EXPECT_EQ(EngineErrorOf([&] { target.CopyFrom(dir_.Path("source.dat")); }, target.FileName()), err::WriteError);
    target.Close();
    EXPECT_EQ(dir_.ReadFile("target.dat"), "old");
    // The source was closed again after the failure.
    TFileHandler source;
    Name(source, "source.dat");
    source.Exclusive = true;
    source.Open();
}

TEST_F(FileHandlerTest, CopyThatRunsOutOfSpaceFails) {
    dir_.WriteFile("source.dat", std::string(200000, 's'));
    const std::string source = dir_.Path("source.dat");
    const std::string target = dir_.Path("copy.dat");
    // A file-size limit stands in for a full disk; it applies to the child only.
    ChildProcess child([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        TFileHandler f;
        f.SetFileName(source);
        f.Open();
        return EngineErrorOf([&] { f.CopyTo(target); }) == err::WriteError ? 0 : 2;
    });
    EXPECT_EQ(child.Result(), 0);
}

}  // namespace
}  // namespace vantrel
