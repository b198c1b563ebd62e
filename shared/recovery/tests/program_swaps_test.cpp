// The staged names of the two program-directory swaps: what a run stages
// its files under is what the check of a found record takes, and a name
// that only looks like one is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"
#include "shared/recovery/program_swaps.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

// The staging folder a run makes is one the leftovers sweep and the record
// check know as its own, and only its own.
TEST(ProgramSwaps, AStagingFolderAsMadeIsKnownForItsOwnRunOnly) {
    testing_support::TempDir dir;
    for (const char* prefix : {kRestoreStagingPrefix, kConversionStagingPrefix}) {
        SCOPED_TRACE(prefix);
        std::string folder = StagingFolderPattern(dir.Path("program"), prefix);
        fs::create_directories(dir.Path("program"));
        ASSERT_EQ(os::CreateUniqueDirectory(folder), 0);
        const std::string name = fs::path(folder).filename().string();
        EXPECT_TRUE(IsStagingFolderName(name, prefix)) << name;
        const char* other = prefix == kRestoreStagingPrefix ? kConversionStagingPrefix : kRestoreStagingPrefix;
        EXPECT_FALSE(IsStagingFolderName(name, other)) << name;
    }
}

// A run's staged path, relative to the program directory as a record holds
// it, is taken back to its name; a path its run never makes is not.
TEST(ProgramSwaps, AStagedPathIsTakenBackOnlyAsItsRunMakesIt) {
    EXPECT_EQ(RestoreStagedName(RestoreStagedPath(".pvrestore-Ab12Cd", 0, "comic.dat")), "comic.dat");
    EXPECT_EQ(RestoreStagedName(RestoreStagedPath(".pvrestore-Ab12Cd", 40, "Notes.txt")), "Notes.txt");
    EXPECT_EQ(ConversionStagedName(ConversionStagedPath(".Panelporter-Zx9yQ1", "books.BLB")), "books.BLB");

    const struct {
        const char* Label;
        std::string (*Read)(const std::string&);
        const char* Path;
    } refused[] = {
        {"a restore's folder number with a leading zero", &RestoreStagedName, ".pvrestore-Ab12Cd/f/07/comic.dat"},
        {"a restore's folder number with a sign", &RestoreStagedName, ".pvrestore-Ab12Cd/f/+7/comic.dat"},
        {"a restore's folder number past any count", &RestoreStagedName,
         ".pvrestore-Ab12Cd/f/99999999999999999999999/comic.dat"},
        {"a restore's file outside its numbered folders", &RestoreStagedName, ".pvrestore-Ab12Cd/g/0/comic.dat"},
        {"a restore's file one folder deeper", &RestoreStagedName, ".pvrestore-Ab12Cd/f/0/x/comic.dat"},
        {"a restore's file in its staging folder itself", &RestoreStagedName, ".pvrestore-Ab12Cd/comic.dat"},
        {"a restore's staging folder of five letters", &RestoreStagedName, ".pvrestore-Ab12C/f/0/comic.dat"},
        {"a restore's staging folder with a dot", &RestoreStagedName, ".pvrestore-Ab.2Cd/f/0/comic.dat"},
        {"a restore's file in a conversion's folder", &RestoreStagedName, ".Panelporter-Ab12Cd/f/0/comic.dat"},
        {"a restore's path up and back", &RestoreStagedName, "../p/.pvrestore-Ab12Cd/f/0/comic.dat"},
        {"a restore's path with an empty component", &RestoreStagedName, ".pvrestore-Ab12Cd/f//0/comic.dat"},
        {"a conversion's file one folder deeper", &ConversionStagedName, ".Panelporter-Ab12Cd/f/comic.dat"},
        {"a conversion's file in a restore's folder", &ConversionStagedName, ".pvrestore-Ab12Cd/comic.dat"},
        {"a conversion's staging folder alone", &ConversionStagedName, ".Panelporter-Ab12Cd"},
        {"a conversion's file with a control character", &ConversionStagedName, ".Panelporter-Ab12Cd/comic\x01.dat"},
    };
    for (const auto& c : refused) EXPECT_EQ(c.Read(c.Path), "") << c.Label;
}

// The record checks read a move's source through the same layouts: a move
// from anywhere else is refused as outside the collection.
TEST(ProgramSwaps, ARecordMayMoveOnlyFromItsRunsStagedPaths) {
    const os::FileSwapScope restore = RestoreSwapScope();
    const os::FileSwapScope conversion = ConversionSwapScope();
    const std::string restored = RestoreStagedPath(".pvrestore-Ab12Cd", 3, "comic.dat");
    const std::string converted = ConversionStagedPath(".Panelporter-Ab12Cd", "comic.dat");
    EXPECT_EQ(restore.Refusal(os::MoveStep(restored, "data/COMIC.dat")), "");
    EXPECT_EQ(conversion.Refusal(os::MoveStep(converted, "data/comic.dat")), "");
    EXPECT_EQ(restore.Refusal(os::MoveStep(".pvrestore-Ab12Cd/f/03/comic.dat", "data/comic.dat")),
              "names a file outside the collection (.pvrestore-Ab12Cd/f/03/comic.dat)");
    EXPECT_EQ(conversion.Refusal(os::MoveStep(".pvrestore-Ab12Cd/f/0/comic.dat", "data/comic.dat")),
              "names a file outside the collection (.pvrestore-Ab12Cd/f/0/comic.dat)");
}

}  // namespace
}  // namespace panelvault
