// The CSV export over a real collection: the exact bytes of a new file and
// of a second export to it, the gauge, and what a failing table or file
// leaves behind.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/catalogue/csv_export.h"
#include "app/tests/collection_fixture.h"
#include "platform/os/file_system.h"
#include "platform/rtl/format_settings.h"

namespace panelvault {
namespace {

class CsvExportTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        auto issues = OpenTable("comic.dat", "BookIndex");
        // Stored in an order the export must not keep.
        AddRecord(*issues, {{"Books", "Zeta"}, {"Type", "Issue"}, {"TypeL", "A"}, {"IssueNo", "1"}, {"IssueNoV", "1"}});
        AddRecord(*issues, {{"Books", "Alpha"}, {"Publisher", "DC"}, {"Type", "Issue"}, {"TypeL", "A"},
                            {"IssueNo", "2"}, {"IssueNoV", "2"}, {"Title", "He said \"no\""}, {"CrossNo", "1"},
                            {"CrossTot", "3"}, {"Worth", "12"}});
        AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Annual"}, {"TypeL", "M"}, {"IssueNo", "1"},
                            {"IssueNoV", "1"}, {"CoverPrice", "2.5"}, {"Date", "01/1990"}});
        AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Issue"}, {"TypeL", "A"}, {"IssueNo", "0"},
                            {"IssueNoV", "\xC2\xBD"}, {"WrittenBy", "Mo, Lee"}, {"CoverImage", "c:\\a.jpg"}});
        issues->Close();
        tableCsv_ = dataset::MakeComponent<vantrel::TVantrelTable>();
        tableCsv_->SetDatabaseName(dir_.Dir());
        tableCsv_->SetTableName("comic.dat");
        tableCsv_->SetIndexName("BookIndex");
    }
    void TearDown() override {
        os::SetFaultHook(nullptr);
        CollectionTest::TearDown();
    }

    std::string Export(const std::string& name, std::vector<int>* percents = nullptr) {
        ExportIssues(*tableCsv_, dir_.Path(name), [percents](int row, int count) {
            if (percents) percents->push_back(ExportPercent(row, count));
        });
        return dir_.ReadFile(name);
    }

    static constexpr const char* kHeader =
        "Books\tPublisher\tType\tIssueNoV\tDate\tTitle\tWrittenBy\tPencilsBy\tInksBy\tCoverPrice\tWorth\t"
        "Crossover\tCrossNo\tCrossTot\tCoverImage\r\n";
    static constexpr const char* kRows =
        "\"Alpha\",\"\",\"Issue\",\"\xC2\xBD\",\"\",\"\",\"Mo, Lee\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"c:\\a.jpg\"\r\n"
        "\"Alpha\",\"DC\",\"Issue\",\"2\",\"\",\"He said \"\"no\"\"\",\"\",\"\",\"\",\"\",\"12\",\"\",\"1\",\"3\",\"\"\r\n"
        "\"Alpha\",\"\",\"Annual\",\"1\",\"01/1990\",\"\",\"\",\"\",\"\",\"2.5\",\"\",\"\",\"\",\"\",\"\"\r\n"
        "\"Zeta\",\"\",\"Issue\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";

    dataset::TComponentPtr<vantrel::TVantrelTable> tableCsv_;
};

TEST_F(CsvExportTest, NewFileThenAppendGivesTheHeaderOnceAndTheRowsInTitleOrder) {
    std::vector<int> percents;
    EXPECT_EQ(Export("out.csv", &percents), std::string(kHeader) + kRows);
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_FALSE(tableCsv_->Active()) << "TableCSV is closed after the export";
    EXPECT_EQ(Export("out.csv"), std::string(kHeader) + kRows + kRows) << "a second export appends, no header";

    // A file that was there before keeps its content and gets no header.
    dir_.WriteFile("mine.csv", "kept\r\n");
    EXPECT_EQ(Export("mine.csv"), std::string("kept\r\n") + kRows);
}

TEST_F(CsvExportTest, FloatsUseTheFormatSettingsDecimalSeparator) {
    rtl::TFormatSettings& settings = rtl::FormatSettings();
    const char saved = settings.DecimalSeparator;
    settings.DecimalSeparator = ',';
    const std::string text = Export("comma.csv");
    settings.DecimalSeparator = saved;
    EXPECT_NE(text.find("\"2,5\""), std::string::npos) << text;
}

// Lines are written in chunks: many chunks' worth come out whole and in
// order, also from a file given up without Flush, as an export that fails
// while reading gives it up.
TEST_F(CsvExportTest, LinesOverManyChunksAndOfAFileGivenUpAreAllWritten) {
    std::string expected = kHeader;
    {
        TCsvFile file(dir_.Path("long.csv"));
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
        ASSERT_GT(expected.size(), 4u * 64 * 1024);
    }
    EXPECT_EQ(dir_.ReadFile("long.csv"), expected);
    EXPECT_NE(expected.find("\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\",\"1\",\"1.5\",\"\"\r\n"), std::string::npos);
}

TEST(CsvExportPercent, RoundsToTheNearestAndSurvivesAnEmptyTable) {
    struct Case {
        int Row, Count, Percent;
    };
    for (const Case& c : {Case{0, 4, 0}, Case{1, 3, 33}, Case{2, 3, 67}, Case{1, 8, 13}, Case{0, 0, 0}})
        EXPECT_EQ(ExportPercent(c.Row, c.Count), c.Percent) << c.Row << "/" << c.Count;
}

// The second write of the file fails: the header stays, the error reaches
// the caller, the table is closed.
int gWrites = 0;
int FailSecondWrite(const char* operation, const std::string& path) {
    if (std::string(operation) != "write" || path.find("broken.csv") == std::string::npos) return 0;
    return ++gWrites == 2 ? ENOSPC : 0;
}

TEST_F(CsvExportTest, FailuresRaiseKeepTheLinesWrittenAndCloseTheTable) {
    gWrites = 0;
    os::SetFaultHook(&FailSecondWrite);
    EXPECT_THROW(Export("broken.csv"), rtl::Exception);
    os::SetFaultHook(nullptr);
    EXPECT_EQ(dir_.ReadFile("broken.csv"), kHeader);
    EXPECT_FALSE(tableCsv_->Active());

    // The table cannot be opened: nothing is written, the error goes on.
    tableCsv_->SetTableName("missing.dat");
    EXPECT_ANY_THROW(Export("none.csv"));
    EXPECT_FALSE(tableCsv_->Active());
    EXPECT_FALSE(os::PathExists(dir_.Path("none.csv")));
}

}  // namespace
}  // namespace panelvault
