// What the next start does with what dead runs left in a program directory:
// their working files go, every other file stays, and a link is never
// followed; and with records someone else planted there: refused whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/os/tests/temp_dir.h"
#include "shared/recovery/interrupted_runs.h"
#include "shared/recovery/program_swaps.h"
#include "shared/recovery/tests/crafted_records.h"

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

// Only real folders are swept, and only of the names the runs give: a
// backup folder that is a link leads elsewhere, and names that merely start
// like ours (or are links, or folders) belong to somebody else.
TEST(InterruptedRuns, TheSweepKeepsToRealFoldersAndTheNamesOfItsOwnRuns) {
    testing_support::TempDir dir;
    const fs::path program(dir.Path("program"));
    const fs::path outside(dir.Path("outside"));
    for (const fs::path& sub : {program / ".pvrestore-toolong7", program / ".Panelporter-abc",
                                program / ".pvbackup-12-0", program / ".pvrestore-Ok12Ok", outside})
        fs::create_directories(sub);
    for (const fs::path& file : {outside / ".pvbackup-4242-0", outside / "precious", program / ".pvbackup-12-x",
                                 program / ".pvbackup--0", program / ".pvbackup-99-7"})
        std::ofstream(file) << "x";
    fs::create_directory_symlink(outside, program / "backup");
    fs::create_symlink(outside / "precious", program / ".pvbackup-13-0");

    const TInterruptedRuns settled = FinishInterruptedRuns(program);
    EXPECT_FALSE(settled.Failed) << settled.Message;
    EXPECT_EQ(Tree(program), (std::set<std::string>{".pvrestore-toolong7", ".Panelporter-abc", ".pvbackup-12-0",
                                                    ".pvbackup-12-x", ".pvbackup--0", ".pvbackup-13-0", "backup"}));
    EXPECT_EQ(Tree(outside), (std::set<std::string>{".pvbackup-4242-0", "precious"}));
}

// A restore killed after its moves, one of whose new files is then lost:
// the start undoes it. A directory put where a restored file was stops the
// undo of that file only; the others are undone, the record stays and the
// start says what is in the way. Once it is gone the next start finishes
// the undo with every old file back.
TEST(InterruptedRuns, AnUndoGoesOnPastWhatStandsInTheWayAndTheNextStartEndsIt) {
    testing_support::TempDir dir;
    const fs::path program(dir.Path("program"));
    const fs::path data = program / "data";
    const fs::path staged = program / ".pvrestore-Ab12Cd" / "f" / "0";
    fs::create_directories(data);
    fs::create_directories(staged);
    std::string lines;
    for (const std::string name : {"a.txt", "b.txt", "c.txt"}) {
        std::ofstream(data / name) << "old " + name;
        std::ofstream(staged / name) << "new " + name;
        lines += crafted::SwapMoveLine(staged / name, ".pvrestore-Ab12Cd/f/0/" + name, "data/" + name, data / name);
        fs::create_hard_link(data / name, data / ("." + name + ".pvswap-old"));
        if (name != "c.txt") fs::rename(staged / name, data / name);  // c.txt is lost: neither staged nor moved
    }
    fs::remove(staged / "c.txt");
    crafted::Write(program / kRestoreSwapRecord, "pvswap 2 3\n" + lines + "end\n");
    fs::remove(data / "b.txt");
    fs::create_directories(data / "b.txt" / "inside");

    const TInterruptedRuns stopped = FinishInterruptedRuns(program);
    EXPECT_TRUE(stopped.Failed);
    EXPECT_NE(stopped.Message.find((data / "b.txt").string() + " is a directory, where the swap needs a file"),
              std::string::npos)
        << stopped.Message;
    EXPECT_EQ(testing_support::ReadWholeFile(data / "a.txt"), "old a.txt") << "the undo went on";
    EXPECT_TRUE(fs::exists(program / kRestoreSwapRecord));

    fs::remove_all(data / "b.txt");
    const TInterruptedRuns settled = FinishInterruptedRuns(program);
    EXPECT_FALSE(settled.Failed) << settled.Message;
    EXPECT_EQ(settled.Message,
              "A restore that was interrupted could not be finished and was undone: the data directory is as it was "
              "before it.");
    EXPECT_EQ(Tree(data), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
    for (const std::string name : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(testing_support::ReadWholeFile(data / name), "old " + name);
}

// Records someone else planted (see crafted_records.h): each is refused
// whole, with a message that names it, says why and what to do, and nothing
// changes, in the collection or outside; once the user removes it the start
// goes on.
TEST(InterruptedRuns, ACraftedRecordIsRefusedWholeAndChangesNothing) {
    testing_support::TempDir dir;
    const fs::path root = fs::path(dir.Path("program")).parent_path();
    const crafted::TPlaces places{root / "program", root / "outside"};
    for (const crafted::TCase& c : crafted::Cases(places)) {
        SCOPED_TRACE(c.Label);
        crafted::Furnish(places);
        c.Plant(places);
        const auto before = testing_support::TreeSnapshot(root);
        const TInterruptedRuns settled = FinishInterruptedRuns(places.Program);
        EXPECT_TRUE(settled.Failed);
        crafted::ExpectRefusal(settled.Message, places, c);
        EXPECT_EQ(testing_support::TreeSnapshot(root), before);
        crafted::Clear(places);
        EXPECT_FALSE(FinishInterruptedRuns(places.Program).Failed) << "with the record removed";
    }
}

}  // namespace
}  // namespace panelvault
