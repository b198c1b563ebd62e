#pragma once
// TPageScrollArea: a notebook page that scrolls up and down but keeps its
// width: its minimum is as wide as its page needs beside a vertical scroll
// bar, so a notebook no narrower than its minimum shows each page whole
// across, none behind a horizontal scroll bar. It is no stop of the Tab
// key; the page's controls are.
#include <QScrollArea>

namespace ui {

class TPageScrollArea : public QScrollArea {
public:
    // Takes `page` over.
    explicit TPageScrollArea(QWidget* page);

    QSize minimumSizeHint() const override;
};

}  // namespace ui
