#include "converter/form_convert.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace panelvault {

TFormConvert::TFormConvert(std::filesystem::path programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      conversion_(std::move(programDir), *this) {
    setObjectName("FormConvert");
    setWindowTitle("Panelporter");
    auto* layout = new QVBoxLayout(this);
    panel1_ = new QLabel(this);
    panel1_->setObjectName("Panel1");
    panel1_->setAlignment(Qt::AlignCenter);
    panel1_->setFrameShape(QFrame::Panel);
    panel1_->setFrameShadow(QFrame::Sunken);
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName("Gauge");
    gauge_->setTextVisible(false);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->hide();
    layout->addWidget(panel1_);
    layout->addWidget(gauge_);
    resize(360, 90);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
}

TFormConvert::~TFormConvert() = default;

bool TFormConvert::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

void TFormConvert::FormActivate() {
    if (started_) return;
    started_ = true;
    outcome_ = conversion_.Activate();
    if (*outcome_ != TConversionOutcome::Stopped) close();
}

void TFormConvert::SetStatus(const std::string& text, bool repaint) {
    panel1_->setText(QString::fromStdString(text));
    if (repaint) panel1_->repaint();
}

void TFormConvert::ShowGauge() { gauge_->show(); }

void TFormConvert::SetGaugeMax(int maximum) { gauge_->setMaximum(std::max(maximum, 1)); }

void TFormConvert::SetGauge(int position) { gauge_->setValue(std::min(position, gauge_->maximum())); }

}  // namespace panelvault
