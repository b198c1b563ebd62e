// The main window's help, focus colour and layout over a temporary
// collection: F1 at the focused control's page, the contents, every help
// context of the program's windows with its page, the context-help toggle,
// the editor controls' focus colour, and the panels placed for each size.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>

#include <set>

#include "app/about_box.h"
#include "app/catalogue/report_data.h"
#include "app/form_add_range.h"
#include "app/form_add_title.h"
#include "app/form_edit_title.h"
#include "app/form_lists.h"
#include "app/form_options.h"
#include "app/form_trades.h"
#include "app/main_form.h"
#include "app/main_layout.h"
#include "app/values_page.h"
#include "collection_fixture.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/db_rich_edit.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/help_window.h"
#include "platform/ui/pictures/transition_image.h"
#include "platform/ui/reports/report_wizard.h"
#include "platform/ui/screen_cursor.h"

namespace panelvault {
namespace {

class MainFormHelpTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        {
            auto titles = OpenTable("books.dat", "Stats");
            AddRecord(*titles, {{"Books", "Alpha"}, {"Volume", "1"}, {"Publisher", "DC"}});
            titles->Close();
            auto issues = OpenTable("comic.dat", "BookIndex");
            AddRecord(*issues, {{"Books", "Alpha"}, {"Volume", "1"}, {"IssueNoV", "1"}, {"IssueNo", "1"},
                                {"Type", "Issue"}, {"TypeL", "A"}});
            issues->Close();
        }
        form_ = std::make_unique<TMainForm>();
        form_->ComicData().SetDirectory(dir_.Dir());
        form_->SetProgramDir(QString::fromStdString(dir_.Dir()));
        form_->OpenTables();
        // What start-up does: help mode off, hints with it.
        ui::LeaveHelpMode(ui::TCursor::Default);
        form_->SetHelpSystem(std::make_unique<THookHelpSystem>());
    }
    void TearDown() override {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != form_.get() && window->isVisible()) window->close();
        ui::LeaveHelpMode(ui::TCursor::Default);
        form_.reset();
        CollectionTest::TearDown();
    }

    void ShowActive(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Brings the notebook's page of the control to the front.
    void ShowPageOf(QWidget* control) {
        for (QWidget* page = control->parentWidget(); page != nullptr; page = page->parentWidget())
            if (form_->OvcNotebook1->indexOf(page) >= 0) form_->OvcNotebook1->setCurrentWidget(page);
    }
    QString F1On(QWidget* control) {
        ShowPageOf(control);
        QApplication::setActiveWindow(control->window());
        control->setFocus();
        QApplication::processEvents();
        if (QApplication::focusWidget() == nullptr) return "no focus";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        return ui::HelpWindow() == nullptr ? "no help" : ui::HelpWindow()->Page().toString();
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormHelpTest, ContentsAndTheHelpButtonShowTheContentsPage) {
    for (const char* command : {"menu", "CmdHelp"}) {
        if (ui::THelpWindow* help = ui::HelpWindow()) help->close();
        if (std::string_view(command) == "menu") {
            for (QAction* action : form_->MenuHelp->actions())
                if (action->text() == "&Contents...") action->trigger();
        } else {
            form_->findChild<QAction*>(command)->trigger();
        }
        ASSERT_NE(ui::HelpWindow(), nullptr) << command;
        EXPECT_EQ(ui::HelpWindow()->Page(), HelpContentsPage()) << command;
        EXPECT_TRUE(ui::HelpWindow()->Browser->toPlainText().contains("Context Help")) << command;
    }
}

// F1 shows the page of the focused control: the main window's, an issue
// field's, the edit-title dialog's, the report wizard's.
TEST_F(MainFormHelpTest, F1ShowsThePageOfTheFocusedControl) {
    ShowActive(*form_);
    form_->CmdEditBooksClick();
    ASSERT_NE(FormEditBooks(), nullptr);
    QWidget* titleField = FormEditBooks()->findChild<QWidget*>("EditTitle");
    ASSERT_NE(titleField, nullptr);
    // The wizard as the report designer opens it, over the main window.
    ui::reports::TReportWizard wizard(ComicDataModel(), {}, dir_.Dir(), form_.get());
    wizard.SetDefinition(DefaultReportDefinition(), "");
    const std::pair<QWidget*, int> cases[] = {
        {form_->TreeView, 110},
        {form_->CmdAddBooks, 110},
        {form_->EditIssue, 122},
        {form_->EditWriter, 122},
        {form_->PageValues->ComboCond, 122},
        {titleField, 121},
        {wizard.ColumnsGrid, 150},
    };
    for (const auto& [control, context] : cases) {
        if (control->window() == form_.get()) ShowActive(*form_);
        if (control->window() == &wizard && !wizard.isVisible()) ShowActive(wizard);
        EXPECT_EQ(F1On(control), HelpPage(context).toString()) << control->objectName().toStdString();
        EXPECT_TRUE(HasHelpPage(context));
    }
    wizard.hide();
    FormEditBooks()->CmdCloseClick();
}

// While a modal dialog runs, the help is a window of the dialog's, above it
// and usable; afterwards it is a window of its own again.
TEST_F(MainFormHelpTest, HelpOverAModalDialogBelongsToTheDialog) {
    ShowActive(*form_);
    {
        ui::reports::TReportWizard wizard(ComicDataModel(), {}, dir_.Dir(), form_.get());
        wizard.SetDefinition(DefaultReportDefinition(), "");
        ShowActive(wizard);
        ASSERT_EQ(QApplication::activeModalWidget(), &wizard);
        EXPECT_EQ(F1On(wizard.ColumnsGrid), HelpPage(150).toString());
        ASSERT_NE(ui::HelpWindow(), nullptr);
        EXPECT_EQ(ui::HelpWindow()->parentWidget(), &wizard);
        EXPECT_TRUE(ui::HelpWindow()->isWindow());
        wizard.hide();
    }
    QApplication::processEvents();
    ShowActive(*form_);
    EXPECT_EQ(F1On(form_->TreeView), HelpPage(110).toString());
    ASSERT_NE(ui::HelpWindow(), nullptr);
    EXPECT_EQ(ui::HelpWindow()->parentWidget(), nullptr);
}

// Every window of the program that carries a help context (and every
// control of one) has a page of its own.
TEST_F(MainFormHelpTest, EveryHelpContextOfTheWindowsHasAPage) {
    form_->CmdEditBooksClick();
    FormEditBooks()->CmdCloseClick();
    form_->CmdAddBooksClick();
    form_->DatabaseAddRange1Click();
    form_->CmdTradesClick();
    form_->CmdSearchClick();
    form_->CmdStatsClick();
    form_->CmdWantListClick();
    form_->CmdGalleryClick();
    form_->ReportsDetectMissingThumbnails1Click();
    form_->Options1Click();
    form_->About1Click();
    ASSERT_NE(FormOptions(), nullptr);
    FormOptions()->CmdQuickClick();
    std::set<int> contexts;
    std::vector<std::string> missing;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() && window != form_.get()) continue;
        QObjectList objects{window};
        for (QObject* child : window->findChildren<QObject*>()) objects.push_back(child);
        for (QObject* object : objects) {
            const int context = object->property("helpContext").toInt();
            if (context == 0) continue;
            contexts.insert(context);
            if (!HasHelpPage(context))
                missing.push_back(std::to_string(context) + " of " + object->objectName().toStdString());
        }
    }
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(contexts, (std::set<int>{100, 110, 121, 122, 123, 140, 190, 200, 220, 230, 240, 260, 261}));
    // The report data's and the browser's pages are there too.
    for (int context : {150, 210}) EXPECT_TRUE(HasHelpPage(context)) << context;
    EXPECT_FALSE(HasHelpPage(0));
}

