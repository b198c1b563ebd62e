#include "platform/ui/program_starter.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtGlobal>

#include <filesystem>

namespace ui {
namespace {
TProgramStarter* gStarter = nullptr;
}

bool TDetachedStarter::Start(const TProgramStart& start) {
    if (!std::filesystem::path(start.Program).is_absolute()) return false;
    QProcess process;
    process.setProgram(QString::fromStdString(start.Program));
    QStringList arguments;
    for (const std::string& argument : start.Arguments) arguments << QString::fromStdString(argument);
    process.setArguments(arguments);
    process.setWorkingDirectory(QString::fromStdString(start.WorkingDirectory));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : start.AddedEnvironment)
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

bool TakeStartMinimised() {
    const QByteArray value = qgetenv(kStartMinimisedVariable);
    qunsetenv(kStartMinimisedVariable);
    return value == "1";
}

TProgramStarter& Starter() {
    static TDetachedStarter detached;
    return gStarter != nullptr ? *gStarter : detached;
}

TProgramStarter* SetStarter(TProgramStarter* starter) {
    TProgramStarter* previous = gStarter;
    gStarter = starter;
    return previous;
}

}  // namespace ui
