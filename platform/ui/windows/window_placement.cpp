#include "platform/ui/windows/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ui {

void CentreOnOpener(QWidget& window) {
    const QWidget* opener = QApplication::activeWindow();
    if (opener == &window || (opener != nullptr && !opener->isVisible())) opener = nullptr;
    const QScreen* screen = opener != nullptr ? opener->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // Placed at the size it will show with: a window nobody sized yet takes
    // its layout's size when shown.
    if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
    const QRect area = screen->availableGeometry();
    const QPoint centre = opener != nullptr ? opener->frameGeometry().center() : area.center();
    QRect placed(QPoint(0, 0), window.size());
    placed.moveCenter(centre);
    // Kept whole on the screen where it can be: the title bar never above it.
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() - placed.width() + 1)));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height() + 1)));
    window.move(placed.topLeft());
}

}  // namespace ui