// The context-help toggle, from either of its commands: on shows the help
// cursor, hints at once for 15 s and the button pressed; the second press
// returns all of it to the start-up state.
TEST_F(MainFormHelpTest, ContextHelpToggleReturnsToTheStartupState) {
    QAction* button = form_->CmdHelpContext;
    struct TState {
        ui::TCursor Cursor;
        bool Mode;
        bool Hints;
        ui::THintPauses Pauses;
        bool Pressed;
        bool operator==(const TState&) const = default;
    };
    auto state = [&] {
        return TState{ui::ScreenCursor(), ui::HelpModeActive(), ui::HintsShown(), ui::HintPauses(), button->isChecked()};
    };
    const TState start = state();
    ASSERT_EQ(start, (TState{ui::TCursor::Default, false, false, ui::kNormalPauses, false}));
    const TState on{ui::TCursor::Help, true, true, ui::kHelpModePauses, true};
    const std::pair<QAction*, QAction*> presses[] = {
        {button, button},
        {form_->ActionContextHelp, form_->ActionContextHelp},
        {button, form_->ActionContextHelp},
        {form_->ActionContextHelp, button},
    };
    for (const auto& [first, second] : presses) {
        first->trigger();
        EXPECT_EQ(state(), on) << first->text().toStdString();
        second->trigger();
        EXPECT_EQ(state(), start) << second->text().toStdString();
    }
}

