// Putting a set of files in place as one step: the whole swap, the order
// of its flushes and renames, a real process killed before each rename,
// link and unlink (the next recovery shows all old or all new files, nothing
// left beside them), a lost new file, and failures that change nothing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file_set_swap.h"
#include "platform/os/file_system.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;

using testing_support::ReadWholeFile;

// Every plain path below the record's folder.
const os::FileSwapScope kAnyBelow{"the test's folders", {}};

// Every file below `dir` by its path relative to it (directories apart).
TFiles Tree(const fs::path& dir) {
    TFiles files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = ReadWholeFile(entry.path());
    return files;
}

struct TOperation {
    std::string Name;
    std::string Path;
};
std::vector<TOperation> operations;
int killAt = -1;  // the number of the rename, link or unlink to die before

int Record(const char* operation, const std::string& path) {
    operations.push_back({operation, path});
    return 0;
}

int KillBefore(const char* operation, const std::string&) {
    const std::string name = operation;
    if ((name == "replace" || name == "delete" || name == "link") && killAt-- == 0) raise(SIGKILL);
    return 0;
}

// Two data directories with old files, a staging directory with the new
// ones: b.dat and a new c.dat go into data/, x.idx into more/, a.dat and
// more/y.old are deleted.
class FileSetSwap : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"data", "more", "stage"}) fs::create_directories(root_ / sub);
        for (const auto& [name, bytes] : kOld) Write(name, bytes);
        for (const auto& [name, bytes] : kNew) Write(name, bytes);
    }
    void TearDown() override { os::SetFaultHook(nullptr); }

public:
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    std::string P(const std::string& name) const { return (root_ / name).string(); }
    std::string RecordPath() const { return P(".swap"); }

    std::vector<os::FileSwapStep> Steps() const {
        return {os::MoveStep(P("stage/b.dat"), P("data/b.dat")), os::MoveStep(P("stage/c.dat"), P("data/c.dat")),
                os::MoveStep(P("stage/x.idx"), P("more/x.idx")), os::DeleteStep(P("data/a.dat")),
                os::DeleteStep(P("more/y.old"))};
    }

    const TFiles kOld = {{"data/a.dat", "old a"}, {"data/b.dat", "old b"}, {"more/x.idx", "old x"},
                         {"more/y.old", "old y"}, {"data/keep.txt", "untouched"}};
    const TFiles kNew = {{"stage/b.dat", "new b"}, {"stage/c.dat", "new c"}, {"stage/x.idx", "new x"}};
    const TFiles kOldOnly = {{"data/a.dat", "old a"}, {"data/b.dat", "old b"}, {"more/x.idx", "old x"},
                             {"more/y.old", "old y"}, {"data/keep.txt", "untouched"}};
    const TFiles kNewOnly = {{"data/b.dat", "new b"}, {"data/c.dat", "new c"}, {"more/x.idx", "new x"},
                             {"data/keep.txt", "untouched"}};
    testing_support::TempDir dir_;
    fs::path root_ = fs::path(dir_.Path("root"));
};

TEST_F(FileSetSwap, MovesReplaceAndDeletionsRemoveLeavingNothingBeside) {
    ASSERT_EQ(os::SwapFileSet(RecordPath(), Steps(), kAnyBelow).Error, 0);
    EXPECT_EQ(Tree(root_), kNewOnly);
    std::string description;
    EXPECT_EQ(os::RecoverFileSetSwap(RecordPath(), kAnyBelow, description), os::FileSwapRecovery::None);
    EXPECT_TRUE(description.empty());
}

