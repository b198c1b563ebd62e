#include "app/busy_animation.h"

#include <QPainter>
#include <QTimer>

namespace panelvault {
namespace {

constexpr int kFrames = 16;
constexpr int kBlocks = 4;
constexpr int kFrameMs = 80;

}  // namespace

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % kFrames;
        update();
    });
    resize(sizeHint());
}

void TBusyAnimation::Play() {
    frame_ = 0;
    show();
    timer_->start();
    update();
}

void TBusyAnimation::Stop() { timer_->stop(); }

bool TBusyAnimation::Playing() const { return timer_->isActive(); }

void TBusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(area, 4, 4);
    // Blocks run from left to right, the first one brightest.
    const qreal step = area.width() / kFrames;
    for (int block = 0; block < kBlocks; ++block) {
        const int slot = (frame_ - block + kFrames) % kFrames;
        QColor colour = palette().color(QPalette::Highlight);
        colour.setAlphaF(1.0 - 0.2 * block);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(area.left() + slot * step + 2, area.top() + 4, step - 4, area.height() - 8), 2, 2);
    }
}

}  // namespace panelvault
