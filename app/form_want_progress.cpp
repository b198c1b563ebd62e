/*
 * Builds the borderless progress window and paints each progress step at once. Queued non-input
 * events are run, so the window is drawn while the want list is made outside the event loop.
 */
#include "app/form_want_progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {
// The holder shared by ShowFormWantProg and FormWantProg; it yields the open window or makes one.
ui::TSingleWindow<TFormWantProg> gFormWantProg;
}

TFormWantProg::TFormWantProg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("FormWantProg");
    setAttribute(Qt::WA_ShowWithoutActivating);
    LabelText = new QLabel("Generating want list for all titles...", this);
    LabelText->setObjectName("LabelText");
    Gauge = new QProgressBar(this);
    Gauge->setObjectName("Gauge");
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    LabelTitle = new QLabel("Loading...", this);
    LabelTitle->setObjectName("LabelTitle");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelText);
    layout->addWidget(Gauge);
    layout->addWidget(LabelTitle);
    setFixedSize(360, 96);
    // Centred on the available area of its screen.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

void TFormWantProg::SetProgress(int percent, const std::string& title) {
    Gauge->setValue(percent);
    LabelTitle->setText(QString::fromStdString(title));
    if (isVisible()) {
        repaint();
        // User input is excluded, so clicks and keys cannot start other work during the run; only
        // painting and other queued events are handled.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

TFormWantProg& ShowFormWantProg() {
    return gFormWantProg.Show([] { return new TFormWantProg; });
}

TFormWantProg* FormWantProg() { return gFormWantProg.Get(); }

}  // namespace panelvault
