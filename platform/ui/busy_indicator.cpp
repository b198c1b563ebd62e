#include "platform/ui/busy_indicator.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

#include "platform/rtl/clock.h"

namespace ui {
namespace {

TBusyIndicator* gShown = nullptr;

// About one frame of a 60 Hz screen.
constexpr std::uint32_t kPaintIntervalMs = 16;

void PaintNow(QWidget& widget) {
    widget.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void DrawFolder(QPainter& painter, int left, int top) {
    painter.setPen(QColor(0x8a, 0x6d, 0x22));
    painter.setBrush(QColor(0xe8, 0xc1, 0x5a));
    painter.drawRect(left, top - 5, 22, 6);
    painter.drawRoundedRect(left, top, 56, 36, 3, 3);
}

void DrawSheet(QPainter& painter, QPointF centre, double turn) {
    painter.save();
    painter.translate(centre);
    painter.rotate(turn);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(-8, -10, 16, 20));
    for (int line = 0; line < 3; ++line) painter.drawLine(QPointF(-5, -5 + line * 5), QPointF(5, -5 + line * 5));
    painter.restore();
}

}  // namespace

TBusyAnimation::TBusyAnimation(QWidget* parent)
    : QWidget(parent), started_(rtl::TickCount()), timer_(new QTimer(this)) {
    setObjectName("Animate");
    setFixedSize(FrameSize());
    // Only a trigger to paint while an event loop runs: the frame itself
    // comes from the program's clock.
    QObject::connect(timer_, &QTimer::timeout, this, [this] { update(); });
    timer_->start(static_cast<int>(kFrameMs));
}

int TBusyAnimation::Frame() const {
    // The tick count wraps: the difference of two ticks does not.
    return static_cast<int>((rtl::TickCount() - started_) / kFrameMs % kFrameCount);
}

QImage TBusyAnimation::FramePicture(int frame) {
    QImage picture(FrameSize(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int kFromLeft = 24, kToLeft = 192, kFolderTop = 20;
    DrawFolder(painter, kFromLeft, kFolderTop);
    DrawFolder(painter, kToLeft, kFolderTop);
    // The sheet leaves the middle of one folder and lands in the other's
    // on an arc, turning once on the way.
    const double t = static_cast<double>(frame % kFrameCount) / (kFrameCount - 1);
    const double x = kFromLeft + 28 + t * (kToLeft - kFromLeft);
    const double y = kFolderTop + 12 - 22 * std::sin(std::numbers::pi * t);
    DrawSheet(painter, {x, y}, 360 * t);
    return picture;
}

void TBusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, FramePicture(Frame()));
}

TBusyIndicator::TBusyIndicator(const std::string& caption)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("ProgDlg");
    setWindowTitle(QString::fromStdString(caption));
    Animation = new TBusyAnimation(this);
    Label = new QLabel("Busy, please wait...", this);
    Bar = new QProgressBar(this);
    Bar->setRange(0, 100);
    Bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Animation, 0, Qt::AlignHCenter);
    layout->addWidget(Label);
    layout->addWidget(Bar);
    setFixedSize(320, 150);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TBusyIndicator::SetProgress(int percent) {
    if (Bar->value() == percent) return;
    Bar->setValue(percent);
    if (!isVisible()) return;
    // The tick count wraps: the difference of two ticks does not.
    if (percent < 100 && painted_ && rtl::TickCount() - *painted_ < kPaintIntervalMs) return;
    PaintNow(*this);
    // From the end of the paint: a slow paint does not make every change paint.
    painted_ = rtl::TickCount();
}

TBusyScope::TBusyScope(const std::string& caption) : indicator_(new TBusyIndicator(caption)), outer_(gShown) {
    indicator_->show();
    PaintNow(*indicator_);
    shownAt_ = rtl::TickCount();
    gShown = indicator_;
}

TBusyScope::~TBusyScope() {
    const std::uint32_t shownFor = rtl::TickCount() - shownAt_;
    if (shownFor < kLeastShownMs) rtl::Sleep(kLeastShownMs - shownFor);
    if (gShown == indicator_) gShown = outer_;
    indicator_->hide();
    delete indicator_;
}

void TBusyScope::SetProgress(int percent) { indicator_->SetProgress(percent); }

TBusyIndicator* ShownBusyIndicator() { return gShown; }

}  // namespace ui
