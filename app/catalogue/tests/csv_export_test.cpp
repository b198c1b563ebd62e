// The CSV export over a real collection: the exact bytes of a new file and
// of a second export over it, the gauge, and that a failing table or file
// leaves the earlier file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "app/catalogue/csv_export.h"
#include "app/tests/collection_fixture.h"
#include "platform/os/file_system.h"
#include "platform/rtl/format_settings.h"

namespace panelvault {
namespace {

// The fixture stores four issues in comic.dat under BookIndex, closes that table, and then points
// tableCsv_ at the same file and index without opening it. The export opens the table itself, and
// the tests check that it is closed afterwards.
class CsvExportTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        auto issues = OpenTable("comic.dat", "BookIndex");
        // Stored in an order the export must not keep.
        AddRecord(*issues, {{"Books", "Zeta"}, {"Type", "Issue"}, {"TypeL", "A"}, {"IssueNo", "1"}, {"IssueNoV", "1"}});
        // This record covers several cases at once: a title with embedded double quotes, which
        // must come out doubled; CrossNo and CrossTot, which fill two of the three crossover
        // columns; and Worth, which is exported as "12".
        AddRecord(*issues, {{"Books", "Alpha"}, {"Publisher", "DC"}, {"Type", "Issue"}, {"TypeL", "A"},
                            {"IssueNo", "2"}, {"IssueNoV", "2"}, {"Title", "He said \"no\""}, {"CrossNo", "1"},
                            {"CrossTot", "3"}, {"Worth", "12"}});
        // The Annual sorts after Alpha's Issue records (see kRows). Its CoverPrice comes out
        // through the float path, which FloatsUseTheFormatSettingsDecimalSeparator depends on.
        AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Annual"}, {"TypeL", "M"}, {"IssueNo", "1"},
                            {"IssueNoV", "1"}, {"CoverPrice", "2.5"}, {"Date", "01/1990"}});
        // This record is added last but has IssueNo 0, so it leads Alpha's rows. The number column
        // takes IssueNoV's bytes, not IssueNo. Inside quotes, the comma in WrittenBy and the
        // backslash in CoverImage pass through unchanged.
        AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Issue"}, {"TypeL", "A"}, {"IssueNo", "0"},
                            {"IssueNoV", "\xC2\xBD"}, {"WrittenBy", "Mo, Lee"}, {"CoverImage", "c:\\a.jpg"}});
        issues->Close();
        // A separate component is needed because issues was closed above. The export must open
        // this one, read it in index order and close it.
        tableCsv_ = dataset::MakeComponent<vantrel::TVantrelTable>();
        tableCsv_->SetDatabaseName(dir_.Dir());
        tableCsv_->SetTableName("comic.dat");
        tableCsv_->SetIndexName("BookIndex");
    }
    void TearDown() override {
        // The fault hook is global, so it is cleared here in case a test fails before clearing it,
        // which would otherwise break the following tests.
        os::SetFaultHook(nullptr);
        CollectionTest::TearDown();
    }

    // Runs ExportIssues into the test directory and returns the file's bytes. When percents is
    // given, it records the gauge value for each (row, count) callback.
    std::string Export(const std::string& name, std::vector<int>* percents = nullptr) {
        ExportIssues(*tableCsv_, dir_.Path(name), [percents](int row, int count) {
            if (percents) percents->push_back(ExportPercent(row, count));
        });
        return dir_.ReadFile(name);
    }

    // The header is tab-separated and unquoted. It lists Type rather than TypeL, and includes a
    // Crossover column that no record sets, so that column is always empty.
    static constexpr const char* kHeader =
        "Books\tPublisher\tType\tIssueNoV\tDate\tTitle\tWrittenBy\tPencilsBy\tInksBy\tCoverPrice\tWorth\t"
        "Crossover\tCrossNo\tCrossTot\tCoverImage\r\n";
    // Every field, empty ones included, is wrapped in double quotes and separated by commas, and
    // each line ends in CRLF. The order is Books, then Type descending (Issue before Annual), then
    // IssueNo.
    static constexpr const char* kRows =
        "\"Alpha\",\"\",\"Issue\",\"\xC2\xBD\",\"\",\"\",\"Mo, Lee\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"c:\\a.jpg\"\r\n"
        "\"Alpha\",\"DC\",\"Issue\",\"2\",\"\",\"He said \"\"no\"\"\",\"\",\"\",\"\",\"\",\"12\",\"\",\"1\",\"3\",\"\"\r\n"
        "\"Alpha\",\"\",\"Annual\",\"1\",\"01/1990\",\"\",\"\",\"\",\"\",\"2.5\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"Zeta\",\"\",\"Issue\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";

    dataset::TComponentPtr<vantrel::TVantrelTable> tableCsv_;
};

