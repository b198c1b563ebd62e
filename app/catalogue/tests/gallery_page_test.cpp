// The galleries' page without a window: its fixed lines, four or three
// columns by the window's width, the picture each record falls back to,
// the captions of the three kinds of record, escaped captions and encoded
// picture paths, the title's issues found by a bound title, a closed or
// missing data set refused, and the two files written and removed.
#include "app/catalogue/gallery_page.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/file_store.h"
#include "app/tests/collection_fixture.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/cursor/data_cursor.h"

namespace panelvault {
namespace {

// Counts the lines that equal line exactly. Used to count cells and row separators.
int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Builds a distinct cell numbered n, with picture /covers/n.jpg and caption "Issue #n" over
// "Story".
TGalleryCell Cell(int n) { return {"/covers/" + std::to_string(n) + ".jpg", "Issue #" + std::to_string(n), "Story"}; }

// A width of 700 gives four columns. The page is two opening lines, four lines per cell and one
// closing line.
TEST(GalleryPage, FixedLinesAndOneCellPerRecord) {
    TGalleryPage page(700);
    page.Add({"/covers/one.jpg", "Issue #1", "Origins"});
    const std::vector<std::string> lines = page.Lines();
    const std::vector<std::string> expected = {
        "<html><head><title>Temp Gallery File</title></head>",
        "<body><table border=\"0\" width=\"100%\"><tr>",
        "<td width=\"25%\" valign=\"top\">",
        "<p align=\"center\"><font face=\"Arial\" size=\"2\">",
        "<img border=\"1\" src=\"file:///covers/one.jpg\" hspace=\"5\" vspace=\"5\" width=\"200\" height=\"305\"><br>",
        "<font face=\"Arial\" size=\"2\">Issue #1</font><br>Origins</font></font><p></td>",
        "</tr></table></p></center></body></html>"};
    EXPECT_EQ(lines, expected);
    std::string text;
    for (const std::string& line : expected) text += line + "\n";
    // Text joins the lines with a newline after each one, including the last.
    EXPECT_EQ(page.Text(), text);
}

// Five records: a full row, its separator, and the rest in the next row.
TEST(GalleryPage, ColumnsFollowTheWindowWidth) {
    struct Case {
        int width;
        int columns;
        const char* cell;
    };
    // The column count switches at 650: 650 and above gives four columns at 25%, anything below
    // (including 0) gives three at 33%. A width of 2000 still gives four.
    for (const Case& c : {Case{650, 4, "<td width=\"25%\" valign=\"top\">"}, Case{649, 3, "<td width=\"33%\" valign=\"top\">"},
                          Case{2000, 4, "<td width=\"25%\" valign=\"top\">"}, Case{0, 3, "<td width=\"33%\" valign=\"top\">"}}) {
        SCOPED_TRACE(c.width);
        TGalleryPage page(c.width);
        EXPECT_EQ(page.Columns(), c.columns);
        for (int n = 1; n <= 5; ++n) page.Add(Cell(n));
        const std::vector<std::string> lines = page.Lines();
        EXPECT_EQ(Count(lines, c.cell), 5);
        ASSERT_EQ(Count(lines, "</tr><tr>"), 1);
        // Two fixed lines, four per cell: the separator follows the row's last cell.
        const auto separator = std::find(lines.begin(), lines.end(), "</tr><tr>") - lines.begin();
        // The separator's index is 2 + 4 × columns, so 18 with four columns and 14 with three.
        EXPECT_EQ(separator, 2 + 4 * c.columns);
        EXPECT_EQ(lines.back(), "</tr></table></p></center></body></html>");
    }
}

TEST(GalleryPage, PictureFallsBackToTheDefaultThumbnailThenThePlaceholder) {
    struct Case {
        const char* cover;
        const char* fallback;
        const char* expected;
    };
    // The cover is used if it is non-empty, otherwise the fallback, otherwise the placeholder. An
    // empty fallback never replaces a present cover.
    for (const Case& c : {Case{"/c/cover.jpg", "/c/thumb.jpg", "/c/cover.jpg"}, Case{"", "/c/thumb.jpg", "/c/thumb.jpg"},
                          Case{"", "", "/p/noimage.jpg"}, Case{"/c/cover.jpg", "", "/c/cover.jpg"}})
        EXPECT_EQ(GalleryPicture(c.cover, c.fallback, "/p/noimage.jpg"), c.expected) << c.cover << " | " << c.fallback;
}

TEST(GalleryPage, CaptionsAreEscapedAndPathsEncoded) {
    TGalleryPage page(700);
    // The path holds a space, '#' and '%', which need percent-encoding. The captions hold <, >, &
    // and double quotes, which need entities, while ½ passes through unchanged.
    page.Add({"/my covers/#1 100%.jpg", "A<b>&B", "Cats & Dogs <Vol 2> \"½\""});
    const std::vector<std::string> lines = page.Lines();
    EXPECT_EQ(lines[4],
              "<img border=\"1\" src=\"file:///my%20covers/%231%20100%25.jpg\" hspace=\"5\" vspace=\"5\" width=\"200\" "
              "height=\"305\"><br>");
    EXPECT_EQ(lines[5],
              "<font face=\"Arial\" size=\"2\">A&lt;b&gt;&amp;B</font><br>Cats &amp; Dogs &lt;Vol 2&gt; &quot;½&quot;"
              "</font></font><p></td>");
    // An ampersand in a path is escaped for the attribute; the URL keeps it.
    TGalleryPage ampersand(700);
    ampersand.Add({"/a&b.jpg", "", ""});
    // '&' is not percent-encoded in the path but is written as &amp; inside the src attribute.
    EXPECT_NE(ampersand.Lines()[4].find("src=\"file:///a&amp;b.jpg\""), std::string::npos);
}

// The fixture opens the ComicData database and a query on it. books.dat gets two titles, one of
// them with a default thumbnail. comic.dat gets three issues of kQuoted, added out of order, and
// one Alpha issue that must stay out of kQuoted's gallery.
class GalleryRecordsTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        database_ = ComicDatabase();
        query_ = dataset::MakeComponent<vantrel::TVantrelQuery>();
        query_->SetDatabaseName("ComicData");
        auto titles = OpenTable("books.dat", "");
        AddRecord(*titles, {{"Books", kQuoted}, {"Publisher", "Kid's Press"}, {"DefaultThumb", "/thumbs/obrien.jpg"}});
        AddRecord(*titles, {{"Books", "Alpha"}, {"Publisher", "DC"}});
        auto issues = OpenTable("comic.dat", "BookIndex");
        const auto issue = [&](const std::string& books, const char* type, const char* number, const char* title,
                               const char* cover) {
            AddRecord(*issues, {{"Books", books}, {"Type", type}, {"IssueNoV", number}, {"IssueNo", number},
                                {"Title", title}, {"CoverImage", cover}});
        };
        issue(kQuoted, "Issue", "2", "Second", "");
        issue(kQuoted, "Annual", "1", "Summer Special", "/covers/annual.jpg");
        issue(kQuoted, "Issue", "1", "First", "/covers/one.jpg");
        issue("Alpha", "Issue", "1", "Not this title's", "");
    }
    void TearDown() override {
        query_.reset();
        database_.reset();
        CollectionTest::TearDown();
    }

