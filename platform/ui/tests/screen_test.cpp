// The screen cursor over Qt's override stack, and the help mode's hints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <stdexcept>

#include "platform/ui/help_mode.h"
#include "platform/ui/screen_cursor.h"

namespace ui {
namespace {

// Reads the top of Qt's override-cursor stack, giving Qt::ArrowCursor when the stack is empty, so
// each check compares one shape.
Qt::CursorShape Shown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
}

TEST(ScreenCursor, OneValueOverQtsStack) {
    // Setting HourGlass twice then Help must still leave a single entry, which the Default below
    // removes.
    SetScreenCursor(TCursor::HourGlass);
    SetScreenCursor(TCursor::HourGlass);
    SetScreenCursor(TCursor::Help);
    EXPECT_EQ(Shown(), Qt::WhatsThisCursor);
    SetScreenCursor(TCursor::Default);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "however often it was set, one restore empties the stack";

    // Help is set before the scopes so there is a non-default cursor for them to put back.
    SetScreenCursor(TCursor::Help);
    try {
        // The scope sets HourGlass when made and restores the cursor it found when destroyed.
        TCursorScope outer(TCursor::HourGlass);
        EXPECT_EQ(Shown(), Qt::WaitCursor);
        {
            TCursorScope inner(TCursor::HourGlass);
        }
        EXPECT_EQ(Shown(), Qt::WaitCursor) << "a nested scope puts back what it found";
        // Throwing here makes unwinding destroy the outer scope, so the checks below cover the
        // error path.
        throw std::runtime_error("copy failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ScreenCursor(), TCursor::Help) << "restored also on error";
    EXPECT_EQ(Shown(), Qt::WhatsThisCursor);
    SetScreenCursor(TCursor::Default);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(HelpMode, HintsShowOnlyInHelpMode) {
    QLineEdit edit;
    edit.setToolTip("Type the title here");
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // Sends the ToolTip help event Qt raises on hover at (2,2) and reports whether a hint
    // appeared.
    const auto askHint = [&] {
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), edit.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&edit, &event);
        return QToolTip::isVisible();
    };

    // Starts outside help mode whatever an earlier test left behind.
    LeaveHelpMode(TCursor::Default);
    EXPECT_FALSE(HintsShown());
    EXPECT_FALSE(askHint());
    EXPECT_EQ(HintPauses(), kNormalPauses);

    EnterHelpMode();
    EXPECT_TRUE(HelpModeActive());
    EXPECT_EQ(ScreenCursor(), TCursor::Help);
    EXPECT_EQ(HintPauses(), kHelpModePauses);
    EXPECT_TRUE(askHint());
    EXPECT_EQ(QToolTip::text(), "Type the title here");
    // The hint is hidden and awaited first, so the enter check below cannot see the earlier one.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), edit.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&edit, &enter);
    EXPECT_TRUE(QToolTip::isVisible()) << "in help mode the hint comes on entering";

    // The argument is the cursor put back on leaving, checked at the end.
    LeaveHelpMode(TCursor::Default);
    // Qt lets a hidden hint fade out on its own timer.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    EXPECT_FALSE(askHint());
    QApplication::sendEvent(&edit, &enter);
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(ScreenCursor(), TCursor::Default);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace ui
