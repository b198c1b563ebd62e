/*
 * Tests the file registry that the engine keeps for disk files and in-memory files. It covers
 * opening, creating, closing, renaming, deleting, copying and listing through one TFileList, plus
 * region locks and per-handle positions on the TAbstractFile objects it hands out. Each open or
 * create returns a positive handle number and sets an object pointer, and the handle is given back
 * with CloseFile, passing the same object, kind and number. Failures come back as negated err
 * codes, so the tests compare against values such as -err::AccessDenied. Temporary-name helpers
 * are checked too, and the last test shuts the library down and starts it again.
 */
#include "engine/support/files/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/support/files/memory_file.h"
#include "engine/support/files/physical_file.h"
#include "library_fixture.h"
#include "platform/os/file_system.h"
#include "platform/os/thread.h"

namespace vantrel {
namespace {

class FileListTest : public LibraryTest {
protected:
    // FileList() is dereferenced without a check, and the last test shows it is null once the
    // library is done, so these helpers work only while the library is initialized.
    TFileList& List() { return *FileList(); }

    // The two trailing flags are passed as false, and readOnly is a local whose result is thrown
    // away. Tests that need the read-only answer call OpenFile directly instead. The return is the
    // handle number, or a negated err code.
    std::int32_t Open(const std::string& name, bool inMemory, TAbstractFile*& obj, bool exclusive = false,
                      bool temporary = false) {
        bool readOnly = false;
        return List().OpenFile(name, inMemory, obj, readOnly, exclusive, temporary, false, false);
    }
    // Temporary is passed straight through: an in-memory temporary file is gone after its close,
    // while a temporary disk file that was only created stays on disk (see
    // TemporaryFilesGoAtTheirLastClose).
    std::int32_t Create(const std::string& name, bool inMemory, TAbstractFile*& obj, bool temporary = false) {
        return List().CreateFile(name, inMemory, obj, temporary);
    }
    // The name of a file in the test directory, or the bare name in memory.
    std::string Name(const std::string& name, bool inMemory) const { return inMemory ? name : dir_.Path(name); }
};

TEST_F(FileListTest, SecondOpenSharesTheDiskFile) {
    dir_.WriteFile("books.dat", "0123456789");
    TAbstractFile* a = nullptr;
    TAbstractFile* b = nullptr;
    const std::int32_t h1 = Open(dir_.Path("books.dat"), false, a);
    // The second open uses the same path with spaces on both sides and the file name in upper
    // case, and it must still reach the same registered object.
    std::string padded(" ");
    padded.append(dir_.Path("BOOKS.DAT")).append(" ");
    const std::int32_t h2 = Open(padded, false, b);  // trimmed, any case
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
    EXPECT_NE(h1, h2);
    // Both handle numbers share one object whose HandleCount is 2, and the numbers differ so each
    // can keep its own position.
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->HandleCount(), 2);
    auto* disk = static_cast<TPhysicalFile*>(a);
    // A writable file opened without the exclusive flag is opened read-write shared, the same mode
    // ReadOnlyAttributeDecidesTheOpenMode checks.
    EXPECT_EQ(disk->OpenMode(), kModeReadWriteShared);

