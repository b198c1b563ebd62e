// The three gallery windows over a temporary collection and program
// directory: the page and placeholder written at activation and removed at
// close, the captions, pictures with awkward paths decoded at cover size,
// an unchanged page not read again, the search gallery before any search,
// a gallery whose records went away, and covers decoded after a large page
// shows.
#include "app/form_gallery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/catalogue/search.h"
#include "app/cover_cache.h"
#include "app/file_store.h"
#include "app/gallery_viewer.h"
#include "collection_fixture.h"
#include "engine/components/vantrel_database.h"
#include "engine/storage/cursor/data_cursor.h"

namespace panelvault {
namespace {

namespace fs = std::filesystem;

// Delivers the queued DeferredDelete events so windows released with deleteLater are destroyed
// now, before the next step looks for them or shows a new one.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Each case gets a program directory inside the temporary collection, a host pointed at it, the
// comic database and an emptied cover cache.
class GalleryWindowTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        // Held for the whole case; TearDown releases it only after every gallery window is closed
        // and its deletion flushed.
        database_ = ComicDatabase();
        fs::create_directories(program_);
        // The cover cache is reached through a shared accessor, so clearing it keeps covers and
        // decode counts from earlier cases out of this one.
        GalleryCovers().Clear();
    }
    void TearDown() override {
        // The three accessors give null when no such window is open; the casts give the
        // initializer list a single element type.
        for (QWidget* window : {static_cast<QWidget*>(FormGallery()), static_cast<QWidget*>(FormSGallery()),
                                static_cast<QWidget*>(FormTGallery())})
            if (window != nullptr) window->close();
        FlushDeletes();
        database_.reset();
        CollectionTest::TearDown();
    }

