#pragma once
// THookHelpSystem: routes the program's help requests to its help pages,
// which are compiled into the program, one per help context and a contents
// page. While it exists, F1 in any window asks for the help context of the
// focused control (the nearest one of its parents that has one, in the
// "helpContext" property) and shows its page in the help window.
#include <QObject>
#include <QUrl>

namespace panelvault {

// The page of a help context; the contents for 0 and for a context
// without a page of its own.
QUrl HelpPage(int context);
QUrl HelpContentsPage();
bool HasHelpPage(int context);
// Shows one context's page in the help window (0: the contents).
void ShowHelpPage(int context);

class THookHelpSystem : public QObject {
public:
    // Installs itself on the application.
    THookHelpSystem();
    ~THookHelpSystem() override;

    void ShowHelp(int context) { ShowHelpPage(context); }
    // The help context of a control: its own or its nearest parent's.
    static int HelpContextOf(const QObject* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace panelvault
