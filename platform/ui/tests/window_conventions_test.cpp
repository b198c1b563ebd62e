// The secondary windows' conventions: one instance made on demand and gone
// when closed, the font settings on the listed control classes only, and
// the focus colour; a window opens centred on the one that opens it; a
// notebook of scrolling pages as wide as its widest page.
#include "platform/ui/windows/window_conventions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/windows/page_scroll_area.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_placement.h"

namespace ui {
namespace {

TEST(SingleWindow, MadeOnDemandAndFreedWhenClosed) {
    TSingleWindow<QWidget> search;
    int made = 0;
    const auto make = [&] {
        ++made;
        return new QWidget;
    };
    EXPECT_EQ(search.Get(), nullptr);
    QWidget& first = search.Show(make);
    EXPECT_EQ(&search.Show(make), &first) << "the open window is shown again";
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(search.Get(), &first);

    QPointer<QWidget> closed(&first);
    first.close();
    EXPECT_EQ(search.Get(), nullptr) << "closed: the reference is empty";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "freed";
    QWidget& second = search.Show(make);
    EXPECT_EQ(made, 2);
    second.close();
    search.Show(make);  // reopened before the closed one is freed
    EXPECT_EQ(made, 3);
    QPointer<QWidget> third(search.Get());
    third->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(third.isNull());
}

TEST(WindowConventions, FontSettingsReachOnlyTheListedClasses) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* dataEdit = new TDBEdit;  // derived from a listed class
    auto* combo = new QComboBox;
    auto* label = new QLabel("Title");
    auto* button = new QPushButton("Update");
    for (QWidget* widget : std::initializer_list<QWidget*>{edit, dataEdit, combo, label, button}) layout->addWidget(widget);
    const QFont labelFont = label->font();

    TFontSettings settings;
    settings.Name = "DejaVu Serif";
    settings.Size = 13;
    settings.Bold = true;
    settings.Strikeout = true;
    ApplyFontSettings(window, settings, ControlClasses<QLineEdit, QComboBox>());
    for (QWidget* widget : std::initializer_list<QWidget*>{edit, dataEdit, combo}) {
        EXPECT_EQ(widget->font().family(), "DejaVu Serif");
        EXPECT_EQ(widget->font().pointSize(), 13);
        EXPECT_TRUE(widget->font().bold());
        EXPECT_TRUE(widget->font().strikeOut());
        EXPECT_FALSE(widget->font().italic());
    }
    EXPECT_EQ(label->font(), labelFont);
    EXPECT_EQ(button->font(), labelFont);

    settings.Bold = false;
    settings.Strikeout = false;
    settings.Italic = true;
    ApplyFontSettings(window, settings, ControlClasses<QLineEdit>());
    EXPECT_FALSE(edit->font().bold()) << "the old style is cleared";
    EXPECT_TRUE(edit->font().italic());
    EXPECT_TRUE(combo->font().bold()) << "not listed this time";
}

TEST(WindowConventions, EditorsTakeTheTooltipColourWhileFocused) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* other = new QLineEdit;
    auto* button = new QPushButton("Update");
    layout->addWidget(edit);
    layout->addWidget(other);
    layout->addWidget(button);
    InstallFocusColour(window, ControlClasses<QLineEdit>());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor normal = QApplication::palette().color(QPalette::Base);
    const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
    ASSERT_NE(normal, tip);

    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->palette().color(QPalette::Base), tip);
    EXPECT_EQ(other->palette().color(QPalette::Base), normal);
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(edit->palette().color(QPalette::Base), normal);
    EXPECT_EQ(other->palette().color(QPalette::Base), tip);
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(other->palette().color(QPalette::Base), normal);
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetPalette)) << "not listed";
}

TEST(WindowPlacement, AWindowOpensCentredOnItsOpenerAndOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget opener;
    opener.setGeometry(area.left() + 40, area.top() + 60, 500, 400);
    opener.show();
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    QWidget dialog;
    dialog.resize(200, 100);
    CentreOnOpener(dialog);
    EXPECT_LE((dialog.geometry().center() - opener.frameGeometry().center()).manhattanLength(), 2);

    // Near the screen's edge the window stays whole on the screen.
    opener.move(area.right() - 120, area.bottom() - 80);
    dialog.resize(300, 200);
    CentreOnOpener(dialog);
    EXPECT_TRUE(area.contains(dialog.geometry())) << dialog.geometry().x() << "," << dialog.geometry().y();

    // No opener: the screen's centre.
    opener.hide();
    CentreOnOpener(dialog);
    EXPECT_LE((dialog.geometry().center() - area.center()).manhattanLength(), 2);
}

// Pages in TPageScrollAreas make a notebook as wide as its widest page
// needs: at its minimum width each page shows whole across, also one taller
// than the notebook, which scrolls up and down only.
TEST(PageScrollArea, ANotebookAtItsMinimumShowsEachPageWholeAcross) {
    QTabWidget notebook;
    for (const int width : {300, 520}) {
        auto* page = new QWidget;
        auto* content = new QLabel("content", page);
        content->setMinimumSize(width, 400);
        (new QVBoxLayout(page))->addWidget(content);
        notebook.addTab(new TPageScrollArea(page), QString::number(width));
    }
    notebook.resize(notebook.minimumSizeHint().width(), 200);
    notebook.show();
    for (int i = 0; i < notebook.count(); ++i) {
        notebook.setCurrentIndex(i);
        QApplication::processEvents();
        const auto* scroll = static_cast<QScrollArea*>(notebook.widget(i));
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << i;
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << i;
        EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus) << "no stop of the Tab key";
    }
}

}  // namespace
}  // namespace ui
