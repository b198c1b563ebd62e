// The swap record ("<table>.SWP") and claim ("<table>.SWL") that a
// restructure leaves beside a table are files anybody who shares the
// table's folder can plant. The next open of the table refuses one that
// names anything but the table's own files and its staged new ones, whole
// and with nothing touched, by an engine error that names it; what stands
// at a second name, or a file system without hard links, refuses a
// restructure with the old table whole. A hard link planted at a name the
// engine writes (the journal, the claim) is refused, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "maintenance_fixture.h"
#include "platform/os/file_system.h"
#include "platform/os/tests/swap_record_text.h"
#include "platform/os/tests/tree_snapshot.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

using testing_support::SwapDeleteLine;
using testing_support::SwapMoveLine;
using testing_support::SwapRecord;
using testing_support::SwapRetireLine;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class TableSwapRecords : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        Fill({{"Alpha", "Acme", 1, 1.5}, {"Beta", "Bolt", 2, 2.5}});
        CreateIssues("books");
        fs::create_directories(outside_);
        Write(outside_ / "victim", "the victim's file");
        Write(outside_ / "secret", "the victim's secret");
        Write(outside_ / "record", SwapRecord({SwapDeleteLine("books.DAT")}));
        Write(Table() / "12345.DAT", "another program's temporary table");
        CreateIssues("2024");
        Write(Table() / "COMIC.DAT", "another file than the table's");
    }
    void TearDown() override {
        os::SetFaultHook(nullptr);
        MaintenanceTest::TearDown();
    }

    fs::path Table() const { return fs::path(dir_.Path("")).parent_path(); }
    std::string Up(const std::string& name) const { return (outside_ / name).lexically_relative(Table()).string(); }

    // Opens and closes the table; the code of the engine error it raises.
    int OpenError(const std::string& table, std::string& message) {
        message.clear();
        try {
            TDataCursor& c = NewCursor(table);
            c.Open();
            c.Close(false);
        } catch (const EVantrelEngineError& e) {
            message = e.Message();
            return e.GetError(0).ErrorCode;
        }
        return 0;
    }

    // Restructures the issues table (a full rebuild that keeps the old
    // files as backups unless `noBackup`); the code of the engine error it
    // raises.
    int RestructureError(std::string& message, bool noBackup = false) {
        message.clear();
        auto fields = IssueFields();
        fields[fTitle - 1].Size = 45;
        auto indexes = IssueIndexes();
        try {
            TDataCursor& cursor = NewCursor();
            cursor.SetExclusive(true);
            cursor.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                               .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                               .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                               .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .LastAutoInc = -1,
                               .NoBackup = noBackup});
        } catch (const EVantrelEngineError& e) {
            message = e.Message();
            return e.GetError(0).ErrorCode;
        }
        return 0;
    }

    testing_support::TempDir outsideDir_;
    fs::path outside_ = fs::path(outsideDir_.Path("outside"));
};