// Entering an editor control gives it the tooltip background; leaving it,
// also through a quick-pick combo's exit, gives the window colour back.
// Labels and buttons keep theirs.
TEST_F(MainFormHelpTest, EditorControlsTakeTheFocusColourWhileFocused) {
    ShowActive(*form_);
    form_->CmdIssueEditClick();
    const QColor tip = form_->palette().color(QPalette::ToolTipBase);
    const QColor base = form_->palette().color(QPalette::Base);
    ASSERT_NE(tip, base);
    QWidget* const controls[] = {form_->EditType, form_->EditIssue, form_->EditTitle, form_->EditWriter,
                                 form_->EditReviewer1, form_->findChild<QWidget*>("MemoNotes"),
                                 form_->PageValues->ComboCond};
    for (QWidget* control : controls) {
        ASSERT_NE(control, nullptr);
        ShowPageOf(control);
        control->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(control->palette().color(QPalette::Base), tip) << control->objectName().toStdString();
        form_->CmdCancel->setFocus();  // a button: leaving the control
        QApplication::processEvents();
        EXPECT_EQ(control->palette().color(QPalette::Base), base) << control->objectName().toStdString();
        EXPECT_EQ(form_->CmdCancel->palette().color(QPalette::Base), base);
    }
    // A new name typed into a quick-pick combo: its exit adds it and the
    // colour still goes back.
    ShowPageOf(form_->EditWriter);
    form_->EditWriter->setFocus();
    QApplication::processEvents();
    form_->TableComics().FieldByName("WrittenBy").SetAsString("New Writer");
    form_->EditIssue->setFocus();
    QApplication::processEvents();
    EXPECT_NE(form_->EditWriter->findText("New Writer"), -1);
    EXPECT_EQ(form_->EditWriter->palette().color(QPalette::Base), base);
    EXPECT_EQ(form_->EditIssue->palette().color(QPalette::Base), tip);
    form_->CmdCancelClick();
}

// The panels follow the window's size, every control inside it, also
// maximised; the window is no longer held at 800 x 600.
TEST_F(MainFormHelpTest, ResizedAndMaximisedTheControlsStayInside) {
    ShowActive(*form_);
    EXPECT_GT(form_->maximumWidth(), 800);
    EXPECT_GT(form_->maximumHeight(), 600);
    auto inside = [&](const char* when) {
        QApplication::processEvents();
        const QRect central = form_->centralWidget()->rect();
        const TMainLayout expected = MainLayout(central.size(), form_->EditorWidth());
        EXPECT_EQ(form_->OvcNotebook1->geometry(), expected.Notebook) << when;
        EXPECT_EQ(form_->PanelTitle->geometry(), expected.TitlePanel) << when;
        for (QWidget* control : std::initializer_list<QWidget*>{form_->PanelTitle, form_->OvcNotebook1,
                                                                form_->PanelBrowse, form_->PanelNav}) {
            EXPECT_TRUE(central.contains(control->geometry())) << when << " " << control->objectName().toStdString();
        }
        for (QWidget* control : std::initializer_list<QWidget*>{form_->TreeView, form_->PubCombo,
                                                                form_->PanelTitleButtons})
            EXPECT_TRUE(form_->PanelTitle->rect().contains(control->geometry()))
                << when << " " << control->objectName().toStdString();
    };
    for (const QSize size : {QSize(800, 600), QSize(1000, 700), QSize(1366, 740)}) {
        form_->resize(size);
        inside("resized");
        EXPECT_EQ(form_->size(), size);
    }
    form_->showMaximized();
    QApplication::processEvents();
    inside("maximised");
    form_->showNormal();
}

