#pragma once
// TScriptedPrompts: the prompts of tests. Every question is recorded; the
// answers come from a script, in order. A prompt without a scripted answer
// is recorded as unanswered and gets the answer of closing it: OK for a box
// with only OK, No or Cancel for the others, nothing for a chooser.
// Opening a URL is recorded and succeeds.
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/prompts/prompts.h"

namespace ui {

enum class TPromptKind { Message, OpenFile, SaveFile, ChooseFolder, OpenUrl };

struct TPromptRecord {
    TPromptKind Kind = TPromptKind::Message;
    // The message, the chooser's title, or the URL.
    std::string Text;
    TMsgDlgType Type = TMsgDlgType::Information;
    TMsgDlgButtons Buttons = TMsgDlgButtons::Ok;
    TFileDialogOptions Options;  // file choosers; a folder chooser's InitialDir
    bool Answered = false;
};

class TScriptedPrompts : public TPrompts {
public:
    // The next message box gets `result`.
    void Answer(TModalResult result) { script_.push_back({false, result, {}}); }
    // The next chooser gets `path` (nothing: the user cancels).
    void Choose(std::optional<std::string> path) { script_.push_back({true, TModalResult::Cancel, std::move(path)}); }

    const std::vector<TPromptRecord>& Asked() const { return asked_; }
    // The texts of the message boxes shown, in order.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Urls() const;
    int Unanswered() const;
    // Script entries not used (a prompt the code should have shown).
    int Pending() const { return static_cast<int>(script_.size()); }
    void Clear();

    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> OpenFile(const TFileDialogOptions& options) override;
    std::optional<std::string> SaveFile(const TFileDialogOptions& options) override;
    std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initialDir) override;
    bool OpenUrl(const std::string& url) override;

private:
    struct TScripted {
        bool chooser;
        TModalResult result;
        std::optional<std::string> path;
    };
    std::optional<std::string> Chooser(TPromptKind kind, const std::string& title, const TFileDialogOptions& options);

    std::deque<TScripted> script_;
    std::vector<TPromptRecord> asked_;
};

}  // namespace ui