TEST_F(CsvExportTest, AnExportReplacesTheFileChosenWithTheHeaderAndTheRowsInTitleOrder) {
    std::vector<int> percents;
    EXPECT_EQ(Export("out.csv", &percents), std::string(kHeader) + kRows);
    // With four rows, the callback sees rows 0 to 3 of 4, so the gauge reads 0, 25, 50, 75 and
    // never 100.
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_FALSE(tableCsv_->Active()) << "TableCSV is closed after the export";

    // Whatever the file held before, the export is all it holds after.
    struct Case {
        const char* Name;
        const char* Before;
    };
    // Three cases: no file before, a shorter file (6 bytes × 40 = 240) and a much longer one
    // (about 2 KB). If the export did not truncate, the longer case would leave stale bytes after
    // the export.
    for (const Case& c : {Case{"out.csv", nullptr}, Case{"mine.csv", "kept\r\n"},
                          Case{"long.csv", "a longer file than the export will write, by some way\r\n"}}) {
        SCOPED_TRACE(c.Name);
        if (c.Before != nullptr) {
            std::string before;
            for (int i = 0; i < 40; ++i) before += c.Before;
            dir_.WriteFile(c.Name, before);
        }
        EXPECT_EQ(Export(c.Name), std::string(kHeader) + kRows);
    }
    // Nothing else is left in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
        EXPECT_EQ(entry.path().filename().string().find(".csv-"), std::string::npos) << entry.path();
}

