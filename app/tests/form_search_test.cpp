// The search window over a temporary collection: a search fills the grid
// and enables "&Report"; the same field twice, or no first term, leaves the
// grid as it was; "&Report" before a search and after "C&lear" refuses; the
// report opens the preview; a term without category names its row and runs
// nothing; Enter submits; the controls' places, at first and when the
// window grows.
#include "app/form_search.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/form_gallery.h"
#include "app/form_preview.h"
#include "app/gallery_viewer.h"
#include "app/options.h"
#include "collection_fixture.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/rtl/database_error.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/screen_cursor.h"

namespace panelvault {
namespace {

// These are indices into each row's category list; the description check shows 2 reads "Writers"
// and 4 reads "Inks".
constexpr int kWriters = 2;
constexpr int kInks = 4;
// This is the prompt "&Report" gives when no search is active.
constexpr const char* kNoSearchYet = "You haven't run a search yet!";

// Processes pending deleteLater requests, so closed windows are destroyed now rather than at the
// next event loop pass.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class SearchWindowTest : public ComicDataTest {
protected:
    // Only Alpha #1 has writer O'Hara, Beta #2 has inker Kl and Beta #3 has writer Bob. "O'Hara in
    // Writers" therefore finds Alpha alone, and adding "or Kl in Inks" brings in Beta.
    void SetUp() override {
        ComicDataTest::SetUp();
        auto titles = OpenTable("books.dat", "");
        for (const char* books : {"Alpha", "Beta"}) AddRecord(*titles, {{"Books", books}});
        // The tables are closed so the window opens them through its own database.
        titles->Close();
        auto issues = OpenTable("comic.dat", "");
        AddRecord(*issues, {{"Books", "Alpha"}, {"Type", "Issue"}, {"IssueNo", "1"}, {"WrittenBy", "Ann O'Hara"}});
        AddRecord(*issues, {{"Books", "Beta"}, {"Type", "Issue"}, {"IssueNo", "2"}, {"InksBy", "Kl"}});
        AddRecord(*issues, {{"Books", "Beta"}, {"Type", "Issue"}, {"IssueNo", "3"}, {"WrittenBy", "Bob"}});
        issues->Close();
    }
    // Closes any search, preview or gallery window a test left open and destroys it before the
    // collection fixture tears down.
    void TearDown() override {
        if (TFormSearch* window = FormSearch()) window->close();
        if (TFormPreview* preview = FormPreview()) preview->close();
        if (TFormSGallery* gallery = FormSGallery()) gallery->close();
        FlushDeletes();
        ComicDataTest::TearDown();
    }

    // window_ is a QPointer, so it reads null once the window has been deleted.
    TFormSearch& Open() {
        window_ = &ShowFormSearch(TSearchHost{ini_, *database_, program_});
        return *window_;
    }

    // Fills row `row` (0-based) and, from row 2 on, its operator box.
    static void Row(TFormSearch& window, std::size_t row, int category, const char* term, const char* op = nullptr) {
        window.ComboCat[row]->setCurrentIndex(category);
        window.EditSearch[row]->setText(term);
        // Operator boxes sit between rows, so row r's box is ComboOp[r - 1]. For row 0, op must
        // stay null.
        if (op != nullptr) window.ComboOp[row - 1]->setCurrentText(op);
    }