// Every new file reaches the disk before the record names it; the record
// is on disk before the first old file changes; the directories are
// flushed after the last step; the record goes last.
TEST_F(FileSetSwap, FlushesComeBeforeWhatDependsOnThem) {
    os::SetFaultHook(&Record);
    operations.clear();
    ASSERT_EQ(os::SwapFileSet(RecordPath(), Steps(), kAnyBelow).Error, 0);
    os::SetFaultHook(nullptr);
    auto first = [](const std::string& name, const std::string& path) {
        for (std::size_t i = 0; i < operations.size(); ++i)
            if (operations[i].Name == name && operations[i].Path == path) return static_cast<int>(i);
        return -1;
    };
    auto last = [](const std::string& name, const std::string& path) {
        int found = -1;
        for (std::size_t i = 0; i < operations.size(); ++i)
            if (operations[i].Name == name && operations[i].Path == path) found = static_cast<int>(i);
        return found;
    };
    const int recordIn = first("replace", RecordPath());
    ASSERT_GE(recordIn, 0);
    for (const char* source : {"stage/b.dat", "stage/c.dat", "stage/x.idx"}) {
        SCOPED_TRACE(source);
        EXPECT_GE(first("sync", P(source)), 0);
        EXPECT_LT(first("sync", P(source)), recordIn);
    }
    EXPECT_LT(first("sync", P("stage")), recordIn);
    EXPECT_LT(first("sync", RecordPath() + ".new"), recordIn);
    const int recordFlushed = first("sync", root_.string());
    EXPECT_GT(recordFlushed, recordIn);
    const int firstChange = first("replace", P("data/b.dat"));
    EXPECT_GT(firstChange, recordFlushed);
    EXPECT_LT(first("link", P("data/.b.dat.pvswap-old")), firstChange) << "the old file is kept first";
    const int lastStep = first("delete", P("more/y.old"));
    for (const char* directory : {"data", "more", "stage"}) EXPECT_GT(last("sync", P(directory)), lastStep);
    EXPECT_EQ(operations.back().Name, "sync");
    EXPECT_EQ(operations[operations.size() - 2].Name, "delete");
    EXPECT_EQ(operations[operations.size() - 2].Path, RecordPath());
}

// Many new files are flushed together, still every one of them before the
// record is renamed in, and all arrive.
TEST_F(FileSetSwap, ManyNewFilesAreFlushedTogetherBeforeTheRecord) {
    std::vector<os::FileSwapStep> steps;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        Write("stage/" + name, name);
        steps.push_back(os::MoveStep(P("stage/" + name), P("data/" + name)));
    }
    os::SetFaultHook(&Record);
    operations.clear();
    ASSERT_EQ(os::SwapFileSet(RecordPath(), steps, kAnyBelow).Error, 0);
    os::SetFaultHook(nullptr);
    std::size_t recordIn = operations.size();
    for (std::size_t i = 0; i < operations.size(); ++i)
        if (operations[i].Name == "replace" && operations[i].Path == RecordPath()) recordIn = i;
    std::set<std::string> flushed;
    for (std::size_t i = 0; i < recordIn; ++i)
        if (operations[i].Name == "sync") flushed.insert(operations[i].Path);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        EXPECT_EQ(flushed.count(P("stage/" + name)), 1u) << name;
        EXPECT_EQ(ReadWholeFile(P("data/" + name)), name);
    }
}