// The window's first size leaves a 1024 x 768 screen room for a window
// manager's frame, and at that size the issue editor's pages show whole
// across (none behind a horizontal scroll bar), the cover and, for a cover
// file that is missing, its note inside the first page's view.
TEST_F(MainFormHelpTest, FirstSizeOnA1024By768ScreenShowsTheEditorAndTheCoverWhole) {
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(form_->size(), FirstMainWindowSize(available).expandedTo(form_->minimumSizeHint()))
        << "made at the first size for its screen";
    const QSize first = FirstMainWindowSize({1024, 768});
    EXPECT_LE(first.width() + 2 * 8, 1024) << "borders";
    EXPECT_LE(first.height() + 2 * 8 + 32, 768) << "borders and a title bar";

    const std::string cover = dir_.Path("cover.png");
    QImage picture(300, 450, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    ASSERT_TRUE(picture.save(QString::fromStdString(cover)));
    vantrel::TVantrelTable& issues = form_->TableComics();
    issues.Edit();
    issues.FieldByName("CoverImage").SetAsString(cover);
    issues.Post();
    issues.Append();
    for (const auto& [name, value] : {std::pair{"IssueNoV", "2"}, {"IssueNo", "2"}, {"Type", "Issue"}, {"TypeL", "A"}})
        issues.FieldByName(name).SetAsString(value);
    issues.FieldByName("CoverImage").SetAsString(dir_.Path("a folder of covers that is gone/and another/cover.png"));
    issues.Post();

    form_->resize(first);
    ShowActive(*form_);
    auto* page1 = static_cast<QScrollArea*>(form_->OvcNotebook1->widget(0));
    const auto inView = [&](QWidget* control, const char* what) {
        ASSERT_TRUE(control->isVisibleTo(form_.get())) << what;
        const QRect rect(control->mapTo(page1->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(page1->viewport()->rect().contains(rect)) << what;
    };
    issues.First();
    QApplication::processEvents();
    inView(form_->ImageCover, "cover");
    issues.Next();
    QApplication::processEvents();
    inView(form_->LabelCoverNote, "note");
    EXPECT_GE(form_->LabelCoverNote->height(), form_->LabelCoverNote->heightForWidth(form_->LabelCoverNote->width()))
        << "the note's lines all show";
    for (int page = 0; page < form_->OvcNotebook1->count(); ++page) {
        form_->OvcNotebook1->setCurrentIndex(page);
        QApplication::processEvents();
        const auto* scroll = static_cast<QScrollArea*>(form_->OvcNotebook1->widget(page));
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << form_->OvcNotebook1->tabText(page).toStdString();
    }
}

TEST(MainLayoutTest, PanelsFollowTheMainPanelsSize) {
    struct TCase {
        QSize Panel;
        int NotebookLeft;
        QSize TitlePanel;
        QSize Tree;
        int FilterTop;
        int ButtonsTop;
        int Editor = kEditorWidth;  // the width its pages ask for
    };
    const TCase cases[] = {
        {{780, 468}, 335, {323, 456}, {303, 372}, 390, 423},
        {{1366, 640}, 921, {909, 628}, {889, 544}, 562, 595},
        {{640, 450}, 195, {183, 438}, {163, 354}, 372, 405},  // the minimum
        {{100, 50}, 195, {183, 438}, {163, 354}, 372, 405},   // below it: laid out as the minimum
        {{0, 0}, 195, {183, 438}, {163, 354}, 372, 405},
        // Pages wider than the editor was made for take their width from
        // the title panel, whose minimum stays; narrower ones get no less.
        {{1000, 629}, 400, {388, 617}, {368, 533}, 551, 584, 600},
        {{700, 400}, 195, {183, 438}, {163, 354}, 372, 405, 600},
        {{780, 468}, 335, {323, 456}, {303, 372}, 390, 423, 300},
    };
    for (const TCase& c : cases) {
        const TMainLayout layout = MainLayout(c.Panel, c.Editor);
        const auto at = [&] {
            return std::to_string(c.Panel.width()) + "x" + std::to_string(c.Panel.height()) + " editor " +
                   std::to_string(c.Editor);
        };
        EXPECT_EQ(layout.Notebook.width(), std::max(c.Editor, kEditorWidth) - 6) << at();
        EXPECT_EQ(layout.Notebook.left(), c.NotebookLeft) << at();
        EXPECT_EQ(layout.Browse.left(), c.NotebookLeft) << at();
        EXPECT_EQ(layout.Edit.left(), c.NotebookLeft) << at();
        EXPECT_EQ(layout.Nav.left(), c.NotebookLeft) << at();
        EXPECT_EQ(layout.TitlePanel.size(), c.TitlePanel) << at();
        EXPECT_EQ(layout.Tree.size(), c.Tree) << at();
        EXPECT_EQ(layout.Grid, layout.Tree) << at();
        EXPECT_EQ(layout.Filter.top(), c.FilterTop) << at();
        EXPECT_LE(layout.Filter.height(), 21) << at();
        EXPECT_EQ(layout.Filter.width(), c.Tree.width()) << at();
        EXPECT_EQ(layout.TitleButtons.top(), c.ButtonsTop) << at();
        for (const QRect& rect : {layout.TitlePanel, layout.Tree, layout.Filter, layout.TitleButtons,
                                  layout.Notebook, layout.Browse, layout.Nav}) {
            EXPECT_GT(rect.width(), 0) << at();
            EXPECT_GT(rect.height(), 0) << at();
        }
        // Within the panel (or the title panel), side by side.
        const QSize panel = c.Panel.expandedTo(MinimumMainPanel(c.Editor));
        EXPECT_TRUE(QRect(QPoint(0, 0), panel).contains(layout.Notebook)) << at();
        EXPECT_TRUE(QRect(QPoint(0, 0), panel).contains(layout.TitlePanel)) << at();
        EXPECT_LT(layout.TitlePanel.right(), layout.Notebook.left()) << at();
        EXPECT_LE(layout.TitleButtons.bottom(), layout.TitlePanel.height()) << at();
        EXPECT_LT(layout.Nav.bottom(), layout.Notebook.top()) << at();
    }
}

}  // namespace
}  // namespace panelvault