    // Column 0 of the grid is the series, headed "Series", so this reads one book name per result
    // row.
    static std::vector<std::string> GridBooks(TFormSearch& window) {
        std::vector<std::string> books;
        for (int row = 0; row < window.GridSearch->RowCount(); ++row)
            books.push_back(window.GridSearch->CellText(row, 0).toStdString());
        return books;
    }

    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    // The program folder lies under the temp dir and is created only by the gallery test.
    std::filesystem::path program_ = std::filesystem::path(dir_.Path("program"));
    QPointer<TFormSearch> window_;
};

// "&Gallery" opens the results' gallery: before a search the results are a
// closed data set, after one the page shows the grid's issues.
TEST_F(SearchWindowTest, GalleryShowsTheLastSearchsResults) {
    // The folder must exist for the gallery page to be written into it.
    std::filesystem::create_directories(program_);
    TFormSearch& window = Open();
    window.CmdGallery->click();
    ASSERT_NE(FormSGallery(), nullptr);
    // The throw comes before any page is produced, which the missing gallery.htm confirms.
    EXPECT_THROW(FormSGallery()->FormActivate(), rtl::EDatabaseError);
    EXPECT_FALSE(std::filesystem::exists(program_ / "gallery.htm"));

    Row(window, 0, kWriters, "O'Hara");
    window.CmdSubmit->click();
    window.CmdGallery->click();
    FormSGallery()->FormActivate();
    const QString page = FormSGallery()->GalleryBrowser->toPlainText();
    EXPECT_NE(page.indexOf("Alpha #"), -1) << page.toStdString();
    EXPECT_EQ(page.indexOf("Beta #"), -1) << page.toStdString();
    EXPECT_TRUE(std::filesystem::exists(program_ / "gallery.htm"));
}

TEST_F(SearchWindowTest, ASearchFillsTheGridAndAFieldTwiceOrNoTermLeavesIt) {
    TFormSearch& window = Open();
    EXPECT_TRUE(window.MemoBlank->isVisibleTo(&window));
    EXPECT_FALSE(window.GridSearch->isVisibleTo(&window));
    EXPECT_FALSE(window.CmdReport->isEnabled());
    EXPECT_TRUE(window.CmdGallery->isEnabled());

    Row(window, 0, kWriters, "O'Hara");
    // "OR" in the first operator box joins rows 0 and 1.
    Row(window, 1, kInks, "Kl", "OR");
    window.CmdSubmit->click();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_FALSE(window.MemoBlank->isVisibleTo(&window));
    EXPECT_TRUE(window.GridSearch->isVisibleTo(&window));
    EXPECT_TRUE(window.CmdReport->isEnabled());
    EXPECT_TRUE(window.QuerySearch().Active());
    EXPECT_EQ(GridBooks(window), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(window.GridSearch->View().model()->headerData(0, Qt::Horizontal).toString(), "Series");
    // The description quotes each term, names its category and joins rows with the operator in
    // lower case.
    EXPECT_EQ(window.Description(), "You searched for... 'O'Hara' in Writers or 'Kl' in Inks");
    EXPECT_TRUE(prompts_.Messages().empty());
    // After a search the busy indicator is gone and the cursor is back to the default.
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    EXPECT_EQ(ui::ScreenCursor(), ui::TCursor::Default);

    // Row 2 repeats Writers, so the search is refused with an Error prompt. The query, grid and
    // description from the last search stay.
    Row(window, 2, kWriters, "Bob", "AND");
    window.CmdSubmit->click();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"You can't search the same field twice!"});
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
    EXPECT_EQ(GridBooks(window), (std::vector<std::string>{"Alpha", "Beta"})) << "the previous grid stays";
    EXPECT_TRUE(window.QuerySearch().Active());
    EXPECT_EQ(window.Description(), "You searched for... 'O'Hara' in Writers or 'Kl' in Inks");

    prompts_.Clear();
    // Rows 1 and 2 still have terms, but an empty first term is refused with an Information
    // prompt, not an Error.
    window.EditSearch[0]->clear();
    window.CmdSubmit->click();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"You need to enter a search term!"});
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Information);
    EXPECT_EQ(GridBooks(window), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_TRUE(errors_.empty());
}

TEST_F(SearchWindowTest, ReportRefusesBeforeASearchAndAfterClearAndOtherwisePreviews) {
    TFormSearch& window = Open();
    // Calling the handler directly runs it despite the disabled button. This gives the first of
    // the two prompts checked below.
    window.CmdReportClick();  // the button is still disabled
    Row(window, 0, kWriters, "O'Hara");
    window.CmdSubmit->click();
    window.CmdReport->click();
    TFormPreview* preview = FormPreview();
    ASSERT_NE(preview, nullptr);
    // The preview must render at least one page of the report.
    EXPECT_GE(preview->srwPreview1->pageCount(), 1);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    preview->close();
    FlushDeletes();

    // Clear resets every category and operator box to -1, empties each term, closes the query and
    // shows the memo again.
    window.CmdClear->click();
    for (QComboBox* combo : window.ComboCat) EXPECT_EQ(combo->currentIndex(), -1);
    for (QComboBox* combo : window.ComboOp) EXPECT_EQ(combo->currentIndex(), -1);
    for (QLineEdit* edit : window.EditSearch) EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(window.MemoBlank->isVisibleTo(&window));
    EXPECT_FALSE(window.QuerySearch().Active());
    // click() does nothing on a disabled button, so this second prompt shows Clear leaves
    // "&Report" enabled and the handler itself finds the query closed.
    window.CmdReport->click();
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{kNoSearchYet, kNoSearchYet}));
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
    EXPECT_EQ(FormPreview(), nullptr);
    EXPECT_TRUE(errors_.empty());
}

