// Panelporter: converts a collection kept in the previous version's Paradox
// tables into the current tables, once, in its one window. The command
// line is ignored.
//
// PANELPORTER_UNATTENDED=1 runs it without a user: every box is answered
// as closing it would be, its text written to standard error, and the exit
// status is 0 when there was nothing to do or the conversion completed, 1
// when it stopped or another program had the collection.
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "converter/form_convert.h"
#include "engine/components/session_list.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/app_paths.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace {

class TUnattendedPrompts : public ui::TScriptedPrompts {
public:
    ui::TModalResult MessageDlg(const std::string& text, ui::TMsgDlgType type, ui::TMsgDlgButtons buttons) override {
        std::cerr << "Panelporter: " << text << '\n';
        return TScriptedPrompts::MessageDlg(text, type, buttons);
    }
};

bool Unattended() {
    const char* value = std::getenv("PANELPORTER_UNATTENDED");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Panelporter 1.0a");
    const bool unattended = Unattended();
    TUnattendedPrompts prompts;
    std::unique_ptr<ui::TScopedPrompts> promptsScope;
    if (unattended) promptsScope = std::make_unique<ui::TScopedPrompts>(prompts);
    ui::InstallErrorBox();

    vantrel::TSessionListScope sessions;
    try {
        const ui::AppPaths paths = ui::AppPaths::FromEnvironment();
        panelvault::TFormConvert form(paths.ProgramDir());
        form.show();
        // Without a window manager no activation may come; the first pass
        // of the event loop stands in for it (the run starts only once).
        QTimer::singleShot(0, &form, [&form] { form.FormActivate(); });
        if (unattended) {
            QTimer::singleShot(0, &app, [&form, &app] {
                if (form.Outcome()) app.quit();
            });
        }
        const int status = app.exec();
        if (form.Outcome() == panelvault::TConversionOutcome::Stopped ||
            form.Outcome() == panelvault::TConversionOutcome::Refused)
            return 1;
        return status;
    } catch (...) {
        ui::Prompts().Error(rtl::ExceptionMessage(std::current_exception()));
        return 1;
    }
}
