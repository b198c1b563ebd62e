// A short crash run: a writer process killed about fifty times while it
// posts and commits; after every kill the table holds exactly what was
// acknowledged, or that plus the operation under way, and passes every
// check. bench/crash_table runs the long version.
#include <gtest/gtest.h>

#include "crash_harness.h"
#include "engine/support/tests/library_fixture.h"
#include "engine/storage/locking/lock_regions.h"

namespace vantrel {
namespace {

class TableCrash : public LibraryTest {};

TEST_F(TableCrash, KillsDuringPostsAndCommitsLoseNothingAndTearNothing) {
    crash::TCrashOptions options;
    options.Folder = dir_.Dir();
    options.Kills = 48;
    options.Seed = 21;
    options.TransactionMin = 100;
    options.TransactionMax = 250;
    const crash::TCrashFigures figures = crash::RunCrashTest(options);
    for (const std::string& problem : figures.Problems) ADD_FAILURE() << problem;
    EXPECT_EQ(figures.Kills, options.Kills);
    EXPECT_EQ(figures.Inconsistent, 0);
    EXPECT_EQ(figures.Lost, 0);
    EXPECT_EQ(figures.UncommittedVisible, 0);
    EXPECT_GT(figures.DuringCommit, 0);
    EXPECT_GT(figures.DuringPost, 0);
    EXPECT_GT(figures.Acknowledged, 0);
}

}  // namespace
}  // namespace vantrel