    // The name holds both apostrophes and double quotes, which a title spliced into SQL text would
    // break on. That is why the test name insists the title is bound.
    static constexpr const char* kQuoted = "O'Brien's \"Best\"";
    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> query_;
};

TEST_F(GalleryRecordsTest, TitleGalleryFindsTheTitlesIssuesByItsBoundName) {
    std::vector<std::vector<std::string>> cells;
    // The cell takes its picture from CoverImage, then the given default thumbnail, then the
    // placeholder. Issue 2 has no cover, so it shows /thumbs/obrien.jpg.
    ForEachTitleGalleryIssue(*query_, kQuoted, [&](const dataset::TDataSet& row) {
        const TGalleryCell cell = TitleIssueCell(row, "/thumbs/obrien.jpg", "/p/noimage.jpg");
        cells.push_back({cell.Picture, cell.FirstLine, cell.SecondLine});
    });
    // Type descending ("Issue" before "Annual"), then by number.
    const std::vector<std::vector<std::string>> expected = {{"/covers/one.jpg", "Issue #1", "First"},
                                                            {"/thumbs/obrien.jpg", "Issue #2", "Second"},
                                                            {"/covers/annual.jpg", "Annual #1", "Summer Special"}};
    EXPECT_EQ(cells, expected);
    // The walk leaves the query closed. An unknown title yields no callbacks and raises no error.
    EXPECT_FALSE(query_->Active());
    int none = 0;
    ForEachTitleGalleryIssue(*query_, "Nobody", [&](const dataset::TDataSet&) { ++none; });
    EXPECT_EQ(none, 0);
}

// A title's name longer than comic.dat keeps still finds its issues.
TEST_F(GalleryRecordsTest, TitleGalleryFindsTheIssuesOfALongTitle) {
    // Sixty 'L's is longer than the Books field stores, yet the stored issue must still be matched
    // by the full name.
    const std::string longTitle(60, 'L');
    auto issues = OpenTable("comic.dat", "BookIndex");
    AddRecord(*issues, {{"Books", longTitle}, {"Type", "Issue"}, {"IssueNoV", "7"}, {"IssueNo", "7"}});
    int found = 0;
    ForEachTitleGalleryIssue(*query_, longTitle, [&](const dataset::TDataSet&) { ++found; });
    EXPECT_EQ(found, 1);
}

