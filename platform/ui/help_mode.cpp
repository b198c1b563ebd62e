#include "platform/ui/help_mode.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace ui {
namespace {

bool gHelpMode = false;
bool gHints = true;  // Qt's default until a window decides
THintPauses gPauses = kNormalPauses;

// Eats every tool-tip request while hints are off; while they are on, shows
// the hint for the hide pause.
class THintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        if (!gHints) {
            QToolTip::hideText();
            return true;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->toolTip().isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget, {},
                           gPauses.HideTimeout);
        return true;
    }
};

void InstallFilter() {
    static QPointer<QObject> filter;
    if (!filter.isNull() || qApp == nullptr) return;
    filter = new THintFilter(qApp);  // owned by the application
    qApp->installEventFilter(filter);
}

}  // namespace

void EnterHelpMode() {
    InstallFilter();
    SetScreenCursor(TCursor::Help);
    gHelpMode = true;
    gHints = true;
    gPauses = kHelpModePauses;
}

void LeaveHelpMode(TCursor restore) {
    InstallFilter();
    SetScreenCursor(restore);
    gHelpMode = false;
    gHints = false;
    gPauses = kNormalPauses;
    QToolTip::hideText();
}

bool HelpModeActive() { return gHelpMode; }
bool HintsShown() { return gHints; }
THintPauses HintPauses() { return gPauses; }

}  // namespace ui
