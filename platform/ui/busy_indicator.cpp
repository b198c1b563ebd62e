#include "platform/ui/busy_indicator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <numbers>

#include "platform/rtl/clock.h"

namespace ui {
namespace {

TBusyIndicator* gShown = nullptr;

// About one frame of a 60 Hz screen.
constexpr std::uint32_t kPaintIntervalMs = 16;
// How long a show waits for the window system to show the indicator; a
// window manager maps a window within milliseconds.
constexpr int kExposeWaitMs = 1000;

// What runs while the work does: the windows' paints and the window
// system's notices, but nothing that starts other work of the program
// inside it (user input, timers, sockets).
constexpr QEventLoop::ProcessEventsFlags kWhileBusy =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;

void PaintNow(QWidget& widget) {
    widget.repaint();
    QCoreApplication::processEvents(kWhileBusy);
}

// A window that the window system has not shown yet drops its paints: a
// window manager maps a new window a moment after the show, and its first
// paint then comes with the exposure, which only an event loop takes in.
void WaitUntilExposed(QWidget& widget) {
    const QWindow* window = widget.windowHandle();
    if (window == nullptr) return;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents(kWhileBusy);
        if (window->isExposed() || waited.hasExpired(kExposeWaitMs)) return;
        QThread::msleep(1);
    }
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

void TBusyIndicator::Beat() {
    if (!isVisible()) return;
    Animation->repaint();
    QCoreApplication::processEvents(kWhileBusy);
}

// Turns away the window manager's close requests (a title bar's close box,
// Alt+F4) while the work runs: the work may be using the window's data.
class TBusyScope::TCloseGuard : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close || !event->spontaneous()) return false;
        event->ignore();
        return true;
    }
};

TBusyScope::TBusyScope(const std::string& caption)
    : closeGuard_(std::make_unique<TCloseGuard>()), indicator_(new TBusyIndicator(caption)), outer_(gShown) {
    QCoreApplication::instance()->installEventFilter(closeGuard_.get());
    indicator_->show();
    WaitUntilExposed(*indicator_);
    PaintNow(*indicator_);
    shownAt_ = rtl::TickCount();
    gShown = indicator_;
    heartbeat_.emplace([indicator = indicator_] { indicator->Beat(); }, kBeatMs);
}

TBusyScope::~TBusyScope() {
    heartbeat_.reset();
    const std::uint32_t shownFor = rtl::TickCount() - shownAt_;
    if (shownFor < kLeastShownMs) rtl::Sleep(kLeastShownMs - shownFor);
    if (gShown == indicator_) gShown = outer_;
    indicator_->hide();
    delete indicator_;
    QCoreApplication::instance()->removeEventFilter(closeGuard_.get());
}

void TBusyScope::SetProgress(int percent) { indicator_->SetProgress(percent); }

TBusyIndicator* ShownBusyIndicator() { return gShown; }

}  // namespace ui
