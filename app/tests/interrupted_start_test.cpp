// The start after a restore that was killed halfway through putting its
// files in place: the start finishes it before the data check, says so,
// and removes what dead runs left; a record it cannot settle ends the start
// with nothing touched, and so does a record someone else planted.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/temp_dir.h"
#include "shared/recovery/program_swaps.h"
#include "shared/recovery/tests/crafted_records.h"
#include "startup_fixture.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;

using testing_support::ReadWholeFile;

// The table files of a directory (an open table's idle journal apart).
TFiles TableFiles(const fs::path& dir) {
    TFiles files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() != ".JNL")
            files[entry.path().filename().string()] = ReadWholeFile(entry.path());
    return files;
}

class InterruptedStartTest : public StartupTest {
protected:
    // An empty collection started once, copied as the restore's staging
    // directory; then one title added in data/.
    void SetUp() override {
        StartupTest::SetUp();
        prompts_.Answer(ui::TModalResult::No);
        ASSERT_EQ(Start(), TStartResult::Shown);
        NewProcess();
        fs::create_directories(Staged());
        for (const auto& [name, bytes] : TableFiles(DataDir()))
            std::ofstream(Staged() / name, std::ios::binary) << bytes;
        restored_ = TableFiles(Staged());
        auto titles = dataset::MakeComponent<vantrel::TVantrelTable>();
        titles->SetDatabaseName(DataDir().string() + "/");
        titles->SetTableName("books.dat");
        titles->Open();
        titles->Append();
        titles->FieldByName("Books").SetAsString("Added after the backup");
        titles->Post();
        titles->Close();
        NewProcess();
        prompts_.Clear();
    }

    // Where a restore's files wait, as the restore lays them out.
    fs::path Staged() const { return staging_ / "f" / "0"; }

    fs::path staging_ = ProgramDir() / ".pvrestore-Ab12Cd";
    TFiles restored_;
};

TEST_F(InterruptedStartTest, ARestoreKilledHalfwayIsFinishedBeforeTheDataCheck) {
    ASSERT_TRUE(TableFiles(DataDir()) != restored_);
    const pid_t child = fork();
    if (child == 0) {
        static int moves = 0;
        os::SetFaultHook([](const char* operation, const std::string& path) {
            if (std::string(operation) == "replace" && path.find("/data/") != std::string::npos && ++moves == 3)
                raise(SIGKILL);
            return 0;
        });
        std::vector<os::FileSwapStep> steps;
        for (const auto& [name, bytes] : restored_)
            steps.push_back(os::MoveStep((Staged() / name).string(), (DataDir() / name).string()));
        _exit(os::SwapFileSet((ProgramDir() / kRestoreSwapRecord).string(), steps, RestoreSwapScope()).Error);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    int fromStaging = 0;
    for (const auto& [name, bytes] : TableFiles(DataDir())) fromStaging += restored_.count(name) != 0 && restored_.at(name) == bytes ? 1 : 0;
    ASSERT_GT(fromStaging, 0) << "killed halfway";
    ASSERT_LT(fromStaging, static_cast<int>(restored_.size())) << "killed halfway";
    fs::create_directories(ProgramDir() / "backup");
    std::ofstream(ProgramDir() / "backup" / ".pvbackup-999-0") << "part of an archive";

    ASSERT_EQ(Start(), TStartResult::Shown);
    ASSERT_FALSE(prompts_.Messages().empty());
    EXPECT_EQ(prompts_.Messages().front(),
              "A restore that was interrupted has been finished: the data directory holds the restored files.");
    EXPECT_EQ(host_->TableBooks().RecordCount(), 0) << "the titles of the restored side";
    host_.reset();
    std::set<std::string> names;
    for (const auto& [name, bytes] : TableFiles(DataDir())) names.insert(name);
    std::set<std::string> restoredNames;
    for (const auto& [name, bytes] : restored_) restoredNames.insert(name);
    EXPECT_EQ(names, restoredNames);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(ProgramDir())) {
        const std::string relative = entry.path().lexically_relative(ProgramDir()).string();
        // The start writes the default report layout too; what a dead run left is the point here.
        if (!relative.starts_with("data") && !relative.starts_with("reports") && relative != "backup" &&
            relative != "Panelvault.lock")
            left.push_back(relative);
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(InterruptedStartTest, ARecordThatCannotBeSettledEndsTheStartWithNothingTouched) {
    std::ofstream(ProgramDir() / kRestoreSwapRecord) << "not a record";
    const TFiles before = TableFiles(DataDir());
    EXPECT_EQ(Start(), TStartResult::MustEnd);
    ASSERT_EQ(prompts_.Messages().size(), 1u);
    EXPECT_TRUE(prompts_.Messages()[0].starts_with("A restore that was interrupted could not be finished or undone"))
        << prompts_.Messages()[0];
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
    EXPECT_TRUE(TableFiles(DataDir()) == before) << "the start touched the tables";
    EXPECT_TRUE(fs::exists(staging_));
}

// Records someone else planted in the program directory (see
// crafted_records.h): the start shows why it stops, names the record and
// says what to do, and touches nothing, in the program directory or
// outside it; once the record is gone it starts.
TEST_F(InterruptedStartTest, ACraftedRecordStopsTheStartWithNothingTouched) {
    const crafted::TPlaces places{ProgramDir(), home_.Path("outside")};
    for (const crafted::TCase& c : crafted::Cases(places)) {
        SCOPED_TRACE(c.Label);
        crafted::Furnish(places);
        c.Plant(places);
        const auto program = testing_support::TreeSnapshot(places.Program);
        const auto outside = testing_support::TreeSnapshot(places.Outside);
        EXPECT_EQ(Start(), TStartResult::MustEnd);
        EXPECT_EQ(prompts_.Messages().size(), 1u);
        crafted::ExpectRefusal(prompts_.Messages().empty() ? std::string() : prompts_.Messages()[0], places, c);
        EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
        EXPECT_EQ(testing_support::TreeSnapshot(places.Program), program);
        EXPECT_EQ(testing_support::TreeSnapshot(places.Outside), outside);
        crafted::Clear(places);
        NewProcess();
        prompts_.Clear();
    }
    EXPECT_EQ(Start(), TStartResult::Shown) << "with the record removed";
}

}  // namespace
}  // namespace panelvault
