#include "platform/ui/help_mode.h"

#include <QApplication>
#include <QCursor>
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
// the hint for the hide pause. In help mode the hint comes up as soon as
// the mouse enters its control, as the help mode's short hint pause asks;
// Qt's own wait before a tool tip is its style's and cannot be set.
class THintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter && gHelpMode) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && !widget->toolTip().isEmpty())
                QToolTip::showText(QCursor::pos(), widget->toolTip(), widget, {}, gPauses.HideTimeout);
            return false;
        }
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