    // The OS handle outlives the first close and is released only when the last handle number
    // goes.
    EXPECT_EQ(List().CloseFile(a, false, h1), 0);
    EXPECT_TRUE(disk->HasOsHandle());
    EXPECT_EQ(List().CloseFile(a, false, h2), 0);
    EXPECT_FALSE(disk->HasOsHandle());
    // Stays registered for the next open; a closed object cannot be closed again.
    EXPECT_EQ(List().Count(false), 1);
    // The object is still registered, but h2 is no longer one of its handles, so a second close of
    // it returns -err::InvalidPath instead of closing anything.
    EXPECT_EQ(List().CloseFile(a, false, h2), -err::InvalidPath);
}

TEST_F(FileListTest, HeldRegionsRefuseEveryOverlapAtTheEndsAndBetween) {
    TAbstractFile* obj = nullptr;
    const std::int32_t h = Create("regions.dat", true, obj);
    ASSERT_GT(h, 0);
    // The two held regions cover bytes 10..19 and 40..49. The second is locked below the first, so
    // the checks cannot depend on the order in which regions were taken.
    ASSERT_TRUE(obj->LockRegion(40, 10));  // 40..49
    ASSERT_TRUE(obj->LockRegion(10, 10));  // 10..19, below all held
    struct Case {
        std::int64_t Start, Length;
        bool Had;
    } const cases[] = {
        {5, 6, false},   // into the lowest from below
        {19, 1, false},  // the lowest's last byte
        {49, 3, false},  // the highest's last byte and above
        {0, 100, false},  // over all of them
        {45, 1, false},  // inside the highest
        {20, 20, true},  // the gap between them
        {50, 1, true},   // right above all held
        {9, 1, true},    // right below all held
    };
    // Granted cases stay held while the remaining cases run. The three granted ones (20..39, 50
    // and 9) touch neither each other nor the first two, so every outcome depends only on the
    // regions at 10 and 40.
    for (const Case& c : cases) {
        EXPECT_EQ(obj->LockRegion(c.Start, c.Length), c.Had) << c.Start << "+" << c.Length;
    }
    for (const Case& c : cases) {
        if (c.Had) {
            // Each granted region is unlocked with exactly the start and length it was locked
            // with.
            EXPECT_TRUE(obj->UnlockRegion(c.Start, c.Length));
        }
    }
    EXPECT_TRUE(obj->UnlockRegion(10, 10));
    EXPECT_TRUE(obj->UnlockRegion(40, 10));
    // Once everything is released, one region over all of 0..99 is granted, so the earlier
    // refusals came only from held regions.
    EXPECT_TRUE(obj->LockRegion(0, 100));
    EXPECT_TRUE(obj->UnlockRegion(0, 100));
    EXPECT_EQ(List().CloseFile(obj, true, h), 0);
}

TEST_F(FileListTest, FileInUseRefusesExclusiveUseCreateRenameAndDelete) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on disk");
        const std::string name = Name("t.dat", inMemory);
        TAbstractFile* obj = nullptr;
        std::int32_t created = Create(name, inMemory, obj);
        ASSERT_GT(created, 0);
        // A created file is held exclusively.
        TAbstractFile* other = nullptr;
        // Even a shared open of a just-created file is refused until the creating handle closes.
        EXPECT_EQ(Open(name, inMemory, other), -err::AccessDenied);
        ASSERT_EQ(List().CloseFile(obj, inMemory, created), 0);

        const std::int32_t shared = Open(name, inMemory, obj);
        ASSERT_GT(shared, 0);
        // While one shared handle is open, each kind of exclusive use is refused: an exclusive
        // open, a create over the name, a rename and a delete.
        EXPECT_EQ(Open(name, inMemory, other, true), -err::AccessDenied);
        EXPECT_EQ(Create(name, inMemory, other), -err::AccessDenied);
        EXPECT_EQ(List().RenameFile(name, inMemory, Name("u.dat", inMemory)), -err::AccessDenied);
        EXPECT_EQ(List().DeleteFile(name, inMemory), -err::AccessDenied);
        ASSERT_EQ(List().CloseFile(obj, inMemory, shared), 0);

        // After the last handle closes, the delete succeeds and the name is gone from that kind's
        // name space.
        EXPECT_EQ(List().DeleteFile(name, inMemory), 0);
        EXPECT_FALSE(List().FileExists(name, inMemory));
    }
}

