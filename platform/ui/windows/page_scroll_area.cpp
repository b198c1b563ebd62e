#include "platform/ui/windows/page_scroll_area.h"

#include <QStyle>

#include <algorithm>

namespace ui {

TPageScrollArea::TPageScrollArea(QWidget* page) {
    setWidget(page);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
}

QSize TPageScrollArea::minimumSizeHint() const {
    QSize size = QScrollArea::minimumSizeHint();
    if (const QWidget* page = widget()) {
        const int pageWidth = page->minimumSizeHint().expandedTo(page->minimumSize()).width();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        size.setWidth(std::max(size.width(), pageWidth + 2 * frameWidth() + bar));
    }
    return size;
}

}  // namespace ui
