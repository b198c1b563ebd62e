#pragma once
// TFormSplash: the borderless window shown while the program starts: a
// picture, the gauge and the label `SplashLabel`. Start-up drives it; it has
// no behaviour of its own.
#include <QWidget>

#include "app/startup/startup_splash.h"

class QLabel;
class QProgressBar;

namespace panelvault {

class TFormSplash : public QWidget, public TStartupSplash {
public:
    explicit TFormSplash(QWidget* parent = nullptr);

    void SetLabel(const QString& text) override;
    void SetGauge(int percent) override;

    QLabel* Picture = nullptr;
    QProgressBar* Gauge = nullptr;
    QLabel* SplashLabel = nullptr;

private:
    void Repaint();
};

}  // namespace panelvault
