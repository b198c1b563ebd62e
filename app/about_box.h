#pragma once
// TAboutBox: the program's about box with its version and a scrolling
// welcome text. "&Close" shows the main window (the caller says how, making
// it first when there is none) and closes the box; closing frees it.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;

namespace panelvault {

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(std::function<void()> showMainWindow, QWidget* parent = nullptr);

    QLabel* ProgramIcon = nullptr;
    QLabel* Version = nullptr;
    QTextBrowser* Credits = nullptr;
    QPushButton* ButtonOK = nullptr;

    void ButtonOKClick();

private:
    void ScrollCredits();

    std::function<void()> showMainWindow_;
    QTimer* scroll_ = nullptr;
};

// The version label's text: the program's version and how it was built.
QString AboutVersionText();

TAboutBox& ShowAboutBox(std::function<void()> showMainWindow);
TAboutBox* AboutBox();

}  // namespace panelvault
