// The old tables as a whole: finding the old issues table, and the check
// of all three before anything is archived.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "converter/old_tables.h"
#include "converter/paradox/paradox_table.h"
#include "old_collection.h"
#include "platform/os/tests/temp_dir.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

TEST(OldTablesTest, TheOldIssuesTableIsFoundWhateverItIs) {
    struct Case {
        const char* name;
        std::function<void(const testing_support::TempDir&)> make;
        bool found;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const testing_support::TempDir&) {}, false},
        {"a file of another name", [](const testing_support::TempDir& d) { d.WriteFile("Comic.DB.old", "x"); }, false},
        {"a file", [](const testing_support::TempDir& d) { d.WriteFile("Comic.DB", "x"); }, true},
        {"a file in other letter case", [](const testing_support::TempDir& d) { d.WriteFile("comic.db", "x"); }, true},
        {"a directory", [](const testing_support::TempDir& d) { fs::create_directory(d.Path("Comic.DB")); }, true},
        {"a link to nothing",
         [](const testing_support::TempDir& d) { ASSERT_EQ(symlink("gone", d.Path("COMIC.DB").c_str()), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        c.make(dir);
        EXPECT_EQ(OldIssuesTableFound(dir.Dir()), c.found);
    }
}

TEST(OldTablesTest, EveryTableIsCheckedWholeBeforeUse) {
    struct Case {
        const char* name;
        std::function<void(const testing_support::TempDir&)> damage;
        const char* file;     // the file the message names
        const char* message;  // what follows its name
    };
    const std::vector<Case> cases = {
        {"a directory named like a table",
         [](const testing_support::TempDir& d) {
             fs::remove(d.Path("Books.DB"));
             fs::create_directory(d.Path("Books.DB"));
         },
         "Books.DB", ": the table cannot be read: it is a directory or another thing that is not a file"},
        {"a link to nothing",
         [](const testing_support::TempDir& d) {
             fs::remove(d.Path("Graphic Novels.DB"));
             ASSERT_EQ(symlink("gone", d.Path("Graphic Novels.DB").c_str()), 0);
         },
         "Graphic Novels.DB", ": the table cannot be read: it is missing, or is a link to nothing"},
        {"a missing memo file", [](const testing_support::TempDir& d) { fs::remove(d.Path("Comic.MB")); }, "Comic.MB",
         ": the memo file cannot be read: it is missing, or is a link to nothing"},
        {"a memo file cut short",
         [](const testing_support::TempDir& d) { fs::resize_file(d.Path("Books.MB"), 4096 + 100); }, "Books.MB",
         ": a memo pointer (4096) names no memo slot"},
        {"a damaged header",
         [](const testing_support::TempDir& d) { fs::resize_file(d.Path("Graphic Novels.DB"), 0x40); },
         "Graphic Novels.DB", ": the header is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        paradox_fixture::WriteOldCollection(dir.Dir(), {{"Batman", 1.0, "Issue", "One", std::string(100, 's')}},
                                            {{"Batman", "DC", 1, std::string(100, 'c')}}, {{1, "Maus", "P", 9.0}});
        EXPECT_NO_THROW(CheckOldTables(dir.Dir()));
        c.damage(dir);
        try {
            CheckOldTables(dir.Dir());
            ADD_FAILURE() << "accepted";
        } catch (const paradox::EParadoxError& error) {
            EXPECT_EQ(error.Message(), dir.Path(c.file) + c.message);
        }
    }
}

}  // namespace
}  // namespace panelvault
