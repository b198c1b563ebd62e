#pragma once
// THelpWindow: the program's help, a window of HTML pages with a contents
// button and back and forward through the pages seen. One window for the
// whole program: showing a page again raises the open window on it.
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace ui {

class THelpWindow : public QWidget {
public:
    // `contents` is the page the contents button goes to.
    explicit THelpWindow(QUrl contents, QWidget* parent = nullptr);

    QToolButton* CmdContents = nullptr;
    QToolButton* CmdBack = nullptr;
    QToolButton* CmdForward = nullptr;
    QTextBrowser* Browser = nullptr;

    void ShowPage(const QUrl& page);
    QUrl Page() const;
    const QUrl& Contents() const { return contents_; }

private:
    QUrl contents_;
};

// Shows `page` in the help window, making the window when none is open;
// while a modal dialog runs, the window belongs to the dialog.
THelpWindow& ShowHelpWindow(const QUrl& contents, const QUrl& page);
// The open help window, or null.
THelpWindow* HelpWindow();

}  // namespace ui
