#pragma once
// TFormWantProg: the progress of the want list of every title: a gauge, the
// title being worked on and "Generating want list for all titles...".
// Borderless, on top, centred; shown without taking the focus, so that the
// want-list window stays the active one. The want-list window shows it as
// the one instance and closes it when done; closing frees it.
#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

namespace panelvault {

class TFormWantProg : public QWidget {
public:
    explicit TFormWantProg(QWidget* parent = nullptr);

    QProgressBar* Gauge = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelText = nullptr;

    // 0 to 100 per cent and the title at work; painted at once, as the
    // work runs outside the event loop.
    void SetProgress(int percent, const std::string& title);
};

TFormWantProg& ShowFormWantProg();
TFormWantProg* FormWantProg();

}  // namespace panelvault
