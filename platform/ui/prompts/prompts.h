#pragma once
// TPrompts: the one way the windows ask the user something or hand a link
// to the desktop: message boxes (information, warning, error, confirmation),
// open and save file choosers, the folder chooser, and opening a URL (a
// mail link, a web page). The program installs the Qt one (TQtPrompts);
// tests install TScriptedPrompts, which answers from a script and records
// what was asked. Texts are UTF-8.
//
// The installed object is not owned; it must outlive its installation.
#include <optional>
#include <string>

namespace ui {

enum class TMsgDlgType { Warning, Error, Information, Confirmation };
// YesNoDefaultNo: Yes and No with No the default button, for questions
// whose Yes loses data, so that Enter keeps it.
enum class TMsgDlgButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
enum class TModalResult { Ok, Cancel, Yes, No };

struct TFileDialogOptions {
    std::string Title;
    // Pairs of description and ';'-separated patterns, all separated by '|'
    // ("Panelvault Files (*.db, *.dat)|*.db;*.dat").
    std::string Filter;
    // Given to a typed name without extension ("db"; a leading "*." or "."
    // is ignored).
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName;
    // Open: the chosen file must exist (else only its directory must).
    bool FileMustExist = false;
    // Save: ask before a chosen file that exists is replaced. Off for a
    // command that appends to the file rather than replacing it.
    bool ConfirmOverwrite = true;
};

class TPrompts {
public:
    virtual ~TPrompts() = default;

    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
    // The chosen path, nothing when the user cancelled.
    virtual std::optional<std::string> OpenFile(const TFileDialogOptions& options) = 0;
    virtual std::optional<std::string> SaveFile(const TFileDialogOptions& options) = 0;
    virtual std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initialDir) = 0;
    // False when no program took the link.
    virtual bool OpenUrl(const std::string& url) = 0;

    void Information(const std::string& text) { MessageDlg(text, TMsgDlgType::Information, TMsgDlgButtons::Ok); }
    void Warning(const std::string& text) { MessageDlg(text, TMsgDlgType::Warning, TMsgDlgButtons::Ok); }
    void Error(const std::string& text) { MessageDlg(text, TMsgDlgType::Error, TMsgDlgButtons::Ok); }
    // A confirmation with Yes and No; true for Yes.
    bool Confirm(const std::string& text) {
        return MessageDlg(text, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) == TModalResult::Yes;
    }
    // The same for a deletion, or any question whose Yes loses data: No is
    // the default button.
    bool ConfirmDeletion(const std::string& text) {
        return MessageDlg(text, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoDefaultNo) == TModalResult::Yes;
    }
};

// The installed prompts; the Qt ones when none was installed.
TPrompts& Prompts();
// Installs `prompts` (null: back to the Qt ones) and returns the one it
// replaces (null for the Qt default).
TPrompts* SetPrompts(TPrompts* prompts);

// Installs prompts for its own lifetime.
class TScopedPrompts {
public:
    explicit TScopedPrompts(TPrompts& prompts) : previous_(SetPrompts(&prompts)) {}
    ~TScopedPrompts() { SetPrompts(previous_); }
    TScopedPrompts(const TScopedPrompts&) = delete;
    TScopedPrompts& operator=(const TScopedPrompts&) = delete;

private:
    TPrompts* previous_;
};

// Makes the application's exception handler (rtl::HandleException, where
// the controls send what their event handlers raise) show the message as
// an error box through Prompts(); EAbort stays silent.
void InstallErrorBox();

}  // namespace ui