TEST_F(GalleryRecordsTest, SearchResultsAndTradesHaveTheirOwnCaptions) {
    std::vector<std::vector<std::string>> cells;
    query_->SQL().SetText(
        "SELECT Comic.*, Books.DefaultThumb FROM Comic INNER JOIN Books ON Comic.Books = Books.Books "
        "ORDER BY Comic.Books ASC, Comic.Type DESC, Comic.IssueNo ASC");
    query_->Open();
    ForEachGalleryRecord(query_.get(), [&](const dataset::TDataSet& row) {
        // Search results caption Issue records as "Books #n" and other types as "Books Type #n".
        // The fallback picture is the joined DefaultThumb, and since Alpha has none, its row gets
        // the placeholder.
        const TGalleryCell cell = SearchResultCell(row, "/p/noimage.jpg");
        cells.push_back({cell.Picture, cell.FirstLine, cell.SecondLine});
    });
    // The walk runs from the current row to the end, leaving the query at Eof rather than
    // repositioned.
    EXPECT_TRUE(query_->Eof()) << "the walk ends on the set's end";
    query_->Close();
    const std::vector<std::vector<std::string>> expected = {
        {"/p/noimage.jpg", "Alpha #1", "Not this title's"},
        {"/covers/one.jpg", std::string(kQuoted) + " #1", "First"},
        {"/thumbs/obrien.jpg", std::string(kQuoted) + " #2", "Second"},
        {"/covers/annual.jpg", std::string(kQuoted) + " Annual #1", "Summer Special"}};
    EXPECT_EQ(cells, expected);

    auto trades = OpenTable("trades.dat", "main");
    AddRecord(*trades, {{"Title", "Watchmen"}, {"Publisher", "DC"}, {"Date", "1987"}, {"CoverImage", "/t/w.jpg"}});
    AddRecord(*trades, {{"Title", "Bone"}, {"Publisher", "Cartoon Books"}, {"Date", "2004"}});
    cells.clear();
    // Trade captions are the title over "Publisher, Date". Rows follow the "main" index, so Bone
    // comes before Watchmen even though Watchmen was added first.
    ForEachGalleryRecord(trades.get(), [&](const dataset::TDataSet& row) {
        const TGalleryCell cell = TradeCell(row, "/p/noimage.jpg");
        cells.push_back({cell.Picture, cell.FirstLine, cell.SecondLine});
    });
    const std::vector<std::vector<std::string>> books = {{"/p/noimage.jpg", "Bone", "Cartoon Books, 2004"},
                                                         {"/t/w.jpg", "Watchmen", "DC, 1987"}};
    EXPECT_EQ(cells, books);
}

TEST_F(GalleryRecordsTest, AClosedOrMissingDataSetIsRefusedBeforeAnyRecord) {
    int rows = 0;
    const auto count = [&](const dataset::TDataSet&) { ++rows; };
    // A null pointer and the unopened query are both rejected with the closed-dataset message
    // before the callback ever runs.
    for (dataset::TDataSet* records : {static_cast<dataset::TDataSet*>(nullptr), static_cast<dataset::TDataSet*>(query_.get())}) {
        try {
            ForEachGalleryRecord(records, count);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        }
    }
    EXPECT_EQ(rows, 0);
}

TEST_F(GalleryRecordsTest, FilesAreWrittenIntoTheProgramDirectoryAndRemoved) {
    const std::filesystem::path program = dir_.Path("program");
    std::filesystem::create_directories(program);
    // A dangling link sits at the page's name, pointing at a file that does not exist.
    std::filesystem::create_symlink(dir_.Path("elsewhere.htm"), program / kGalleryPageFile);
    WriteGalleryFiles(program, "<html>page</html>\n");
    std::ifstream in(program / kGalleryPageFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "<html>page</html>\n");
    // Writing replaces the link with a regular file, and the link's target is never created.
    EXPECT_FALSE(std::filesystem::is_symlink(program / kGalleryPageFile)) << "the page replaces a link, never writes through it";
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("elsewhere.htm")));
    const QImage placeholder(QString::fromStdString((program / kNoImageFile).string()));
    // The placeholder is written as an image of 200 × 305, the same size every img tag asks for.
    EXPECT_EQ(placeholder.size(), QSize(200, 305));
    RemoveGalleryFiles(program);
    // Removing the files leaves the directory empty, so the link was not left behind either. A
    // second removal with nothing to remove raises no error.
    EXPECT_TRUE(std::filesystem::is_empty(program));
    RemoveGalleryFiles(program);  // nothing left to remove is no error
    // Writing into a directory that does not exist raises rtl::Exception.
    EXPECT_THROW(WriteGalleryFiles(dir_.Path("missing"), "x"), rtl::Exception);
}

}  // namespace
}  // namespace panelvault
