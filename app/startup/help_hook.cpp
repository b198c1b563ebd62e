#include "app/startup/help_hook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QUrl>
#include <QWidget>

#include "platform/os/file_system.h"
#include "platform/ui/prompts/prompts.h"

namespace panelvault {

THookHelpSystem::THookHelpSystem(std::filesystem::path helpFile) : helpFile_(std::move(helpFile)) {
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

void THookHelpSystem::ShowHelp(int context) {
    const std::string file = os::ResolveName(helpFile_.string());
    if (!os::FileExists(file)) {
        ui::Prompts().Information("The help file " + helpFile_.string() + " was not found.");
        return;
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    if (context != 0) url.setFragment(QString::number(context));
    ui::Prompts().OpenUrl(url.toString().toStdString());
}

bool THookHelpSystem::eventFilter(QObject* watched, QEvent* event) {
    // One request per key press: the event reaches the filter once for the
    // focused widget, not again for its parents.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        watched->isWidgetType() && watched == QApplication::focusWidget()) {
        ShowHelp(HelpContextOf(watched));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace panelvault