TEST_F(TableSwapRecords, ACraftedRecordOrClaimIsRefusedWholeAtTheNextOpen) {
    const fs::path record = Table() / "comic.SWP";
    const std::string outside = "names a file outside the files of table comic (";
    struct Case {
        std::string label;
        std::string table;                  // the table opened
        std::string planted;                // the record or claim, beside it
        std::function<void()> plant;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a deletion up out of the folder", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapDeleteLine(Up("victim"))})); }, outside + Up("victim")},
        {"a deletion by absolute path", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapDeleteLine((outside_ / "victim").string())})); },
         outside + (outside_ / "victim").string().substr(0, 20)},
        {"a deletion through a link to another folder", "comic", "comic.SWP",
         [&] {
             fs::create_directory_symlink(outside_, Table() / "lnk");
             Write(record, SwapRecord({SwapDeleteLine("lnk/victim")}));
         },
         outside + "lnk/victim)"},
        {"a file moved in from outside", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapMoveLine(outside_ / "secret", Up("secret"), "comic.BLB")})); },
         outside + Up("secret")},
        {"a file of the table moved out over another's", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapMoveLine(Table() / "comic.DAT", "comic.DAT", Up("victim"))})); },
         outside + Up("victim")},
        {"another table's file deleted", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapDeleteLine("books.DAT"), SwapDeleteLine("books.IDX")})); },
         outside + "books.DAT)"},
        {"another table's file moved in", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapMoveLine(Table() / "books.DAT", "books.DAT", "comic.DAT")})); },
         outside + "books.DAT)"},
        {"a temporary table's file deleted", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapDeleteLine("12345.DAT")})); }, outside + "12345.DAT)"},
        {"a truncated record", "comic", "comic.SWP",
         [&] {
             const std::string whole = SwapRecord({SwapMoveLine(Table() / "12345.DAT", "12345.DAT", "comic.DAT")});
             Write(record, whole.substr(0, whole.size() - 10));
         },
         "is not a whole record"},
        {"a huge record", "comic", "comic.SWP",
         [&] {
             Write(record, SwapRecord({SwapDeleteLine("comic.JNL")}));
             fs::resize_file(record, std::uintmax_t{17} << 20);
         },
         "is too large"},
        {"a FIFO at the record's name", "comic", "comic.SWP", [&] { ::mkfifo(record.c_str(), 0600); },
         "is not a regular file"},
        {"a link at the record's name", "comic", "comic.SWP",
         [&] { fs::create_symlink(outside_ / "record", record); }, "is a link"},
        {"a claim naming another table as its staged files", "books", "books.SWL",
         [&] { Write(Table() / "books.SWL", (Table() / "comic").string()); },
         "names files that no swap of this table stages"},
        {"a claim naming staged files in another folder", "comic", "comic.SWL",
         [&] { Write(Table() / "comic.SWL", (outside_ / "12345").string()); },
         "names files that no swap of this table stages"},
        // A table may be named by digits alone: no staged name looks so.
        {"a claim naming a digit-named table as its staged files", "books", "books.SWL",
         [&] { Write(Table() / "books.SWL", (Table() / "2024").string()); },
         "names files that no swap of this table stages"},
        {"a digit-named table's file moved in", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapMoveLine(Table() / "2024.DAT", "2024.DAT", "comic.DAT")})); },
         outside + "2024.DAT)"},
        {"another table's staged file moved in", "comic", "comic.SWP",
         [&] {
             Write(Table() / ".books.DAT.pvswap-new", "staged for books");
             Write(record, SwapRecord({SwapMoveLine(Table() / ".books.DAT.pvswap-new", ".books.DAT.pvswap-new",
                                                    "comic.DAT")}));
         },
         outside + ".books.DAT.pvswap-new)"},
        {"a staged file moved onto another kind of the table's files", "comic", "comic.SWP",
         [&] {
             Write(Table() / ".comic.IDX.pvswap-new", "staged index");
             Write(record, SwapRecord({SwapMoveLine(Table() / ".comic.IDX.pvswap-new", ".comic.IDX.pvswap-new",
                                                    "comic.DAT")}));
         },
         outside + ".comic.IDX.pvswap-new)"},
        // Names compare exactly: another spelling may be another file.
        {"another spelling of the table deleted", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapDeleteLine("COMIC.DAT")})); }, outside + "COMIC.DAT)"},
        {"a NUL in a deletion's name", "comic", "comic.SWP",
         [&] { Write(record, SwapRecord({SwapDeleteLine(std::string("books.DAT\0", 10))})); },
         outside + "books.DAT?)"},
        {"a hard link at the record's name", "comic", "comic.SWP",
         [&] { fs::create_hard_link(outside_ / "record", record); }, "has another name (a hard link)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.plant();
        const auto table = testing_support::TreeSnapshot(Table());
        const auto others = testing_support::TreeSnapshot(outside_);
        std::string message;
        EXPECT_EQ(OpenError(c.table, message), err::FileSwap) << message;
        const std::string kind = c.planted.ends_with(".SWL") ? "claim " : "record ";
        EXPECT_NE(message.find("File swap error for table '"), std::string::npos) << message;
        EXPECT_NE(message.find("its swap " + kind + c.planted + " " + c.why), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with("; it was not carried out. Remove it to open the table")) << message;
        EXPECT_EQ(testing_support::TreeSnapshot(Table()), table);
        EXPECT_EQ(testing_support::TreeSnapshot(outside_), others);
        fs::remove(Table() / c.planted);
        fs::remove(Table() / "lnk");
        for (const char* staged : {".books.DAT.pvswap-new", ".comic.IDX.pvswap-new"}) fs::remove(Table() / staged);
        EXPECT_EQ(OpenError(c.table, message), 0) << "with it removed: " << message;
    }
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"}));
}

