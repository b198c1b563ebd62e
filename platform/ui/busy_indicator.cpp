#include "platform/ui/busy_indicator.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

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

}  // namespace

TBusyIndicator::TBusyIndicator(const std::string& caption)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("ProgDlg");
    setWindowTitle(QString::fromStdString(caption));
    Label = new QLabel("Busy, please wait...", this);
    Bar = new QProgressBar(this);
    Bar->setRange(0, 100);
    Bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label);
    layout->addWidget(Bar);
    setFixedSize(320, 80);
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
    gShown = indicator_;
}

TBusyScope::~TBusyScope() {
    if (gShown == indicator_) gShown = outer_;
    indicator_->hide();
    delete indicator_;
}

void TBusyScope::SetProgress(int percent) { indicator_->SetProgress(percent); }

TBusyIndicator* ShownBusyIndicator() { return gShown; }

}  // namespace ui