TEST_F(FileListTest, MissingNamesAndEmptyBaseNames) {
    TAbstractFile* obj = nullptr;
    // In memory, an unknown name fails open, delete and rename alike with -err::InvalidPath, and
    // FileExists reports false.
    EXPECT_EQ(Open("never.dat", true, obj), -err::InvalidPath);
    EXPECT_FALSE(List().FileExists("never.dat", true));
    EXPECT_EQ(List().DeleteFile("never.dat", true), -err::InvalidPath);
    EXPECT_EQ(List().RenameFile("never.dat", true, "x.dat"), -err::InvalidPath);

    EXPECT_FALSE(List().FileExists(dir_.Path("disk.dat"), false));
    dir_.WriteFile("disk.dat", "");
    // The registry finds disk.dat when asked for DISK.DAT, so its disk existence check ignores the
    // case of the file name.
    EXPECT_TRUE(List().FileExists(dir_.Path("DISK.DAT"), false));
    EXPECT_EQ(Open(dir_.Path("none.dat"), false, obj), -err::InvalidPath);
    EXPECT_EQ(List().DeleteFile(dir_.Path("none.dat"), false), -err::InvalidPath);

    for (bool inMemory : {false, true}) {
        // A name with nothing but the extension, even with spaces before it, is refused as an
        // invalid path on disk and in memory.
        EXPECT_EQ(Create(Name(".DAT", inMemory), inMemory, obj), -err::InvalidPath);
        EXPECT_EQ(Create(Name("  .DAT", inMemory), inMemory, obj), -err::InvalidPath);
    }
}

TEST_F(FileListTest, ReadOnlyAttributeDecidesTheOpenMode) {
    dir_.WriteFile("ro.dat", "x");
    const std::string path = dir_.Path("ro.dat");
    // With the write bits cleared, the registry opens read-only and reports it through the
    // readOnly out-parameter. An exclusive request gives kModeReadExclusive and a shared one gives
    // kModeReadShared.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TAbstractFile* obj = nullptr;
    bool readOnly = false;
    std::int32_t h = List().OpenFile(path, false, obj, readOnly, true, false, false, false);
    ASSERT_GT(h, 0);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(static_cast<TPhysicalFile*>(obj)->OpenMode(), kModeReadExclusive);
    ASSERT_EQ(List().CloseFile(obj, false, h), 0);
    h = List().OpenFile(path, false, obj, readOnly, false, false, false, false);
    EXPECT_EQ(static_cast<TPhysicalFile*>(obj)->OpenMode(), kModeReadShared);
    ASSERT_EQ(List().CloseFile(obj, false, h), 0);

    // Once write permission is back, the same open returns to read-write shared and readOnly is
    // false again.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    h = List().OpenFile(path, false, obj, readOnly, false, false, false, false);
    ASSERT_GT(h, 0);
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(static_cast<TPhysicalFile*>(obj)->OpenMode(), kModeReadWriteShared);
    ASSERT_EQ(List().CloseFile(obj, false, h), 0);
}

TEST_F(FileListTest, HandleNumbersStayUniqueAndKeepTheirPositions) {
    TAbstractFile* obj = nullptr;
    const std::int32_t h1 = Create("m.dat", true, obj);
    ASSERT_GT(h1, 0);
    // The write leaves h1's position at 6, while handles opened later start at 0 on their own.
    ASSERT_EQ(obj->Write(h1, "abcdef", 6), 6);
    // A create leaves the object exclusive. Clearing the flag directly lets the next opens share
    // it without first closing the creating handle.
    obj->Exclusive = false;  // as if reopened shared
    TAbstractFile* same = nullptr;
    const std::int32_t h2 = Open("m.dat", true, same);
    const std::int32_t h3 = Open("m.dat", true, same);
    ASSERT_EQ(same, obj);
    ASSERT_EQ(List().CloseFile(obj, true, h1), 0);
    const std::int32_t h4 = Open("m.dat", true, same);
    // After h1 closes, the new number must differ from both live handles. The test does not say
    // whether h1's old number is reused.
    EXPECT_NE(h4, h2);
    EXPECT_NE(h4, h3);
    EXPECT_GT(h4, 0);

    char c = 0;
    // Positions belong to handles, not to the object: h2 at 1 reads 'b', h3 at 4 reads 'e', and
    // the new h4, never moved, reads 'a' at 0.
    obj->Seek(h2, 1, 0);
    obj->Seek(h3, 4, 0);
    ASSERT_EQ(obj->Read(h2, &c, 1), 1);
    EXPECT_EQ(c, 'b');
    ASSERT_EQ(obj->Read(h3, &c, 1), 1);
    EXPECT_EQ(c, 'e');
    ASSERT_EQ(obj->Read(h4, &c, 1), 1);
    EXPECT_EQ(c, 'a');
    // The closed handle is no longer found, and a read through it returns 0 bytes rather than
    // raising.
    EXPECT_EQ(obj->FindHandle(h1), -1);
    EXPECT_EQ(obj->Read(h1, &c, 1), 0);  // closed handle
}