// What stands at the name that keeps an old file during the swap, or a
// file system without hard links, refuses the restructure: the old table
// stays whole with nothing beside it, and the error says why.
TEST_F(TableSwapRecords, WhatStandsInTheWayOfTheSwapLeavesTheOldTableWhole) {
    const fs::path second = Table() / ".comic.DAT.pvswap-old";
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a directory at a second name", [&] { fs::create_directories(second / "inside"); },
         ".comic.DAT.pvswap-old is a directory, at the name that keeps the old file during the swap"},
        {"a link at a second name", [&] { fs::create_symlink(outside_ / "victim", second); },
         ".comic.DAT.pvswap-old is a link, at the name that keeps the old file during the swap"},
        {"a file system without hard links",
         [] {
             os::SetFaultHook([](const char* operation, const std::string&) {
                 return std::string(operation) == "link" ? EPERM : 0;
             });
         },
         "cannot keep the old files during the swap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        const auto table = testing_support::TreeSnapshot(Table());
        const auto others = testing_support::TreeSnapshot(outside_);
        std::string message;
        EXPECT_EQ(RestructureError(message, true), err::FileSwap) << message;
        os::SetFaultHook(nullptr);
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_EQ(testing_support::TreeSnapshot(Table()), table);
        EXPECT_EQ(testing_support::TreeSnapshot(outside_), others);
        EXPECT_EQ(EngineErrorOf([&] { EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"})); }), 0);
        fs::remove_all(second);
    }
}

// A hard link at the journal's or the claim's name would pass the
// engine's writes to the file it links: the open of the table, or the
// restructure, is refused naming the file, and the linked file stays as
// it was.
TEST_F(TableSwapRecords, AHardLinkAtANameTheEngineWritesIsRefused) {
    auto fields = IssueFields();
    fields[fTitle - 1].Size = 45;  // a full rebuild
    struct Case {
        const char* label;
        const char* name;  // the table's file that is a hard link
        int code;          // the error that refuses it
        std::function<int(std::string&)> act;
    };
    const std::vector<Case> cases = {
        {"the journal", "comic.JNL", err::WriteError,
         [&](std::string& message) {
             fs::create_hard_link(outside_ / "victim", Table() / "comic.JNL");
             return OpenError("comic", message);
         }},
        {"the swap claim, planted while the restructure rebuilds", "comic.SWL", err::AccessDenied,
         [&](std::string& message) {
             try {
                 TDataCursor& cursor = NewCursor();
                 cursor.SetExclusive(true);
                 static std::pair<fs::path, fs::path> link;
                 link = {outside_ / "victim", Table() / "comic.SWL"};
                 cursor.SetAlterProgressCallback(nullptr, [](void*, std::int32_t record, std::int32_t) {
                     if (record == 1) fs::create_hard_link(link.first, link.second);
                 });
                 auto indexes = IssueIndexes();
                 cursor.AlterTable({.UserMajorVersion = 1, .BlobBlockSize = 512,
                                    .FieldCount = static_cast<std::int32_t>(fields.size()), .Fields = fields.data(),
                                    .IndexCount = static_cast<std::int32_t>(indexes.size()) - 1,
                                    .Indexes = indexes.data(), .AllowNoPrimaryIndex = true, .LastAutoInc = -1});
             } catch (const EVantrelEngineError& e) {
                 message = e.Message();
                 return static_cast<int>(e.GetError(0).ErrorCode);
             }
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto others = testing_support::TreeSnapshot(outside_);
        std::string message;
        EXPECT_EQ(c.act(message), c.code) << message;
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_EQ(testing_support::TreeSnapshot(outside_), others);
        fs::remove(Table() / c.name);
        EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    }
}

// Another program renames the staged new data file away, or puts another
// file in its place, once the swap's record is in: the restructure fails
// and is undone, and the old table opens whole with nothing beside it.
TEST_F(TableSwapRecords, AStagedFileAnotherProgramTakesFailsTheRestructure) {
    static fs::path staged;
    static fs::path away;
    struct Case {
        const char* label;
        void (*take)();
        std::string said;
    };
    const std::vector<Case> cases = {
        {"moved away", [] { fs::rename(staged, away); }, ".comic.DAT.pvswap-new is gone"},
        {"exchanged for another file",
         [] {
             fs::rename(staged, away);
             Write(staged, "another program's file");
         },
         ".comic.DAT.pvswap-new holds another file"},
    };
    staged = Table() / ".comic.DAT.pvswap-new";
    away = outside_ / "taken";
    static void (*take)() = nullptr;
    // The second names are made after the record is in.
    os::SetFaultHook([](const char* operation, const std::string&) {
        if (std::string(operation) == "link" && take != nullptr) std::exchange(take, nullptr)();
        return 0;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto table = testing_support::TreeSnapshot(Table());
        take = c.take;
        std::string message;
        EXPECT_EQ(RestructureError(message), err::FileSwap) << message;
        EXPECT_EQ(take, nullptr) << "the swap made no second name";
        EXPECT_NE(message.find("the table was not restructured and is as it was: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_EQ(testing_support::TreeSnapshot(Table()), table);
        EXPECT_EQ(EngineErrorOf([&] { EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"})); }), 0);
        fs::remove(away);
    }
}

// What a swap of the table may not do, each named: a record that retires
// the data file to its backup with no new one taking its place is refused
// at the next open; an undo gives the backup name back only to the file
// it held before (not to one planted at its second name); a directory at
// the staged name refuses the restructure naming it. Each time the old
// table opens whole.
TEST_F(TableSwapRecords, WhatASwapMayNotDoIsRefusedNamingIt) {
    const fs::path record = Table() / "comic.SWP";
    const fs::path backup = Table() / "comic.DBK";
    static fs::path plantedSecond;
    plantedSecond = Table() / ".comic.DBK.pvswap-old";
    struct Case {
        const char* label;
        std::function<void()> arrange;
        bool restructure;  // else an open of the table
        std::string said;
    };
    const std::vector<Case> cases = {
        {"a record retiring the data file alone",
         [&] { Write(record, SwapRecord({SwapRetireLine(Table() / "comic.DAT", "comic.DAT", "comic.DBK")})); },
         false, "retires a file of the table without a new one taking its place (comic.DAT)"},
        {"a file planted at the backup's second name before an undo",
         [] {
             os::SetFaultHook([](const char* operation, const std::string& path) {
                 if (std::string(operation) != "replace" || !path.ends_with("/comic.DAT") ||
                     fs::exists(plantedSecond))
                     return 0;
                 Write(plantedSecond, "planted");
                 return EIO;
             });
         },
         true, "the table was not restructured and is as it was: "},
        {"a directory at the staged name", [&] { fs::create_directories(Table() / ".comic.DAT.pvswap-new" / "x"); },
         true,
         "the table was not restructured and is as it was: " + (Table() / ".comic.DAT.pvswap-new").string() +
             " is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        std::string message;
        EXPECT_EQ(c.restructure ? RestructureError(message) : OpenError("comic", message), err::FileSwap) << message;
        os::SetFaultHook(nullptr);
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(backup)) << "the backup name took " << testing_support::ReadWholeFile(backup);
        fs::remove(record);
        fs::remove(backup);
        fs::remove(plantedSecond);
        fs::remove_all(Table() / ".comic.DAT.pvswap-new");
        EXPECT_EQ(EngineErrorOf([&] { EXPECT_EQ(Titles(), (std::vector<std::string>{"Alpha", "Beta"})); }), 0);
    }
}

}  // namespace
}  // namespace vantrel