    // Writes a solid dark-blue PNG of the given size under the temporary directory, creating
    // parent folders for names such as "covers/3.png", and returns its full path.
    std::string Picture(const std::string& name, QSize size = {60, 90}) {
        const std::string path = dir_.Path(name);
        fs::create_directories(fs::path(path).parent_path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    std::string PageFile() const {
        std::ifstream in(program_ / "gallery.htm");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Looks up the image the browser's document holds under the picture's file URL, the same key
    // the page uses to refer to it.
    QVariant Shown(TGalleryForm& form, const std::string& path) {
        return form.GalleryBrowser->document()->resource(QTextDocument::ImageResource,
                                                          QUrl::fromLocalFile(QString::fromStdString(path)));
    }

    // Declared before host_, so it is set when host_ is built from it; gallery.htm and noimage.jpg
    // are written into this directory.
    fs::path program_ = fs::path(dir_.Path("program"));
    TGalleryHost host_{program_};
    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
};

TEST_F(GalleryWindowTest, TitleGalleryWritesShowsAndRemovesItsPage) {
    // The space, '#' and '%' in the path must reach the page percent-encoded (%20, %23, %25), and
    // 1200x1800 is far above cover size, so the downscale shows.
    const std::string cover = Picture("my covers/#1 100%.png", {1200, 1800});
    auto titles = OpenTable("books.dat", "");
    // The title's '<' and '&' appear raw in the window title but must be escaped in page captions,
    // as "Cats &amp; Dogs" is.
    AddRecord(*titles, {{"Books", "A<b>&B"}, {"Publisher", "DC"}});
    auto issues = OpenTable("comic.dat", "BookIndex");
    AddRecord(*issues, {{"Books", "A<b>&B"}, {"Type", "Issue"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                        {"Title", "Cats & Dogs"}, {"CoverImage", cover}});
    // This issue has no CoverImage, so its cell takes the placeholder.
    AddRecord(*issues, {{"Books", "A<b>&B"}, {"Type", "Issue"}, {"IssueNoV", "2"}, {"IssueNo", "2"}});
    // Puts the titles on the record whose issues the gallery lists.
    titles->First();

    TFormGallery& gallery = ShowFormGallery(host_, "ComicData", *titles);
    gallery.FormActivate();
    EXPECT_EQ(gallery.windowTitle(), "Panelvault Gallery: A<b>&B");
    const std::string page = PageFile();
    // The file on disk and the text the window holds are the same page.
    EXPECT_EQ(page, gallery.PageText());
    EXPECT_NE(page.find(">Issue #1</font><br>Cats &amp; Dogs</font>"), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"file://" + QUrl::fromLocalFile(QString::fromStdString(cover)).path(QUrl::FullyEncoded).toStdString()),
              std::string::npos);
    EXPECT_NE(page.find("%231%20100%25.png"), std::string::npos);
    EXPECT_NE(page.find(QUrl::fromLocalFile(QString::fromStdString((program_ / "noimage.jpg").string())).toString().toStdString()),
              std::string::npos)
        << "the issue without a cover and a title without a default thumbnail show the placeholder";
    // The viewer found the oddly named file and has it at cover size.
    const QVariant shown = Shown(gallery, cover);
    ASSERT_TRUE(shown.canConvert<QImage>());
    // The 1200x1800 cover is held at 200x305, the same size as the placeholder written to the
    // program directory.
    EXPECT_EQ(shown.value<QImage>().size(), QSize(200, 305));
    EXPECT_EQ(QImage(QString::fromStdString((program_ / "noimage.jpg").string())).size(), QSize(200, 305));
    // Exactly one page load for one activation.
    EXPECT_EQ(gallery.GalleryBrowser->PageLoads(), 1);

    gallery.close();
    // Closing removes both files it wrote at activation.
    EXPECT_FALSE(fs::exists(program_ / "gallery.htm"));
    EXPECT_FALSE(fs::exists(program_ / "noimage.jpg"));
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Switching back to an unchanged gallery keeps its page (and its place);
// a changed one reads it again.
TEST_F(GalleryWindowTest, OnlyAChangedPageIsReadAgain) {
    auto trades = OpenTable("trades.dat", "main");
    AddRecord(*trades, {{"Title", "Watchmen"}, {"Publisher", "DC"}, {"Date", "1987"}});
    // The trades gallery takes its records straight from the open table.
    TFormTGallery& gallery = ShowFormTGallery(host_, *trades);
    gallery.FormActivate();
    EXPECT_EQ(gallery.windowTitle(), "Panelvault Gallery: Trades & Graphic Novels");
    // Read after the first activation, so later counts are compared with a page already shown.
    const int loads = gallery.GalleryBrowser->PageLoads();
    EXPECT_GE(loads, 1);
    // Same records, same page: the file is written again but the browser keeps its loaded page and
    // count.
    gallery.FormActivate();
    EXPECT_EQ(gallery.GalleryBrowser->PageLoads(), loads);
    EXPECT_TRUE(fs::exists(program_ / "gallery.htm")) << "every activation writes the page";
    // A new record changes the page text, so the next activation loads it once more.
    AddRecord(*trades, {{"Title", "Bone"}, {"Publisher", "Cartoon Books"}, {"Date", "2004"}});
    gallery.FormActivate();
    EXPECT_EQ(gallery.GalleryBrowser->PageLoads(), loads + 1);
    // A trade's caption joins publisher and date as "Publisher, Date".
    EXPECT_NE(gallery.GalleryBrowser->toPlainText().indexOf("Cartoon Books, 2004"), -1);
    EXPECT_TRUE(trades->Eof()) << "the walk leaves the trades on their end";
}

TEST_F(GalleryWindowTest, SearchGalleryBeforeAnySearchShowsNoPage) {
    auto query = dataset::MakeComponent<vantrel::TVantrelQuery>();
    query->SetDatabaseName("ComicData");
    // Two passes: no results at all and a query never opened; both must raise the closed-dataset
    // error, leave the title set, write no page and leave the browser empty.
    for (dataset::TDataSet* results : {static_cast<dataset::TDataSet*>(nullptr), static_cast<dataset::TDataSet*>(query.get())}) {
        TFormSGallery& gallery = ShowFormSGallery(host_, results);
        try {
            gallery.FormActivate();
            // Reached only if activation did not throw.
            ADD_FAILURE() << "no error";
        } catch (const rtl::EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        }
        EXPECT_EQ(gallery.windowTitle(), "Panelvault Gallery: Search Results");
        EXPECT_FALSE(fs::exists(program_ / "gallery.htm"));
        EXPECT_TRUE(gallery.GalleryBrowser->source().isEmpty());
        gallery.close();
        // Deletes the closed window before the next pass shows one.
        FlushDeletes();
    }
    // After a search its results show, captioned by type.
    auto titles = OpenTable("books.dat", "");
    AddRecord(*titles, {{"Books", "Alpha"}, {"DefaultThumb", "/thumbs/alpha.jpg"}});
    auto issues = OpenTable("comic.dat", "BookIndex");
    // An Annual is captioned with its type, "Alpha Annual #1".
    AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Annual"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"Title", "Summer"}});
    // The caption uses IssueNoV, so this issue shows as "Alpha #½" although IssueNo is 0.
    AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Issue"}, {"IssueNoV", "½"}, {"IssueNo", "0"}, {"Title", "Zero"}});
    TSearchCriteria criteria;
    criteria.Rows[0] = TSearchRow{0, "Alpha"};  // Series
    OpenSearch(*query, BuildSearch(criteria));
    TFormSGallery& gallery = ShowFormSGallery(host_, query.get());
    gallery.FormActivate();
    const QString text = gallery.GalleryBrowser->toPlainText();
    EXPECT_NE(text.indexOf("Alpha #½"), -1) << text.toStdString();
    EXPECT_NE(text.indexOf("Alpha Annual #1"), -1) << text.toStdString();
    EXPECT_NE(PageFile().find("file:///thumbs/alpha.jpg"), std::string::npos);
}

// The trades window closed under its gallery: the gallery sees no records.
TEST_F(GalleryWindowTest, RecordsThatWentAwayAreAClosedDataSet) {
    auto trades = OpenTable("trades.dat", "main");
    TFormTGallery& gallery = ShowFormTGallery(host_, *trades);
    gallery.FormActivate();
    // Destroying the table leaves the gallery pointing at records that no longer exist; the next
    // activation must raise the database error.
    trades.reset();
    EXPECT_THROW(gallery.FormActivate(), rtl::EDatabaseError);
}

// A large page shows at once with blank cells; the covers follow, those in
// view first.
TEST_F(GalleryWindowTest, ALargePageDecodesItsCoversAfterItShows) {
    auto trades = OpenTable("trades.dat", "main");
    // Twenty more books than the viewer decodes eagerly, so some covers must wait for later turns.
    const int books = TGalleryViewer::kEagerCovers + 20;
    for (int n = 0; n < books; ++n) {
        char title[16];
        std::snprintf(title, sizeof title, "Book %03d", n);
        AddRecord(*trades, {{"Title", title}, {"CoverImage", Picture("covers/" + std::to_string(n) + ".png")}});
    }
    TFormTGallery& gallery = ShowFormTGallery(host_, *trades);
    // A fixed window size fixes which cells are in view when the first covers are decoded.
    gallery.resize(800, 600);
    gallery.FormActivate();
    TGalleryViewer& viewer = *gallery.GalleryBrowser;
    const int before = GalleryCovers().Decodes();
    // Decodes are counted from after activation, so decodes() reaching books at the end means
    // every cover was decoded after the page showed.
    const auto decodes = [before] { return GalleryCovers().Decodes() - before; };
    EXPECT_GT(viewer.PendingCovers(), books - 10) << "the page shows before its covers";
    QCoreApplication::processEvents();  // one turn: the first covers in view
    EXPECT_GT(decodes(), 0);
    // One event turn decodes some covers but not all.
    EXPECT_LT(decodes(), books);
    const QVariant first = Shown(gallery, dir_.Path("covers/0.png"));
    ASSERT_TRUE(first.canConvert<QImage>());
    // The 60x90 picture is shown at cover size, and (100,150) lies inside it, so its colour proves
    // the decoded image is in place.
    EXPECT_EQ(first.value<QImage>().pixelColor(100, 150), QColor(Qt::darkBlue));
    // Decodes the remaining covers at once, leaving none pending.
    viewer.DecodeAllPending();
    EXPECT_EQ(viewer.PendingCovers(), 0);
    EXPECT_EQ(decodes(), books);
    // Opened again, the page's covers come from the cache.
    gallery.close();
    FlushDeletes();
    TFormTGallery& again = ShowFormTGallery(host_, *trades);
    again.FormActivate();
    // The cache cleared in SetUp now holds every cover, so the reopened page has nothing to decode
    // and the count does not move.
    EXPECT_EQ(again.GalleryBrowser->PendingCovers(), 0);
    EXPECT_EQ(decodes(), books);
}

}  // namespace
}  // namespace panelvault
