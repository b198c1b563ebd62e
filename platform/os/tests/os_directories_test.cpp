// Directories made below a base without following a link, and reads of a
// file whose share mode the caller holds itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/os/file_handle.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"

namespace os {
namespace {

namespace fs = std::filesystem;

TEST(CreateDirectoriesBelow, MakesEachLevelButNeverPassesALink) {
    testing_support::TempDir dir;
    const std::string base = dir.Path("base");
    fs::create_directories(base + "/Existing");
    fs::create_directories(dir.Path("outside"));
    fs::create_directory_symlink(dir.Path("outside"), base + "/link");
    std::ofstream(base + "/file") << "x";
    struct Case {
        const char* relative;
        int error;
    };
    const Case cases[] = {
        {"a/b/c", 0},       {"existing/new", 0}, {"", 0},           {"link", ELOOP},
        {"link/below", ELOOP}, {"a/../..", EINVAL}, {"file/below", ENOTDIR},
    };
    for (const Case& test : cases) EXPECT_EQ(CreateDirectoriesBelow(base, test.relative), test.error) << test.relative;
    EXPECT_TRUE(fs::is_directory(base + "/a/b/c"));
    EXPECT_TRUE(fs::is_directory(base + "/Existing/new")) << "an existing level is found ignoring case";
    EXPECT_FALSE(fs::exists(base + "/existing"));
    EXPECT_TRUE(fs::is_empty(dir.Path("outside")));
}

TEST(HeldByCaller, ReadsAFileItsCallerHoldsExclusively) {
    testing_support::TempDir dir;
    dir.WriteFile("table.dat", "held");
    File holder;
    OpenOptions exclusive;
    exclusive.Exclusive = true;
    ASSERT_EQ(holder.Open(dir.Path("table.dat"), exclusive), 0);

    File reader;
    OpenOptions read;
    read.Mode = Access::Read;
    EXPECT_EQ(reader.Open(dir.Path("table.dat"), read), kSharingViolation);
    read.HeldByCaller = true;
    ASSERT_EQ(reader.Open(dir.Path("table.dat"), read), 0);
    char bytes[4];
    std::int64_t done = 0;
    EXPECT_EQ(reader.ReadAt(0, bytes, 4, done), 0);
    EXPECT_EQ(std::string(bytes, 4), "held");
    OpenOptions write;
    write.HeldByCaller = true;  // writers always take a share mode
    File writer;
    EXPECT_EQ(writer.Open(dir.Path("table.dat"), write), kSharingViolation);
}

}  // namespace
}  // namespace os