TEST_F(FileListTest, TemporaryFilesGoAtTheirLastClose) {
    TAbstractFile* obj = nullptr;
    // A non-temporary in-memory file keeps its bytes after its only handle closes and can be
    // opened and read again.
    std::int32_t h = Create("keep.dat", true, obj);
    ASSERT_EQ(obj->Write(h, "kept", 4), 4);
    ASSERT_EQ(List().CloseFile(obj, true, h), 0);
    h = Open("keep.dat", true, obj);
    char text[4] = {};
    ASSERT_EQ(obj->Read(h, text, 4), 4);
    EXPECT_EQ(std::string(text, 4), "kept");
    ASSERT_EQ(List().CloseFile(obj, true, h), 0);

    // Create with temporary set: the in-memory file is removed together with its only handle.
    h = Create("temp.dat", true, obj, true);
    ASSERT_EQ(List().CloseFile(obj, true, h), 0);
    EXPECT_FALSE(List().FileExists("temp.dat", true));

    // On disk: a temporary file that was only created stays; one that was
    // opened goes with its last handle.
    const std::string path = dir_.Path("temp.tmp");
    // The registry drops a created temporary disk file at close (Find returns null) but leaves it
    // on disk. Reopened with exclusive and temporary both set, it is deleted when that handle
    // closes.
    h = Create(path, false, obj, true);
    ASSERT_GT(h, 0);
    ASSERT_EQ(List().CloseFile(obj, false, h), 0);
    EXPECT_EQ(List().Find(path, false), nullptr);
    EXPECT_TRUE(List().FileExists(path, false));
    h = Open(path, false, obj, true, true);
    ASSERT_GT(h, 0);
    ASSERT_EQ(List().CloseFile(obj, false, h), 0);
    EXPECT_FALSE(List().FileExists(path, false));
}

TEST_F(FileListTest, RenameDeleteAndListInBothNameSpaces) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on disk");
        TAbstractFile* obj = nullptr;
        for (const char* n : {"b.DAT", "a.dat", "c.idx"}) {
            const std::int32_t h = Create(Name(n, inMemory), inMemory, obj);
            ASSERT_GT(h, 0);
            ASSERT_EQ(List().CloseFile(obj, inMemory, h), 0);
        }
        // Renaming onto an existing file fails and loses nothing.
        EXPECT_EQ(List().RenameFile(Name("a.dat", inMemory), inMemory, Name("B.dat", inMemory)), -err::OsError);
        EXPECT_TRUE(List().FileExists(Name("a.dat", inMemory), inMemory));
        EXPECT_EQ(List().RenameFile(Name("a.dat", inMemory), inMemory, Name("d.dat", inMemory)), 0);
        EXPECT_FALSE(List().FileExists(Name("a.dat", inMemory), inMemory));

        std::vector<std::string> names;
        // ListFiles gives bare names, so disk expectations drop the dir_.Dir() prefix. Sorting
        // first removes any dependence on listing order, and *.dat matches b.DAT but not c.idx.
        ListFiles(names, Name("*.dat", inMemory), inMemory);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{Name("b.DAT", inMemory).substr(inMemory ? 0 : dir_.Dir().size()),
                                                   Name("d.dat", inMemory).substr(inMemory ? 0 : dir_.Dir().size())}));
    }
    // Disk lists leave out hidden files and directories.
    dir_.WriteFile(".hidden.dat", "");
    ASSERT_EQ(mkdir(dir_.Path("sub.dat").c_str(), 0700), 0);
    std::vector<std::string> names;
    // The upper-case pattern still matches d.dat. The leading-dot file and the directory sub.dat
    // both match the pattern, but neither is listed.
    ListFiles(names, dir_.Path("*.DAT"), false);
    EXPECT_EQ(names, (std::vector<std::string>{"b.DAT", "d.dat"}));
}