// A process killed before each of the swap's renames, links and unlinks:
// the recovery that follows leaves all the old files or all the new ones,
// never a mix, and no record or second name.
TEST_F(FileSetSwap, AKillAtEveryPointIsFinishedOrUndoneWhole) {
    int points = 0;
    for (int point = 0;; ++point) {
        SCOPED_TRACE("killed before operation " + std::to_string(point));
        fs::remove_all(root_);
        SetUp();
        const pid_t child = fork();
        if (child == 0) {
            killAt = point;
            os::SetFaultHook(&KillBefore);
            _exit(os::SwapFileSet(RecordPath(), Steps(), kAnyBelow).Error == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string description;
        const os::FileSwapRecovery recovery = os::RecoverFileSetSwap(RecordPath(), kAnyBelow, description);
        TFiles after = Tree(root_);
        for (const auto& [name, bytes] : kNew) after.erase(name);  // the caller's staging goes its own way
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(recovery, os::FileSwapRecovery::None);
            EXPECT_EQ(after, kNewOnly);
            break;
        }
        ++points;
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(after == kOldOnly || after == kNewOnly) << ::testing::PrintToString(after);
        if (recovery == os::FileSwapRecovery::Finished) {
            EXPECT_EQ(after, kNewOnly);
            EXPECT_TRUE(description.starts_with("finished: 3 new files in place, 2 old files removed")) << description;
        } else {
            EXPECT_EQ(recovery, os::FileSwapRecovery::None) << description;
            EXPECT_EQ(after, kOldOnly);
        }
        ASSERT_LT(point, 100) << "the swap never ends";
    }
    EXPECT_GE(points, 14) << "record, 4 second names, 5 steps, 4 removals and the record's removal";
}

TEST_F(FileSetSwap, ALostNewFileUndoesTheSwapFromTheKeptOldFiles) {
    // Killed after the first move: then the third new file disappears.
    const pid_t child = fork();
    if (child == 0) {
        os::SetFaultHook([](const char* operation, const std::string& path) {
            if (std::string(operation) == "replace" && path.ends_with("data/c.dat")) raise(SIGKILL);
            return 0;
        });
        _exit(os::SwapFileSet(RecordPath(), Steps(), kAnyBelow).Error);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(ReadWholeFile(P("data/b.dat")), "new b");
    fs::remove(P("stage/x.idx"));
    std::string description;
    EXPECT_EQ(os::RecoverFileSetSwap(RecordPath(), kAnyBelow, description), os::FileSwapRecovery::UndoneToOld);
    EXPECT_NE(description.find("stage/x.idx was missing"), std::string::npos) << description;
    EXPECT_EQ(Tree(root_), kOldOnly) << "old files back, new ones gone";
}

// A swap that keeps the old files under backup names (Retire) failing at
// each of its operations in turn, with and without an older backup there,
// and where no hard link can be made: the undo gives every old file its
// own name back and never removes one; only the new files go.
TEST_F(FileSetSwap, AnUndoGivesRetiredFilesTheirNamesBackAndRemovesNone) {
    struct Case {
        const char* label;
        bool olderBackup;
        const char* only;  // the operation that always fails; else each in turn
        int error;
    };
    const std::vector<Case> cases = {
        {"no older backup", false, nullptr, EIO},
        {"an older backup replaced", true, nullptr, EIO},
        {"no hard links", true, "link", EPERM},
    };
    static const Case* failing = nullptr;
    static int failAt = 0;
    static int seen = 0;
    os::SetFaultHook([](const char* operation, const std::string&) {
        if (failing == nullptr) return 0;
        if (failing->only != nullptr) return std::string(operation) == failing->only ? failing->error : 0;
        return ++seen == failAt ? failing->error : 0;
    });
    // b.dat goes to its backup and a new one comes; x.idx only goes to its backup.
    const std::vector<os::FileSwapStep> steps = {os::RetireStep(P("data/b.dat"), P("data/b.bak")),
                                                 os::RetireStep(P("more/x.idx"), P("more/x.bak")),
                                                 os::MoveStep(P("stage/b.dat"), P("data/b.dat"))};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int failures = 0;
        for (failAt = 1; failAt < 100; ++failAt) {
            SCOPED_TRACE("failing operation " + std::to_string(failAt));
            fs::remove_all(root_);
            SetUp();
            if (c.olderBackup) Write("data/b.bak", "older b");
            TFiles before = Tree(root_);
            seen = 0;
            failing = &c;
            const int error = os::SwapFileSet(RecordPath(), steps, kAnyBelow).Error;
            failing = nullptr;
            TFiles after = Tree(root_);
            if (error == 0) {
                EXPECT_EQ(after.at("data/b.bak"), "old b");
                EXPECT_EQ(after.at("more/x.bak"), "old x");
                EXPECT_EQ(after.count("more/x.idx"), 0u);
                EXPECT_EQ(after.at("data/b.dat"), "new b");
                break;
            }
            ++failures;
            EXPECT_EQ(error, c.error);
            // The new file goes with the undo, or stays when the swap had
            // not begun: either way the caller's.
            before.erase("stage/b.dat");
            after.erase("stage/b.dat");
            EXPECT_EQ(after, before);
            if (::testing::Test::HasFailure() || c.only != nullptr) break;
        }
        EXPECT_GT(failures, c.only != nullptr ? 0 : 6);
    }
}

// Refusals before anything changes, and a step that fails halfway, which
// is undone at once.
TEST_F(FileSetSwap, FailuresLeaveTheOldFilesAndNoRecord) {
    struct Case {
        const char* label;
        std::function<void(FileSetSwap&)> arrange;
        int error;
    };
    const std::vector<Case> cases = {
        {"a directory where a new file goes", [](FileSetSwap& t) { fs::create_directories(t.P("data/c.dat")); },
         EISDIR},
        {"a new file missing", [](FileSetSwap& t) { fs::remove(t.P("stage/c.dat")); }, ENOENT},
        {"a record there already", [](FileSetSwap& t) { t.Write(".swap", "pvswap 1 0\nend\n"); }, EEXIST},
        {"the second move fails",
         [](FileSetSwap&) {
             os::SetFaultHook([](const char* operation, const std::string& path) {
                 return std::string(operation) == "replace" && path.ends_with("data/c.dat") ? EIO : 0;
             });
         },
         EIO},
        {"the record cannot be flushed",
         [](FileSetSwap&) {
             os::SetFaultHook([](const char* operation, const std::string& path) {
                 return std::string(operation) == "sync" && path.ends_with(".swap.new") ? EIO : 0;
             });
         },
         EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        SetUp();
        c.arrange(*this);
        const TFiles before = Tree(root_);
        EXPECT_EQ(os::SwapFileSet(RecordPath(), Steps(), kAnyBelow).Error, c.error);
        os::SetFaultHook(nullptr);
        TFiles after = Tree(root_);
        if (c.error == EIO && std::string(c.label) == "the second move fails") {
            // Undone after the record: old files back, the new ones removed.
            for (const auto& [name, bytes] : kNew) after.emplace(name, bytes);
        }
        EXPECT_EQ(after, before);
    }
}

// Another program at work on the swap's names once the record is in: a
// step whose file is no longer the one the record names fails the swap,
// which is undone (every old file back, no record), and an undo puts back
// only the old files the record names, never what was planted at a second
// name.
TEST_F(FileSetSwap, FilesOthersMoveDuringTheSwapFailItAndOnlyRecordedOnesComeBack) {
    struct Case {
        const char* label;
        std::function<void(FileSetSwap&)> tamper;  // at the first second name
        const char* failing;  // a move that fails besides, or nullptr
        std::string said;     // in the reason
        TFiles left;          // besides the old files (the staging apart)
    };
    const std::vector<Case> cases = {
        {"a new file moved away", [](FileSetSwap& t) { fs::rename(t.P("stage/c.dat"), t.P("moved.dat")); }, nullptr,
         "stage/c.dat is gone: it was the new file the swap moves", {{"moved.dat", "new c"}}},
        {"a new file exchanged for another",
         [](FileSetSwap& t) {
             fs::rename(t.P("stage/c.dat"), t.P("moved.dat"));
             t.Write("stage/c.dat", "impostor");
         },
         nullptr, "stage/c.dat holds another file: it was the new file the swap moves", {{"moved.dat", "new c"}}},
        {"an old file to delete exchanged for another",
         [](FileSetSwap& t) {
             fs::rename(t.P("more/y.old"), t.P("moved.dat"));
             t.Write("more/y.old", "impostor");
         },
         nullptr, "more/y.old holds another file: it was",
         {{"moved.dat", "old y"}, {"more/y.old", "impostor"}}},
        {"a file planted at the second name of a file that had none",
         [](FileSetSwap& t) { t.Write("data/.c.dat.pvswap-old", "planted"); }, "more/x.idx", "",
         {{"data/.c.dat.pvswap-old", "planted"}}},
    };
    static std::function<void()> tamper;
    static const char* failing = nullptr;
    os::SetFaultHook([](const char* operation, const std::string& path) {
        if (std::string(operation) == "link" && tamper) std::exchange(tamper, nullptr)();
        return failing != nullptr && std::string(operation) == "replace" && path.ends_with(failing) ? EIO : 0;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        SetUp();
        tamper = [&] { c.tamper(*this); };
        failing = c.failing;
        const os::FileSwapResult result = os::SwapFileSet(RecordPath(), Steps(), kAnyBelow);
        failing = nullptr;
        EXPECT_NE(result.Error, 0);
        EXPECT_NE(result.Text().find(c.said), std::string::npos) << result.Text();
        TFiles after = Tree(root_);
        std::erase_if(after, [](const auto& file) { return file.first.starts_with("stage/"); });
        TFiles expected = kOldOnly;
        for (const auto& [name, bytes] : c.left) expected[name] = bytes;
        EXPECT_EQ(after, expected);
    }
}

// A swap whose record could not be carried out later is refused before
// anything changes: a step its scope refuses, a path out of the record's
// folder, a folder reached through a link. A file a dead run left at a
// second name is no obstacle: it goes.
TEST_F(FileSetSwap, AStepItsRecordCouldNotHoldRefusesTheSwapWithNothingChanged) {
    struct Case {
        const char* label;
        std::function<void(FileSetSwap&)> arrange;
        const char* record;  // below the root
        os::FileSwapScope scope;
        int error;
        std::string reason;
    };
    os::FileSwapScope notMore{"data and stage", {}};
    notMore.Refusal = [outside = notMore](const os::FileSwapStep& step) {
        return step.Target.starts_with("more/") ? outside.Outside(step.Target) : std::string();
    };
    const std::vector<Case> cases = {
        {"a step its scope refuses", [](FileSetSwap&) {}, ".swap", notMore, EINVAL,
         "its record names a file outside data and stage (more/x.idx)"},
        {"a file out of the record's folder", [](FileSetSwap&) {}, "data/.swap", kAnyBelow, EINVAL,
         "its record names a file outside the test's folders (../stage/b.dat)"},
        {"a folder reached through a link",
         [](FileSetSwap& t) {
             fs::rename(t.P("more"), t.P("../elsewhere"));
             fs::create_directory_symlink(t.P("../elsewhere"), t.P("more"));
         },
         ".swap", kAnyBelow, ELOOP,
         "its record names a file below more, which is a link; the swap does not pass through links"},
        {"a file a dead run left at a second name",
         [](FileSetSwap& t) { t.Write("data/.b.dat.pvswap-old", "left by a dead run"); }, ".swap", kAnyBelow, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(root_);
        fs::remove_all(P("../elsewhere"));
        SetUp();
        c.arrange(*this);
        const TFiles before = Tree(root_);
        const os::FileSwapResult result = os::SwapFileSet(P(c.record), Steps(), c.scope);
        EXPECT_EQ(result.Error, c.error);
        EXPECT_EQ(result.Reason, c.reason);
        TFiles after = Tree(root_);
        if (c.error == 0) for (const auto& [name, bytes] : kNew) after.erase(name);  // the caller's staging
        EXPECT_EQ(after, c.error == 0 ? kNewOnly : before);
    }
}

TEST_F(FileSetSwap, AnUnreadableRecordIsLeftAndANeverNamedOneRemoved) {
    Write(".swap.new", "pvswap 1 3\nM 1 2 5 a");
    std::string description;
    EXPECT_EQ(os::RecoverFileSetSwap(RecordPath(), kAnyBelow, description), os::FileSwapRecovery::None);
    EXPECT_FALSE(fs::exists(P(".swap.new")));
    Write(".swap", "pvswap 1 3\nM 1 2 5 a");
    EXPECT_EQ(os::RecoverFileSetSwap(RecordPath(), kAnyBelow, description), os::FileSwapRecovery::Refused);
    EXPECT_EQ(description, "is not a whole record (it is cut short or holds something else)");
    EXPECT_TRUE(fs::exists(RecordPath()));
    EXPECT_EQ(ReadWholeFile(P("data/a.dat")), "old a");
}

}  // namespace
