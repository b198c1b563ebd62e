#include "platform/ui/prompts/scripted_prompts.h"

#include <algorithm>

namespace ui {

std::vector<std::string> TScriptedPrompts::Messages() const {
    std::vector<std::string> texts;
    for (const TPromptRecord& record : asked_)
        if (record.Kind == TPromptKind::Message) texts.push_back(record.Text);
    return texts;
}

std::vector<std::string> TScriptedPrompts::Urls() const {
    std::vector<std::string> urls;
    for (const TPromptRecord& record : asked_)
        if (record.Kind == TPromptKind::OpenUrl) urls.push_back(record.Text);
    return urls;
}

int TScriptedPrompts::Unanswered() const {
    return static_cast<int>(std::count_if(asked_.begin(), asked_.end(), [](const TPromptRecord& record) {
        return !record.Answered && record.Kind != TPromptKind::OpenUrl;
    }));
}

void TScriptedPrompts::Clear() {
    script_.clear();
    asked_.clear();
}

TModalResult TScriptedPrompts::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    TPromptRecord record{TPromptKind::Message, text, type, buttons, {}, false};
    const bool yesNo = buttons == TMsgDlgButtons::YesNo || buttons == TMsgDlgButtons::YesNoDefaultNo;
    TModalResult result = buttons == TMsgDlgButtons::Ok ? TModalResult::Ok
                          : yesNo                       ? TModalResult::No
                                                        : TModalResult::Cancel;
    if (!script_.empty() && !script_.front().chooser) {
        result = script_.front().result;
        script_.pop_front();
        record.Answered = true;
    }
    asked_.push_back(std::move(record));
    return result;
}

std::optional<std::string> TScriptedPrompts::Chooser(TPromptKind kind, const std::string& title,
                                                     const TFileDialogOptions& options) {
    TPromptRecord record{kind, title, TMsgDlgType::Information, TMsgDlgButtons::Ok, options, false};
    std::optional<std::string> path;
    if (!script_.empty() && script_.front().chooser) {
        path = script_.front().path;
        script_.pop_front();
        record.Answered = true;
    }
    asked_.push_back(std::move(record));
    return path;
}

std::optional<std::string> TScriptedPrompts::OpenFile(const TFileDialogOptions& options) {
    return Chooser(TPromptKind::OpenFile, options.Title, options);
}

std::optional<std::string> TScriptedPrompts::SaveFile(const TFileDialogOptions& options) {
    return Chooser(TPromptKind::SaveFile, options.Title, options);
}

std::optional<std::string> TScriptedPrompts::ChooseFolder(const std::string& title, const std::string& initialDir) {
    TFileDialogOptions options;
    options.InitialDir = initialDir;
    return Chooser(TPromptKind::ChooseFolder, title, options);
}

bool TScriptedPrompts::OpenUrl(const std::string& url) {
    asked_.push_back({TPromptKind::OpenUrl, url, TMsgDlgType::Information, TMsgDlgButtons::Ok, {}, true});
    return true;
}

}  // namespace ui