// A replaced file keeps its mode (0600 stays 0600), while a file created fresh gets 0644.
TEST_F(CsvExportTest, AReplacedFileKeepsItsPermissions) {
    dir_.WriteFile("private.csv", "old\r\n");
    ASSERT_EQ(::chmod(dir_.Path("private.csv").c_str(), 0600), 0);
    Export("private.csv");
    struct stat st {};
    ASSERT_EQ(::stat(dir_.Path("private.csv").c_str(), &st), 0);
    // The mask 0777 removes the file-type bits from st_mode so that only the permission bits are
    // compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Export("new.csv");
    ASSERT_EQ(::stat(dir_.Path("new.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a new export is readable by others, as before";
}

// DecimalSeparator is process-wide, so it is restored before the check, leaving later tests with
// the original separator.
TEST_F(CsvExportTest, FloatsUseTheFormatSettingsDecimalSeparator) {
    rtl::TFormatSettings& settings = rtl::FormatSettings();
    const char saved = settings.DecimalSeparator;
    settings.DecimalSeparator = ',';
    const std::string text = Export("comma.csv");
    settings.DecimalSeparator = saved;
    EXPECT_NE(text.find("\"2,5\""), std::string::npos) << text;
}

// Lines are written in chunks: many chunks' worth come out whole and in
// order once the file is committed; a file given up before (an export that
// fails while reading) leaves the earlier file and nothing beside it.
TEST_F(CsvExportTest, LinesOverManyChunksComeOutWholeAndAFileGivenUpLeavesTheEarlierOne) {
    // The first pass destroys the file without Commit and the second commits it. Each pass starts
    // from the same earlier file.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        dir_.WriteFile("long.csv", "earlier\r\n");
        std::string expected = kHeader;
        {
            TCsvFile file(dir_.Path("long.csv"));
            // One TCsvLine is reused. End returns only the current row's text, so i = 1 gives
            // forty 'b's, "1", "1.5" and "" for Null, which is the string checked below.
            TCsvLine line;
            for (int i = 0; i < 5000; ++i) {
                line.Text(std::string(40, static_cast<char>('a' + i % 26)));
                line.Integer(i);
                line.Float(i + 0.5);
                line.Null();
                const std::string& text = line.End();
                expected += text;
                file.Write(text);
            }
            // 5000 lines of roughly 60 bytes come to about 300 KB, which is more than 4 × 64 KiB.
            // The write therefore spans several chunks, yet the target must stay untouched until
            // Commit.
            ASSERT_GT(expected.size(), 4u * 64 * 1024);
            EXPECT_EQ(dir_.ReadFile("long.csv"), "earlier\r\n") << "replaced only when complete";
            if (commit) file.Commit();
        }
        EXPECT_EQ(dir_.ReadFile("long.csv"), commit ? expected : std::string("earlier\r\n"));
        EXPECT_NE(expected.find("\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"1\",\"1.5\",\"\"\r\n"), std::string::npos);
        // Exactly one entry containing "long.csv" may remain: the target itself, with nothing left
        // beside it in either pass.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
            files += entry.path().filename().string().find("long.csv") != std::string::npos;
        EXPECT_EQ(files, 1) << "no new file is left beside it";
    }
}

TEST(CsvExportPercent, RoundsToTheNearestAndSurvivesAnEmptyTable) {
    struct Case {
        int Row, Count, Percent;
    };
    // Results round to nearest with halves going up: 1/3 = 33.3 gives 33, 2/3 = 66.7 gives 67 and
    // 1/8 = 12.5 gives 13. A count of 0 gives 0 instead of dividing by zero.
    for (const Case& c : {Case{0, 4, 0}, Case{1, 3, 33}, Case{2, 3, 67}, Case{1, 8, 13}, Case{0, 0, 0}})
        EXPECT_EQ(ExportPercent(c.Row, c.Count), c.Percent) << c.Row << "/" << c.Count;
}

// The second write of the file fails: the earlier file (or none) is as it
// was, the error reaches the caller, the table is closed.
int gWrites = 0;
// The fault hook returns an errno to inject, or 0 to let the operation run. Only writes to paths
// containing "broken.csv" are counted, and the second such write fails with ENOSPC. gWrites is
// reset before each case.
int FailSecondWrite(const char* operation, const std::string& path) {
    if (std::string(operation) != "write" || path.find("broken.csv") == std::string::npos) return 0;
    return ++gWrites == 2 ? ENOSPC : 0;
}

// Every rename over the target fails.
int FailReplace(const char* operation, const std::string& path) {
    // Every "replace" on a broken.csv path fails with EACCES, so the data is fully written but
    // cannot be moved into place.
    return std::string(operation) == "replace" && path.find("broken.csv") != std::string::npos ? EACCES : 0;
}

TEST_F(CsvExportTest, FailuresRaiseLeaveTheEarlierFileAndCloseTheTable) {
    struct Case {
        os::FaultHook Hook;
        const char* Before;  // null: no file before
    };
    for (const Case& c : {Case{&FailSecondWrite, nullptr}, Case{&FailSecondWrite, "rows of an earlier export\r\n"},
                          Case{&FailReplace, nullptr}, Case{&FailReplace, "rows of an earlier export\r\n"}}) {
        SCOPED_TRACE(c.Before == nullptr ? "no file before" : "a file before");
        // Clears any file left by the previous case so that the "no file before" cases really
        // start without one.
        std::filesystem::remove(dir_.Path("broken.csv"));
        if (c.Before != nullptr) dir_.WriteFile("broken.csv", c.Before);
        gWrites = 0;
        os::SetFaultHook(c.Hook);
        EXPECT_THROW(Export("broken.csv"), rtl::Exception);
        // The hook is removed straight after the export so that the reads and existence checks
        // below are not faulted.
        os::SetFaultHook(nullptr);
        if (c.Before != nullptr)
            EXPECT_EQ(dir_.ReadFile("broken.csv"), c.Before);
        else
            EXPECT_FALSE(os::PathExists(dir_.Path("broken.csv")));
        EXPECT_FALSE(tableCsv_->Active());
        // No entry containing ".broken.csv-" may be left behind by a failed write or a failed
        // replace.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
            EXPECT_EQ(entry.path().filename().string().find(".broken.csv-"), std::string::npos) << entry.path();
    }

    // The table cannot be opened: nothing is written, the error goes on.
    tableCsv_->SetTableName("missing.dat");
    // Opening missing.dat fails before anything is written, so none.csv must not exist and the
    // table must stay closed.
    EXPECT_ANY_THROW(Export("none.csv"));
    EXPECT_FALSE(tableCsv_->Active());
    EXPECT_FALSE(os::PathExists(dir_.Path("none.csv")));
}

}  // namespace
}  // namespace panelvault
