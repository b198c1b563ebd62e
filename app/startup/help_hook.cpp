#include "app/startup/help_hook.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QWidget>

#include "platform/ui/help_window.h"

namespace panelvault {
namespace {

QString PagePath(int context) { return QStringLiteral(":/help/%1.html").arg(context); }

}  // namespace

QUrl HelpContentsPage() { return QUrl("qrc:/help/contents.html"); }

bool HasHelpPage(int context) { return context != 0 && QFile::exists(PagePath(context)); }

QUrl HelpPage(int context) {
    if (!HasHelpPage(context)) return HelpContentsPage();
    return QUrl("qrc" + PagePath(context));
}

void ShowHelpPage(int context) { ui::ShowHelpWindow(HelpContentsPage(), HelpPage(context)); }

THookHelpSystem::THookHelpSystem() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

THookHelpSystem::~THookHelpSystem() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

int THookHelpSystem::HelpContextOf(const QObject* control) {
    for (; control != nullptr; control = control->parent()) {
        bool ok = false;
        const int context = control->property("helpContext").toInt(&ok);
        if (ok && context != 0) return context;
    }
    return 0;
}

bool THookHelpSystem::eventFilter(QObject* watched, QEvent* event) {
    // One request per key press: the event reaches the filter once for the
    // focused widget, not again for its parents.
    const bool f1 = (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
                    static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
                    static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
    if (!f1 || !watched->isWidgetType() || watched != QApplication::focusWidget())
        return QObject::eventFilter(watched, event);
    // F1 is the focused control's, before any shortcut of a menu can take it.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    ShowHelp(HelpContextOf(watched));
    return true;
}

}  // namespace panelvault
