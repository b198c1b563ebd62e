#pragma once
// TFormStart: the restart program's one window, shown minimised. Once a
// second it looks whether the collection program of its directory is still
// running (that directory's single-copy lock is held); when it is not, it
// starts the collection program minimised and the restart program ends.
//
// The restart program lives in the program directory (a restore writes it
// there), so its own directory is the one whose lock counts; the collection
// program's executable is elsewhere and is named on the command line.
#include <QTimer>
#include <QWidget>

#include <string>

#include "platform/ui/program_starter.h"

namespace panelvault {

inline constexpr const char* kStarterCaption = "Panelvault Starter";
inline constexpr const char* kStarterTitle = "VozeRizoder";
inline constexpr int kStarterInterval = 1000;  // ms

class TFormStart : public QWidget {
public:
    // `program` is the collection program's absolute path; `ownDirectory`
    // the restart program's directory.
    TFormStart(std::string program, std::string ownDirectory, QWidget* parent = nullptr);

    void FormCreate();
    // One look at the lock: starts the program item and ends when it is free.
    void Timer1Timer();

    QTimer* Timer1;
    // The program item: the collection program, started minimised.
    ui::TProgramStart AHMAppStarter1;

private:
    std::string ownDirectory_;
};

}  // namespace panelvault
