// The trade paperbacks window over a temporary collection: the two modes
// with cover pictures on and off, the first book's number, pictures read
// once per file, a missing cover file said once per file, a gallery's walk
// over the books, deleting, the keyboard after Add and Edit, the cover
// chooser and the report in the preview window, also when its statement
// fails.
#include "app/form_trades.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QPushButton>

#include <filesystem>

#include "app/form_gallery.h"
#include "app/form_preview.h"
#include "app/options.h"
#include "collection_fixture.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/pictures/transition_image.h"

namespace panelvault {
namespace {

// Delivers the queued DeferredDelete events at once, so a window whose closing queued its deletion
// is freed before the next step rather than at a later turn of the event loop.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Each test seeds trades.dat while no window is open, and only then opens the window, so the
// window starts from what is already on file.
class TradesWindowTest : public ComicDataTest {
protected:
    // Every close is guarded, because a test may already have closed a window or never opened it.
    // Deletes are flushed before the base teardown runs, so no window is still alive when the base
    // fixture cleans up.
    void TearDown() override {
        if (TFormTGallery* gallery = FormTGallery()) gallery->close();
        if (TFormTrades* window = FormTrades()) window->close();
        if (TFormPreview* preview = FormPreview()) preview->close();
        FlushDeletes();
        ComicDataTest::TearDown();
    }

