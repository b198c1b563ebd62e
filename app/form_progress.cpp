#include "app/form_progress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/ui/windows/window_placement.h"

namespace panelvault {
namespace {
ui::TSingleWindow<TFormProgress> gFormProgress;
}

TFormProgress::TFormProgress(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("FormProgress");
    setWindowTitle("Backing up data...");
    setFixedSize(407, 47);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName("Gauge");
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Gauge);
    ui::CentreOnOpener(*this);
}

void TFormProgress::SetGauge(int percent) {
    Gauge->setValue(percent);
    if (isVisible()) {
        repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

TFormProgress& ShowFormProgress() {
    return gFormProgress.Show([] { return new TFormProgress; });
}

TFormProgress* FormProgress() { return gFormProgress.Get(); }

}  // namespace panelvault
