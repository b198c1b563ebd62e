#pragma once
// TQtPrompts: the prompts as Qt shows them: QMessageBox over the window
// PromptOwner names, QFileDialog for files and folders, QDesktopServices
// for links. Needs a running QApplication.
#include <QString>

class QWidget;

#include "platform/ui/prompts/prompts.h"

namespace ui {

class TQtPrompts : public TPrompts {
public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> OpenFile(const TFileDialogOptions& options) override;
    std::optional<std::string> SaveFile(const TFileDialogOptions& options) override;
    std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initialDir) override;
    bool OpenUrl(const std::string& url) override;
};

// The window a box or chooser is shown over: a shown window that is kept
// above the others (the progress window of a backup or restore, a busy
// indicator), since a box of another window would come up under it and
// could not be reached; else the active window when it is shown; else none.
QWidget* PromptOwner();
// A prompt over a window kept above the others is kept above too, so that
// it stays over its owner.
void KeepAboveOwner(QWidget& prompt);

// The '|'-separated filter of TFileDialogOptions in Qt's form:
// "Text|*.a;*.b|All|*" becomes "Text (*.a *.b);;All (*)".
QString QtFileFilter(const std::string& filter);

// Where a file dialog starts for `dir`: the directory itself, or the nearest
// one above it that exists. Given a missing folder (no Documents in a new
// home, no reports/ before the first layout is saved), the dialog would
// take its name for the file's name and start in the folder above.
std::string ExistingStartDirectory(const std::string& dir);

}  // namespace ui
