/*
 * Keeps the program's single cursor value and mirrors it as at most one entry on Qt's override
 * stack: pushed on leaving Default, changed in place between the other cursors, popped on
 * returning to Default.
 */
#include "platform/ui/screen_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui {
namespace {

TCursor gCursor = TCursor::Default;
bool gPushed = false;  // our entry is on Qt's override stack

}  // namespace

TCursor ScreenCursor() { return gCursor; }

void SetScreenCursor(TCursor cursor) {
    // Returning on an unchanged value keeps a repeated set from pushing a second entry.
    if (cursor == gCursor) return;
    gCursor = cursor;
    if (cursor == TCursor::Default) {
        if (gPushed) QGuiApplication::restoreOverrideCursor();
        gPushed = false;
        return;
    }
    const Qt::CursorShape shape = cursor == TCursor::HourGlass ? Qt::WaitCursor : Qt::WhatsThisCursor;
    if (gPushed) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        gPushed = true;
    }
}

}  // namespace ui
