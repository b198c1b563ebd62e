// The program directory from the environment, with and without
// PANELVAULT_HOME, and existing files found whatever their letter case.
#include "platform/ui/app_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/tests/temp_dir.h"
#include "platform/rtl/exception.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Sets (or unsets, with nullopt) a variable for the scope of one test.
class ScopedEnv {
public:
    // Any previous value is kept before the change so the destructor can put it back; a variable
    // that was absent is unset again.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class AppPathsTest : public ::testing::Test {
protected:
    testing_support::TempDir dir_;
    // Every expected path below is built on this root, so the expectations match whatever
    // temporary directory the fixture made.
    fs::path Root() const { return fs::path(dir_.Path("")).parent_path(); }
};

TEST_F(AppPathsTest, OverrideNamesTheProgramDirectoryAndMakesIt) {
    // The override ends in a slash and names directories that do not exist yet; the slash must not
    // survive in ProgramDir, and the directories must be created.
    ScopedEnv home("PANELVAULT_HOME", dir_.Path("my pv/nested/"));
    const AppPaths paths = AppPaths::FromEnvironment();
    EXPECT_EQ(paths.ProgramDir(), Root() / "my pv" / "nested");
    EXPECT_TRUE(fs::is_directory(paths.ProgramDir()));
    EXPECT_EQ(paths.DataDir(), Root() / "my pv" / "nested" / "data");
    EXPECT_EQ(paths.Join("data/comic.DAT"), paths.DataDir() / "comic.DAT");
    // DirectoryText gives a directory as text ending in exactly one slash.
    EXPECT_EQ(DirectoryText(paths.DataDir()), (Root() / "my pv" / "nested" / "data").string() + "/");
    EXPECT_EQ(DirectoryText(paths.ProgramDir()).back(), '/');
}

TEST_F(AppPathsTest, WithoutOverrideTheUsersDataDirectoryIsUsed) {
    ScopedEnv noOverride("PANELVAULT_HOME", std::nullopt);
    ScopedEnv home("HOME", Root().string());
    {
        // With neither override nor XDG_DATA_HOME set, the program directory falls back to
        // HOME/.local/share/Panelvault and is created there.
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(AppPaths::FromEnvironment().ProgramDir(), Root() / ".local" / "share" / "Panelvault");
        EXPECT_TRUE(fs::is_directory(Root() / ".local" / "share" / "Panelvault"));
    }
    {
        // An empty override counts as none, so XDG_DATA_HOME decides instead.
        ScopedEnv emptyOverride("PANELVAULT_HOME", "");
        ScopedEnv xdg("XDG_DATA_HOME", dir_.Path("xdg"));
        EXPECT_EQ(AppPaths::FromEnvironment().ProgramDir(), Root() / "xdg" / "Panelvault");
    }
    {
        // A relative XDG_DATA_HOME is ignored, and the inner override from the previous block is
        // gone again, so the result falls back under HOME as in the first block.
        ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(AppPaths::FromEnvironment().ProgramDir(), Root() / ".local" / "share" / "Panelvault");
    }
}

TEST_F(AppPathsTest, AProgramDirectoryThatCannotBeMadeIsAnError) {
    // A plain file named "taken" makes creating taken/pv fail; the last check confirms the failed
    // attempt left that file as it was.
    dir_.WriteFile("taken", "a file where the directory should go");
    ScopedEnv home("PANELVAULT_HOME", dir_.Path("taken/pv"));
    try {
        AppPaths::FromEnvironment();
        FAIL() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_NE(e.Message().find("Cannot create the program directory"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(dir_.ReadFile("taken"), "a file where the directory should go");
}

TEST_F(AppPathsTest, FixedNamesAreFoundWhateverTheirCase) {
    const AppPaths paths(Root());
    fs::create_directory(Root() / "data");
    dir_.WriteFile("data/comic.dat", "x");
    dir_.WriteFile("data/Books.DB", "x");
    // The name on disk differs only in letter case, and in the next lookup the directory part
    // (DATA) differs in case too.
    EXPECT_TRUE(paths.FileExists("data/comic.DAT"));
    EXPECT_EQ(paths.Find("data/comic.DAT"), Root() / "data" / "comic.dat");
    EXPECT_EQ(paths.Find("DATA/books.db"), Root() / "data" / "Books.DB");
    EXPECT_FALSE(paths.FileExists("data/Comic.DB"));
    // With no match at all, Find still returns the name as given, joined to the root.
    EXPECT_EQ(paths.Find("data/Comic.DB"), Root() / "data" / "Comic.DB") << "no match: the name as given";
    EXPECT_FALSE(paths.FileExists("Data")) << "a directory is not a file";

    // Once both comic.dat and comic.DAT exist, the exact spelling must win over the
    // case-insensitive match.
    dir_.WriteFile("data/comic.DAT", "y");
    EXPECT_EQ(paths.Find("data/comic.DAT"), Root() / "data" / "comic.DAT") << "the exact name comes first";
}

}  // namespace
}  // namespace ui