TEST_F(FileListTest, CopiesMoveEveryChunkAndCopyFromDoesNotTruncate) {
    std::string content(150000, '\0');
    // Each byte is i*7 truncated to char, so 150000 bytes of varying data make any dropped,
    // repeated or shifted block show up in the byte-for-byte compare.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on disk");
        TAbstractFile* src = nullptr;
        const std::int32_t h = Create(Name("src.dat", inMemory), inMemory, src);
        ASSERT_EQ(src->Write(h, content.data(), static_cast<std::int64_t>(content.size())),
                  static_cast<std::int64_t>(content.size()));
        // CopyFile reads through the source's own handle, which afterwards sits where the copy
        // stopped reading, at the end of the data.
        ASSERT_EQ(List().CopyFile(src, h, inMemory, Name("copy.dat", inMemory)), 0);
        EXPECT_EQ(src->Seek(h, 0, 1), static_cast<std::int64_t>(content.size()));  // where the copy ended

        TAbstractFile* copy = nullptr;
        std::int32_t ch = Open(Name("copy.dat", inMemory), inMemory, copy);
        ASSERT_GT(ch, 0);
        std::string back(content.size(), '\0');
        ASSERT_EQ(copy->Read(ch, back.data(), static_cast<std::int64_t>(back.size())),
                  static_cast<std::int64_t>(back.size()));
        EXPECT_EQ(back, content);
        ASSERT_EQ(List().CloseFile(copy, inMemory, ch), 0);

        // A shorter file copied over the longer one leaves the tail.
        TAbstractFile* small = nullptr;
        const std::int32_t sh = Create(Name("small.dat", inMemory), inMemory, small);
        ASSERT_EQ(small->Write(sh, "XYZ", 3), 3);
        ASSERT_EQ(List().CloseFile(small, inMemory, sh), 0);
        // CopyFromFile writes small.dat's three bytes over src from offset 0 without truncating.
        // XYZ replaces the first three bytes, content[3] follows unchanged, and the size stays
        // 150000.
        ASSERT_EQ(List().CopyFromFile(src, h, inMemory, Name("small.dat", inMemory)), 0);
        char head[4] = {};
        src->Seek(h, 0, 0);
        ASSERT_EQ(src->Read(h, head, 4), 4);
        EXPECT_EQ(std::string(head, 4), std::string("XYZ") + content[3]);
        EXPECT_EQ(src->Seek(h, 0, 2), static_cast<std::int64_t>(content.size()));

        // Copying from a missing name fails with InvalidPath. Copying onto src's own name is
        // refused with AccessDenied because src is open.
        EXPECT_EQ(List().CopyFromFile(src, h, inMemory, Name("none.dat", inMemory)), -err::InvalidPath);
        EXPECT_EQ(List().CopyFile(src, h, inMemory, Name("src.dat", inMemory)), -err::AccessDenied);
        ASSERT_EQ(List().CloseFile(src, inMemory, h), 0);
    }
}

