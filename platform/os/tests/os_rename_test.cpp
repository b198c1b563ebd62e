// Renames that cross file systems and renames made to fail on purpose.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/os/file_system.h"
#include "temp_dir.h"

namespace {

std::string Content(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(OsRename, ARenameToAnotherFileSystemCopiesTheFileWhole) {
    testing_support::TempDir dir;
    struct stat here{}, shm{};
    if (stat(dir.Dir().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system at hand";
    }
    const std::string from = "/dev/shm/pv_rename_" + std::to_string(getpid());
    const std::string payload(100000, 'x');
    std::ofstream(from, std::ios::binary) << payload;
    const std::string to = dir.Path("moved.DAT");
    EXPECT_EQ(os::RenameFile(from, to), 0);
    EXPECT_EQ(Content(to), payload);
    EXPECT_FALSE(os::FileExists(from));
    std::remove(from.c_str());
}

TEST(OsRename, TheFaultHookFailsRenamesAndDeletesItNames) {
    testing_support::TempDir dir;
    const std::string a = dir.Path("a.DAT");
    std::ofstream(a) << "a";
    os::SetFaultHook([](const char* operation, const std::string& path) {
        return path.find("a.DAT") != std::string::npos ? (std::string(operation) == "rename" ? EIO : EBUSY) : 0;
    });
    EXPECT_EQ(os::RenameFile(a, dir.Path("b.DAT")), EIO);
    EXPECT_EQ(os::DeleteFile(a), EBUSY);
    os::SetFaultHook(nullptr);
    EXPECT_TRUE(os::FileExists(a));
    EXPECT_EQ(os::RenameFile(a, dir.Path("b.DAT")), 0);
}

}  // namespace
