#include "restart/form_start.h"

#include <QCoreApplication>

#include <utility>

#include "platform/os/program_lock.h"

namespace panelvault {

TFormStart::TFormStart(std::string program, std::string ownDirectory, QWidget* parent)
    : QWidget(parent), ownDirectory_(std::move(ownDirectory)) {
    setObjectName("FormStart");
    setWindowTitle(kStarterCaption);
    AHMAppStarter1.Program = std::move(program);
    AHMAppStarter1.AddedEnvironment[ui::kStartMinimisedVariable] = "1";
    Timer1 = new QTimer(this);
    Timer1->setInterval(kStarterInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    FormCreate();
    Timer1->start();
}

void TFormStart::FormCreate() { AHMAppStarter1.WorkingDirectory = ownDirectory_; }

void TFormStart::Timer1Timer() {
    if (os::ProgramLock::IsHeld(ownDirectory_)) return;
    Timer1->stop();
    // Nothing more can be done when the start fails: the user starts the
    // program by hand, as the README says.
    ui::Starter().Start(AHMAppStarter1);
    QCoreApplication::quit();
}

}  // namespace panelvault