TEST_F(FileListTest, TemporaryNamesCountUpAndReserveTheName) {
    // TempNamePrefix keeps the first five digits of the number's magnitude, so -42 gives "42" and
    // INT64_MIN, whose magnitude 9223372036854775808 cannot be held by int64, still gives "92233".
    EXPECT_EQ(TempNamePrefix(123456), "12345");
    EXPECT_EQ(TempNamePrefix(-42), "42");
    EXPECT_EQ(TempNamePrefix(INT64_MIN), "92233");
    const std::string prefix = dir_.Dir() + TempNamePrefix(os::CurrentThreadId());

    // Disk names count up from 0 after the thread's prefix. Each call creates the file with mode
    // 0600 to reserve it, so the next call moves on to 1.
    const std::string first = MakeTempFileName(dir_.Path(""), ".TMP", false);
    EXPECT_EQ(first, prefix + "0.TMP");
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(MakeTempFileName(dir_.Path(""), ".TMP", false), prefix + "1.TMP");
    // The reserved name can be created as a temporary file.
    TAbstractFile* obj = nullptr;
    // A reserved name already exists on disk, yet the registry still creates it as a temporary
    // file.
    const std::int32_t h = Create(first, false, obj, true);
    ASSERT_GT(h, 0);
    ASSERT_EQ(List().CloseFile(obj, false, h), 0);

    const std::string memoryPrefix = TempNamePrefix(os::CurrentThreadId());
    // In memory, number 0 is taken by a real file, so the call returns 1. Nothing is created for
    // it, so calling again returns 1 again.
    ASSERT_GT(Create(memoryPrefix + "0.TMP", true, obj), 0);
    EXPECT_EQ(MakeTempFileName("", ".TMP", true), memoryPrefix + "1.TMP");
    EXPECT_EQ(MakeTempFileName("", ".TMP", true), memoryPrefix + "1.TMP");  // nothing reserved in memory

    // A directory that does not exist raises InvalidPath as an exception instead of returning a
    // code, which is why EngineErrorOf wraps the call.
    EXPECT_EQ(EngineErrorOf([&] { MakeTempFileName(dir_.Path("none"), ".TMP", false); }), err::InvalidPath);
}

// A group of names is taken only whole: a number any of whose names is
// taken (here by a dangling link, which no existence check sees) is passed
// over, and what was reserved for it is given back.
TEST_F(FileListTest, TemporaryNameGroupsAreReservedWhole) {
    const std::string prefix = dir_.Dir() + TempNamePrefix(os::CurrentThreadId());
    // A dangling link occupies 0.IDX. Only the link itself exists, so only lstat sees it.
    ASSERT_EQ(symlink(dir_.Path("nowhere").c_str(), (prefix + "0.IDX").c_str()), 0);
    // Number 0 is passed over because of 0.IDX. 0.DAT is not left behind, the link target is not
    // created, and all three names for 1 are made as regular 0600 files.
    EXPECT_EQ(MakeTempFileBase(dir_.Path(""), {".DAT", ".IDX", ".BLB"}, false), prefix + "1");
    struct stat st;
    EXPECT_NE(lstat((prefix + "0.DAT").c_str(), &st), 0) << "given back";
    EXPECT_NE(stat(dir_.Path("nowhere").c_str(), &st), 0) << "nothing made through the link";
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
        ASSERT_EQ(lstat((prefix + "1" + ext).c_str(), &st), 0) << ext;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Names past the reserved count must be free but are not made.
    ASSERT_EQ(os::CreateExclusiveFile(prefix + "2.BLB"), 0);
    // With a reserved count of 2, only .DAT and .IDX are created, but .BLB must still be free. The
    // taken 2.BLB makes number 2 skip, giving 3 with 3.IDX made and 3.BLB absent.
    EXPECT_EQ(MakeTempFileBase(dir_.Path(""), {".DAT", ".IDX", ".BLB"}, false, 2), prefix + "3");
    EXPECT_NE(lstat((prefix + "2.DAT").c_str(), &st), 0);
    EXPECT_EQ(lstat((prefix + "3.IDX").c_str(), &st), 0);
    EXPECT_NE(lstat((prefix + "3.BLB").c_str(), &st), 0) << "not reserved";
}

TEST_F(FileListTest, OutsideTheLibraryTheRegistryIsMissing) {
    // With the library done, the registry is null and engine calls raise EngineNotInitialized.
    // InitEngineLibrary at the end brings the registry back before the fixture tears down.
    DoneEngineLibrary();
    EXPECT_EQ(FileList(), nullptr);
    EXPECT_EQ(EngineErrorOf([] { EngineFileExists("x", true); }), err::EngineNotInitialized);
    InitEngineLibrary();
}

}  // namespace
}  // namespace vantrel
