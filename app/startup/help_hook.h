#pragma once
// THookHelpSystem: routes the program's help requests to its help file.
// While it exists, F1 in any window asks for the help context of the
// focused control (the nearest one of its parents that has one, in the
// "helpContext" property) and opens the help file through the prompts'
// link opener; a missing help file is reported instead.
#include <QObject>
#include <QString>

#include <filesystem>

namespace panelvault {

class THookHelpSystem : public QObject {
public:
    // Installs itself on the application; `helpFile` need not exist yet.
    explicit THookHelpSystem(std::filesystem::path helpFile);
    ~THookHelpSystem() override;

    const std::filesystem::path& HelpFile() const { return helpFile_; }
    // Shows the help of one context (0: the contents).
    void ShowHelp(int context);
    // The help context of a control: its own or its nearest parent's.
    static int HelpContextOf(const QObject* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::filesystem::path helpFile_;
};

}  // namespace panelvault
