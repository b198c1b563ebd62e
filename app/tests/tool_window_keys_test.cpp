// Escape closes every tool window that is not editing, from whichever of
// its controls has the focus; the trades window, while a book is edited,
// takes the first Escape to cancel the edit and stays open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>

#include <filesystem>
#include <functional>

#include "app/form_gallery.h"
#include "app/form_missing_covers.h"
#include "app/form_search.h"
#include "app/form_stats.h"
#include "app/form_trades.h"
#include "app/form_update.h"
#include "app/form_want_list.h"
#include "app/gallery_viewer.h"
#include "app/options.h"
#include "app/startup/help_hook.h"
#include "collection_fixture.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/help_window.h"

namespace panelvault {
namespace {

// Runs the deletions Qt has queued with deleteLater for every object, so a window that deletes
// itself on close is already gone when a QPointer to it is checked.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Each test gets one title in books.dat, kept open in titles_, and one trade in trades.dat,
// written and then closed.
class ToolWindowKeysTest : public ComicDataTest {
protected:
    void SetUp() override {
        ComicDataTest::SetUp();
        // Several hosts are given program_, so the folder exists before any window opens.
        std::filesystem::create_directories(program_);
        titles_ = OpenTable("books.dat", "");
        AddRecord(*titles_, {{"Books", "Alpha"}, {"Publisher", "DC"}});
        // The trades window opens its table alone: it is closed here.
        auto trades = OpenTable("trades.dat", "");
        // Publisher "DC" is the value the edit test expects back in EditPublisher once its typing
        // is cancelled.
        AddRecord(*trades, {{"Title", "Collected"}, {"Publisher", "DC"}});
        trades->Close();
    }
    void TearDown() override {
        // Windows are closed and their deferred deletions run before the tables are reset, so no
        // window outlives a table it was handed.
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        FlushDeletes();
        trades_.reset();
        titles_.reset();
        ComicDataTest::TearDown();
    }

    // Shows `window` and gives `control` the focus, as a user's click would.
    static void Focus(QWidget& window, QWidget& control) {
        window.show();
        QCoreApplication::processEvents();  // what the window does on activation
        // Qt gives a widget the focus only once its window is active, and the test asserts that
        // control is the focus widget before sending the key.
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        control.setFocus();
        QCoreApplication::processEvents();
    }

    settings::TSettingsStore store_;
    // Declared after store_, so the store it wraps is built first; every host but the gallery's
    // and the help window's reads its settings through ini_.
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    std::filesystem::path program_ = std::filesystem::path(dir_.Path("program"));
    dataset::TComponentPtr<vantrel::TVantrelTable> titles_;
    // Held in the fixture so the trades table opened by the gallery case lives as long as the
    // gallery window, until TearDown resets it.
    dataset::TComponentPtr<vantrel::TVantrelTable> trades_;
};

TEST_F(ToolWindowKeysTest, EscapeClosesEachToolWindow) {
    struct TCase {
        const char* Name;
        // Opens the window and returns the control that gets the key.
        std::function<QWidget*()> Open;
    };
    const TCase cases[] = {
        {"trades",
         [this]() -> QWidget* {
             // Given the database and program folder rather than a table; the key goes to its
             // publisher edit.
             return ShowFormTrades(TTradesHost{ini_, *database_, program_}).EditPublisher;
         }},
        {"search",
         [this]() -> QWidget* {
             return ShowFormSearch(TSearchHost{ini_, *database_, program_}).EditSearch[0];
         }},
        {"missing issues",
         [this]() -> QWidget* {
             return ShowFormWantList(TWantListHost{ini_, *titles_}).MemoList;
         }},
        {"missing thumbnails",
         [this]() -> QWidget* {
             // The key goes to the view inside the grid rather than to the grid's own widget.
             return &ShowFormMissingCovers(TMissingCoversHost{ini_, *database_}).ExDBGrid1->View();
         }},
        {"statistics",
         [this]() -> QWidget* { return ShowFormStats(TStatsHost{ini_, *database_}).ComboData; }},
        {"gallery",
         [this]() -> QWidget* {
             trades_ = OpenTable("trades.dat", "");
             return ShowFormTGallery(TGalleryHost{program_}, *trades_).GalleryBrowser;
         }},
        {"price guide",
         [this]() -> QWidget* {
             // The host's callback names the current title; "Alpha" is the one title in books.dat.
             return ShowFormUpdate(TUpdateHost{ini_, [] { return std::string("Alpha"); }}).TitleList;
         }},
        {"help", []() -> QWidget* { return ui::ShowHelpWindow(HelpContentsPage(), HelpPage(150)).Browser; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget* control = c.Open();
        ASSERT_NE(control, nullptr);
        // A QPointer turns null if Escape deletes the window, where a raw pointer would dangle.
        QPointer<QWidget> window = control->window();
        Focus(*window, *control);
        // Without this the Escape would reach another widget, and a passing check would prove
        // nothing about control.
        ASSERT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Escape);
        FlushDeletes();
        // Either outcome counts as closed: the window deleted, or still alive but hidden.
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        // gtest builds the message after << only on failure, so front() is read only when errors_
        // has an entry.
        EXPECT_TRUE(errors_.empty()) << errors_.front();
    }
}

TEST_F(ToolWindowKeysTest, EscapeWhileATradeIsEditedCancelsTheEditFirst) {
    QPointer<TFormTrades> window = &ShowFormTrades(TTradesHost{ini_, *database_, program_});
    // Clicking CmdIssueEdit starts an edit; the visible CmdCancel shows the window is in that
    // state.
    window->CmdIssueEdit->click();
    ASSERT_TRUE(window->CmdCancel->isVisible());
    Focus(*window, *window->EditPublisher);
    QTest::keyClicks(window->EditPublisher, "Vertigo");
    QTest::keyClick(window->EditPublisher, Qt::Key_Escape);  // drops the typing
    QTest::keyClick(window->EditPublisher, Qt::Key_Escape);  // cancels the edit
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->CmdCancel->isVisible());
    EXPECT_TRUE(window->CmdIssueEdit->isVisible());
    EXPECT_EQ(window->EditPublisher->text(), "DC") << "the edit is dropped";

    // With no edit left, the third Escape closes the window.
    QTest::keyClick(window->EditPublisher, Qt::Key_Escape);
    FlushDeletes();
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace panelvault