    // The image is forced to PNG whatever the name says, so "cover.bak" still holds a readable
    // picture. Its 6x9 red content is never checked; the tests only need a file that loads.
    std::string Picture(const std::string& name) {
        const std::string path = dir_.Path(name);
        QImage image(6, 9, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Each pair is a title and a CoverImage path, and an empty path means the book has no cover.
    // The table is closed again before the window is opened.
    void AddBooks(std::initializer_list<std::pair<const char*, std::string>> books) {
        auto trades = OpenTable("trades.dat", "main");
        for (const auto& [title, cover] : books) AddRecord(*trades, {{"Title", title}, {"CoverImage", cover}});
        trades->Close();
    }

    // The thumbs option is written before the window is shown, so each mode test gets the setting
    // it asks for. window_ goes null when the window is deleted.
    TFormTrades& Open(bool thumbs = true) {
        ini_.WriteBool(options::kSection, options::kThumbs, thumbs);
        window_ = &ShowFormTrades(TTradesHost{ini_, *database_, dir_.Path("program")});
        return *window_;
    }
    // Keyboard and focus checks need a window that is really active, so this helper waits for the
    // window system to confirm it.
    static void Activate(QWidget& window) {
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    settings::TSettingsStore store_;
    // Declared after store_, so it is built after the store it wraps.
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    QPointer<TFormTrades> window_;
};

TEST_F(TradesWindowTest, ModesShowTheirPanelsWithCoverPicturesOnAndOff) {
    AddBooks({{"Watchmen", ""}});
    // Each pass closes the window and flushes deletes before the next Open, so the second pass
    // works on a fresh window.
    for (bool thumbs : {true, false}) {
        SCOPED_TRACE(thumbs ? "Thumbs on" : "Thumbs off");
        TFormTrades& window = Open(thumbs);
        const auto expectMode = [&](bool editing) {
            // The Gallery command follows the thumbs setting exactly, and the stars panel is its
            // opposite.
            EXPECT_EQ(window.CmdGallery->isEnabled(), thumbs) << "the gallery shows cover pictures";
            EXPECT_EQ(window.PanelStars->isVisibleTo(&window), !thumbs);
            // With thumbs on, the image panel's visibility is left unchecked here.
            if (!thumbs) {
                EXPECT_FALSE(window.PanelImage->isVisibleTo(&window));
            }
            EXPECT_EQ(window.EditCoverImage->isVisibleTo(&window), editing);
            EXPECT_EQ(window.CmdCoverImage->isVisibleTo(&window), editing);
            EXPECT_EQ(window.PanelEdit->isVisibleTo(&window), editing);
            EXPECT_EQ(window.PanelBrowse->isVisibleTo(&window), !editing);
            EXPECT_EQ(window.PanelNav->isVisibleTo(&window), !editing);
            EXPECT_EQ(window.EditTitle->ReadOnly(), !editing);
            EXPECT_EQ(window.EditWorth->ReadOnly(), !editing);
        };
        // The window goes Browse, Edit, Cancel, Add, Cancel, and every step is checked against the
        // same expectations. Status panel 0 names the mode.
        expectMode(false);
        EXPECT_EQ(window.StatusBar->PanelText(0), "Browse");
        window.CmdIssueEditClick();
        expectMode(true);
        EXPECT_EQ(window.StatusBar->PanelText(0), "Edit");
        window.CmdCancelClick();
        expectMode(false);
        window.CmdIssueAddClick();
        expectMode(true);
        window.CmdCancelClick();
        expectMode(false);
        window.close();
        FlushDeletes();
    }
}

TEST_F(TradesWindowTest, FirstBookGetsItsNumberAfterTheSchemasLast) {
    TFormTrades& window = Open();
    // The table starts empty, yet the first posted book gets IDNo 68, not 1. Panel 1 shows the
    // position and panel 2 shows the title.
    window.CmdIssueAddClick();
    window.TableTrades().FieldByName("Title").SetAsString("Maus");
    window.CmdPostClick();
    EXPECT_EQ(window.TableTrades().FieldByName("IDNo").AsInteger(), 68);
    EXPECT_EQ(window.StatusBar->PanelText(1), "1 of 1");
    EXPECT_EQ(window.StatusBar->PanelText(2), "Maus");
    EXPECT_TRUE(prompts_.Messages().empty()) << "a book without a cover shows no picture and no error";
    EXPECT_FALSE(window.ImageCover->isVisibleTo(&window));
}

TEST_F(TradesWindowTest, ScrollingBetweenBooksOfOneCoverReadsItOnce) {
    const std::string shared = Picture("shared.png");
    const std::string other = Picture("other.png");
    // A and B share one file, C has another and D has none, so the expected load counts are 1,
    // then 1, then 2. D then hides and clears the picture.
    AddBooks({{"A", shared}, {"B", shared}, {"C", other}, {"D", ""}});
    TFormTrades& window = Open();
    EXPECT_EQ(window.PictureLoads(), 1);
    EXPECT_TRUE(window.ImageCover->isVisibleTo(&window));
    window.TableTrades().Next();  // B: the same file
    EXPECT_EQ(window.PictureLoads(), 1);
    EXPECT_FALSE(window.ImageCover->Picture().isNull());
    window.TableTrades().Next();  // C
    EXPECT_EQ(window.PictureLoads(), 2);
    window.TableTrades().Next();  // D: none
    EXPECT_FALSE(window.ImageCover->isVisibleTo(&window));
    EXPECT_TRUE(window.ImageCover->Picture().isNull());
    // Editing and posting a book keeps its picture without reading it again.
    window.TableTrades().Prior();
    const int loads = window.PictureLoads();
    window.CmdIssueEditClick();
    window.TableTrades().FieldByName("Publisher").SetAsString("Pantheon");
    window.CmdPostClick();
    EXPECT_EQ(window.PictureLoads(), loads);
    EXPECT_TRUE(window.ImageCover->isVisibleTo(&window));
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(TradesWindowTest, MissingCoverFileGivesTheLoadersMessageAndKeepsTheBook) {
    TFormTrades& window = Open();
    window.CmdIssueAddClick();
    window.TableTrades().FieldByName("Title").SetAsString("Lost");
    window.TableTrades().FieldByName("CoverImage").SetAsString(dir_.Path("missing.jpg"));
    window.CmdPostClick();
    // The post still succeeds with one message naming the file: the state is back to Browse and
    // the book is kept.
    ASSERT_EQ(prompts_.Messages().size(), 1u);
    EXPECT_NE(prompts_.Messages()[0].find("missing.jpg"), std::string::npos) << prompts_.Messages()[0];
    EXPECT_EQ(window.TableTrades().State(), dataset::dsBrowse);
    EXPECT_EQ(window.TableTrades().RecordCount(), 1);
    EXPECT_FALSE(window.ImageCover->isVisibleTo(&window));
}

// A converted collection's covers name the old machine's files: each is
// said once in the window, however often its book is reached, until the
// user gives a book a path again.
TEST_F(TradesWindowTest, ACoverThatCannotBeOpenedIsSaidOncePerFileUntilItsPathIsSetAgain) {
    // Nothing ever creates the "old" directory, so these two covers can never be opened.
    const std::string goneA = dir_.Path("old/a.jpg");
    const std::string goneC = dir_.Path("old/c.jpg");
    AddBooks({{"A", goneA}, {"B", Picture("b.png")}, {"C", goneC}});
    TFormTrades& window = Open();
    dataset::TDataSet& books = window.TableTrades();
    // Three forward walks reach A and C three times each, yet exactly two messages are expected in
    // all. Stepping back twice after each walk also reaches books a second time.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        for (books.First(); !books.Eof(); books.Next())
            EXPECT_EQ(window.ImageCover->isVisibleTo(&window), books.FieldByName("Title").AsString() == "B");
        books.Prior();
        books.Prior();
    }
    const std::vector<std::string> said = prompts_.Messages();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find(goneA), std::string::npos) << said[0];
    EXPECT_NE(said[1].find(goneC), std::string::npos) << said[1];

    // Posting the book unchanged says nothing; a path given anew is said.
    books.First();
    // An edit that leaves CoverImage alone adds no message, so the count stays at 2.
    window.CmdIssueEditClick();
    books.FieldByName("Publisher").SetAsString("Quill");
    window.CmdPostClick();
    EXPECT_EQ(prompts_.Messages().size(), 2u);
    // Both a new path and goneA set again are reported, so the total reaches 4. A path given anew
    // counts even when it was said before.
    for (const std::string& path : {dir_.Path("old/a2.jpg"), goneA}) {
        window.CmdIssueEditClick();
        books.FieldByName("CoverImage").SetAsString(path);
        window.CmdPostClick();
        ASSERT_FALSE(prompts_.Messages().empty());
        EXPECT_NE(prompts_.Messages().back().find(path), std::string::npos) << prompts_.Messages().back();
    }
    EXPECT_EQ(prompts_.Messages().size(), 4u);
    EXPECT_FALSE(window.ImageCover->isVisibleTo(&window));
}

// The gallery walks the books to the last: the window follows none of them
// (no picture read, none reported) and shows the last book's picture when
// it is used again.
TEST_F(TradesWindowTest, TheGallerysWalkReadsAndReportsNoPicture) {
    // The program directory handed to the host in Open is created only here, in the test that
    // opens the gallery.
    std::filesystem::create_directories(dir_.Path("program"));
    const std::string last = Picture("last.png");
    AddBooks({{"A", Picture("first.png")}, {"B", dir_.Path("old/b.jpg")}, {"C", dir_.Path("old/c.jpg")}, {"D", last}});
    TFormTrades& window = Open();
    // Only A's first.png has been read when the window opens.
    ASSERT_EQ(window.PictureLoads(), 1);
    window.CmdGalleryClick();
    TFormTGallery* gallery = FormTGallery();
    ASSERT_NE(gallery, nullptr);
    // Three activations end with the table at its end and still one load. B's and C's missing
    // files stay unreported during the walk.
    for (int activation = 0; activation < 3; ++activation) gallery->FormActivate();
    EXPECT_TRUE(window.TableTrades().Eof()) << "the walk leaves the books at their end";
    EXPECT_EQ(window.PictureLoads(), 1);
    EXPECT_TRUE(prompts_.Messages().empty());

    gallery->close();
    FlushDeletes();
    // Using the window again loads D, the book the walk stopped on, which makes two loads with no
    // message.
    Activate(window);
    EXPECT_EQ(window.TableTrades().FieldByName("Title").AsString(), "D");
    EXPECT_EQ(window.PictureLoads(), 2);
    EXPECT_TRUE(window.ImageCover->isVisibleTo(&window));
    EXPECT_FALSE(window.ImageCover->Picture().isNull());
    EXPECT_TRUE(prompts_.Messages().empty());
    // Stepping back to C is the first time the window itself reaches C, so its cover is said now.
    window.TableTrades().Prior();  // C: its cover is said now, once
    EXPECT_EQ(prompts_.Messages().size(), 1u);
}

TEST_F(TradesWindowTest, DeleteAsksFirst) {
    AddBooks({{"A", ""}, {"B", ""}});
    TFormTrades& window = Open();
    // A No answer keeps both books. A Yes answer removes the current book, A, which leaves B.
    prompts_.Answer(ui::TModalResult::No);
    window.CmdIssueDeleteClick();
    EXPECT_EQ(window.TableTrades().RecordCount(), 2);
    prompts_.Answer(ui::TModalResult::Yes);
    window.CmdIssueDeleteClick();
    EXPECT_EQ(window.TableTrades().RecordCount(), 1);
    EXPECT_EQ(window.TableTrades().FieldByName("Title").AsString(), "B");
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{"Delete the current book?", "Delete the current book?"}));
    for (const ui::TPromptRecord& asked : prompts_.Asked())
        EXPECT_EQ(asked.Buttons, ui::TMsgDlgButtons::YesNoDefaultNo) << "a deletion defaults to No";
}

// Add and Edit hide the button that was pressed; the keyboard must go on in
// the book's first edit, not on Update, where a Space would post the book.
TEST_F(TradesWindowTest, AddAndEditPutTheKeyboardInTheTitle) {
    AddBooks({{"A", ""}});
    TFormTrades& window = Open();
    Activate(window);
    for (QPushButton* command : {window.CmdIssueAdd, window.CmdIssueEdit}) {
        SCOPED_TRACE(command->text().toStdString());
        command->setFocus();
        ASSERT_TRUE(command->hasFocus());
        // Space on the focused button presses it, and pressing it hides the button. The typed
        // "Maus" must land in EditTitle. Cancel then discards it, so the count of 1 shows that
        // nothing was posted by either command.
        QTest::keyClick(command, Qt::Key_Space);
        ASSERT_TRUE(window.PanelEdit->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), window.EditTitle);
        QTest::keyClicks(QApplication::focusWidget(), "Maus");
        window.CmdCancelClick();
    }
    EXPECT_EQ(window.TableTrades().RecordCount(), 1);
}

TEST_F(TradesWindowTest, CoverChooserTakesPicturesOnly) {
    AddBooks({{"A", ""}});
    // The file has a .bak name but PNG content, and the chooser takes it.
    const std::string picture = Picture("cover.bak");
    TFormTrades& window = Open();
    window.CmdIssueEditClick();
    prompts_.Choose(picture);
    window.CmdCoverImageClick();
    EXPECT_EQ(window.TableTrades().FieldByName("CoverImage").AsString(), picture);
    // books.dat is refused with the extension message, and the field keeps the earlier path.
    prompts_.Choose(dir_.Path("books.dat"));
    window.CmdCoverImageClick();
    EXPECT_EQ(window.TableTrades().FieldByName("CoverImage").AsString(), picture);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"That is an invalid extension."});
    // The book is posted so the window leaves Edit mode before teardown.
    window.CmdPostClick();
}