// A row with a term and no category is named in the message; nothing
// runs, so the window stays as it was, before and after a search.
TEST_F(SearchWindowTest, ATermWithoutCategoryNamesItsRowAndRunsNothing) {
    TFormSearch& window = Open();
    window.EditSearch[0]->setText("Ann");
    window.CmdSubmit->click();
    // NoCategoryFor counts rows from 1, so row 0 is named as 1.
    ASSERT_EQ(prompts_.Messages(), std::vector<std::string>{NoCategoryFor(1)});
    EXPECT_EQ(prompts_.Asked().back().Type, ui::TMsgDlgType::Error);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(ui::ScreenCursor(), ui::TCursor::Default);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    EXPECT_FALSE(window.QuerySearch().Active());
    EXPECT_TRUE(window.MemoBlank->isVisibleTo(&window));
    EXPECT_FALSE(window.CmdReport->isEnabled());

    prompts_.Clear();
    Row(window, 0, kWriters, "O'Hara");
    window.CmdSubmit->click();
    // Row 1 gets a term but no category after a search that succeeded. Its message names row 2,
    // and the earlier results stay.
    window.EditSearch[1]->setText("Kl");
    window.CmdSubmit->click();
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{NoCategoryFor(2)});
    EXPECT_EQ(GridBooks(window), std::vector<std::string>{"Alpha"}) << "the previous grid stays";
    EXPECT_EQ(window.Description(), "You searched for... 'O'Hara' in Writers");
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Enter (either key) runs the search from the criteria.
TEST_F(SearchWindowTest, EnterSubmitsTheSearch) {
    TFormSearch& window = Open();
    // The window is shown and activated so key presses reach the focused control.
    window.show();
    window.activateWindow();
    Row(window, 0, kWriters, "O'Hara");
    // Return is tried both in a term edit and in a category combo. CmdClearClick before each pass
    // makes every pass start with the query closed.
    for (QWidget* control : {static_cast<QWidget*>(window.EditSearch[0]), static_cast<QWidget*>(window.ComboCat[1])}) {
        SCOPED_TRACE(control->objectName().toStdString());
        window.CmdClearClick();
        Row(window, 0, kWriters, "O'Hara");
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_TRUE(window.QuerySearch().Active());
        EXPECT_EQ(GridBooks(window), std::vector<std::string>{"Alpha"});
    }
    window.CmdClearClick();
    Row(window, 0, kWriters, "O'Hara");
    // Qt gives this key its own code, Key_Enter, apart from Key_Return.
    QTest::keyClick(window.EditSearch[0], Qt::Key_Enter);  // the keypad's
    EXPECT_EQ(GridBooks(window), std::vector<std::string>{"Alpha"});
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// At 440x494 the grid spans 8 to 432, an 8-pixel margin each side. Close sits at 440-97 and
// 494-33, the same offsets the growing test checks. Each term edit is 424-174 = 250 wide.
TEST_F(SearchWindowTest, ControlsSitWhereFormResizePutsThem) {
    TFormSearch& window = Open();
    EXPECT_EQ(window.windowTitle(), "Search...");
    EXPECT_EQ(window.size(), QSize(440, 494));
    EXPECT_EQ(window.GridSearch->geometry(), QRect(8, 192, 424, 261));
    EXPECT_EQ(window.MemoBlank->geometry(), QRect(8, 192, 424, 261));
    EXPECT_EQ(window.GroupCriteria->width(), 424);
    for (QLineEdit* edit : window.EditSearch) EXPECT_EQ(edit->width(), 250);
    EXPECT_EQ(window.LabelTerm->width(), 250);
    for (QComboBox* op : window.ComboOp) EXPECT_EQ(op->x(), 359);
    EXPECT_EQ(window.LabelOperator->x(), 359);
    EXPECT_EQ(window.CmdHelp->x(), 359);
    EXPECT_EQ(window.CmdClose->pos(), QPoint(343, 461));
    EXPECT_EQ(window.CmdClear->x(), 270);
    EXPECT_EQ(window.CmdSubmit->x(), 8);
    EXPECT_EQ(window.CmdGallery->x(), 97);
    EXPECT_EQ(window.CmdReport->x(), 184);
    // Every control lies inside the window and no two overlap.
    std::vector<QWidget*> controls{window.GroupCriteria, window.GridSearch, window.CmdSubmit, window.CmdGallery,
                                   window.CmdReport,     window.CmdClear,   window.CmdClose,  window.CmdHelp};
    // Each control is checked against every later one, so each pair is compared once.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(window.rect().contains(controls[i]->geometry())) << controls[i]->objectName().toStdString();
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " / " << controls[j]->objectName().toStdString();
    }
    // The last row's controls must still lie inside the criteria group.
    for (QWidget* row : {static_cast<QWidget*>(window.ComboCat[3]), static_cast<QWidget*>(window.EditSearch[3]),
                         static_cast<QWidget*>(window.ComboOp[2])})
        EXPECT_TRUE(window.GroupCriteria->rect().contains(row->geometry())) << row->objectName().toStdString();
    EXPECT_FALSE(window.EditSearch[1]->geometry().intersects(window.ComboOp[0]->geometry()));
    // A second request, even with no program folder, returns the window already open.
    EXPECT_EQ(&ShowFormSearch(TSearchHost{ini_, *database_}), &window) << "one instance";
}

// The window grows, the grid and the terms with it; it shrinks no further
// than its first size.
TEST_F(SearchWindowTest, TheWindowGrowsWithItsGrid) {
    TFormSearch& window = Open();
    window.show();
    // The grid keeps its 8-pixel margins and its bottom gap of 41: 900-16 = 884 wide, 700-41-192 =
    // 467 high. Close keeps its offsets: (803, 667).
    window.resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(900, 700));
    EXPECT_EQ(window.GridSearch->geometry(), QRect(8, 192, 884, 467));
    for (QLineEdit* edit : window.EditSearch) EXPECT_EQ(edit->width(), 884 - 174);
    EXPECT_EQ(window.CmdClose->pos(), QPoint(900 - 97, 700 - 33));
    // Asking for 300x300 leaves the window at its first size, 440x494, which acts as its minimum.
    window.resize(300, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(440, 494));
}

}  // namespace
}  // namespace panelvault
