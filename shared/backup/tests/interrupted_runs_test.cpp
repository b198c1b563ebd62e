// What the next start does with what dead runs left in a program directory:
// their working files go, every other file stays, and a link is never
// followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/os/tests/temp_dir.h"
#include "shared/backup/interrupted_runs.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Tree(const fs::path& dir) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        names.insert(it->path().lexically_relative(dir).string());
    return names;
}

TEST(InterruptedRuns, LeftoversOfDeadRunsGoAndNothingElse) {
    testing_support::TempDir dir;
    const fs::path program(dir.Path("program"));
    const fs::path outside(dir.Path("outside"));
    for (const fs::path& sub : {program / ".pvrestore-a1B2c3", program / ".Panelporter-Zx9yQ1", program / "backup",
                                program / "data", outside})
        fs::create_directories(sub);
    for (const fs::path& file :
         {program / ".pvrestore-a1B2c3" / "comic.dat", program / ".Panelporter-Zx9yQ1" / "books.DAT",
          program / "backup" / ".pvbackup-4242-0", program / ".pvbackup-77-1", program / "backup" / "OldData.bak",
          program / "data" / "comic.dat", program / "data" / ".pvbackup-1-0", program / "pvrestore-notours",
          outside / "precious"})
        std::ofstream(file) << "x";
    fs::create_directory_symlink(outside, program / ".pvrestore-link");

    const TInterruptedRuns settled = FinishInterruptedRuns(program);
    EXPECT_TRUE(settled.Message.empty());
    EXPECT_FALSE(settled.Failed);
    EXPECT_EQ(Tree(program), (std::set<std::string>{"backup", "backup/OldData.bak", "data", "data/comic.dat",
                                                    "data/.pvbackup-1-0", "pvrestore-notours", ".pvrestore-link"}));
    EXPECT_TRUE(fs::exists(outside / "precious"));
}

TEST(InterruptedRuns, AnUnreadableRecordStopsTheStartAndStays) {
    testing_support::TempDir dir;
    const fs::path program(dir.Path("program"));
    fs::create_directories(program / ".pvrestore-a1B2c3");
    std::ofstream(program / kRestoreSwapRecord) << "garbage";
    const TInterruptedRuns settled = FinishInterruptedRuns(program);
    EXPECT_TRUE(settled.Failed);
    EXPECT_TRUE(settled.Message.starts_with("A restore that was interrupted could not be finished or undone: "))
        << settled.Message;
    EXPECT_TRUE(fs::exists(program / kRestoreSwapRecord));
    EXPECT_TRUE(fs::exists(program / ".pvrestore-a1B2c3")) << "its files may still be needed";
}

}  // namespace
}  // namespace panelvault