TEST_F(TradesWindowTest, ReportOpensThePreviewAndAFailingQueryHidesTheIndicator) {
    AddBooks({{"b", ""}, {"A", ""}});
    TFormTrades& window = Open();
    // The first report succeeds: at least one page is previewed, and the busy indicator is gone
    // afterwards.
    window.CmdReportClick();
    TFormPreview* preview = FormPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_GE(preview->srwPreview1->pageCount(), 1);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    preview->close();
    FlushDeletes();

    // The table is closed and every file named "trades", of any extension, is removed, so the
    // report's statement has nothing to read.
    window.TableTrades().Close();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Dir()))
        if (entry.path().stem() == "trades") std::filesystem::remove(entry.path());
    // Going through the button instead of calling CmdReportClick means the failure is expected in
    // errors_ exactly once. The indicator must still be hidden, and no preview may open.
    window.CmdReport->click();
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    EXPECT_EQ(FormPreview(), nullptr);
}

TEST_F(TradesWindowTest, ClosingPostsAPendingEdit) {
    AddBooks({{"A", ""}});
    TFormTrades& window = Open();
    window.CmdIssueEditClick();
    window.TableTrades().FieldByName("Publisher").SetAsString("Vertigo");
    // Closing with an edit pending writes it: the table is reopened straight from file to check
    // that Publisher holds "Vertigo".
    window.close();
    auto trades = OpenTable("trades.dat", "main");
    EXPECT_EQ(trades->FieldByName("Publisher").AsString(), "Vertigo");
    trades->Close();
}

}  // namespace
}  // namespace panelvault
