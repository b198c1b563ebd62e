/*
 * Builds a fixed-size, borderless splash window with a framed caption panel, a 0–100 gauge and a
 * status label, and centres it on the primary screen. Each label or gauge update repaints at once
 * and lets pending non-input events through, so progress shows before the event loop runs.
 */
#include "app/form_splash.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace panelvault {

TFormSplash::TFormSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("FormSplash");
    setFixedSize(416, 206);

    Picture = new QLabel(this);
    Picture->setObjectName("Picture");
    Picture->setGeometry(8, 8, 400, 125);
    Picture->setAlignment(Qt::AlignCenter);
    Picture->setText("Panelvault 4.0");
    QFont font = Picture->font();
    font.setPointSize(28);
    font.setBold(true);
    Picture->setFont(font);
    Picture->setFrameShape(QFrame::Panel);

    Gauge = new QProgressBar(this);
    Gauge->setObjectName("Gauge");
    Gauge->setGeometry(8, 144, 400, 22);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);

    SplashLabel = new QLabel("Loading...", this);
    SplashLabel->setObjectName("SplashLabel");
    SplashLabel->setGeometry(8, 174, 400, 22);

    // Without a primary screen the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormSplash::SetLabel(const QString& text) {
    SplashLabel->setText(text);
    Repaint();
}

void TFormSplash::SetGauge(int percent) {
    Gauge->setValue(percent);
    Repaint();
}

void TFormSplash::Repaint() {
    // While hidden, nothing is painted and no events are processed, so updates before show() only
    // change the controls.
    if (!isVisible()) return;
    repaint();
    // Start-up runs before the event loop: let the window system show it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace panelvault
