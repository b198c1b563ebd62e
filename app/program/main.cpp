// Panelvault: the collection program. Start-up shows the splash, checks,
// creates or upgrades the tables and fills the quick-pick lists before the
// main window appears; a start that must end (old-format data, a record of
// an interrupted run that cannot be settled, an error while starting)
// returns without entering the event loop, with status 1: only a normal end
// gives 0, so that a script or a launcher sees the start that stopped.
//
// One copy runs per program directory: a second start on a directory in
// use says so and ends with status 1 before any window shows.
//
// PANELVAULT_QUIT_AFTER_START=1 runs the start unattended (every question
// gets the answer of closing it, written to stderr) and quits once the main
// window is shown: the smoke test of a fresh machine. With
// PANELVAULT_STAY_UNTIL=<file> as well it stays until that file exists, so
// that a test can start a second copy beside it.
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/collection_windows.h"
#include "app/form_splash.h"
#include "app/main_form.h"
#include "app/options.h"
#include "app/program_icon.h"
#include "app/startup/private_dir.h"
#include "app/startup/program_start.h"
#include "app/startup/single_copy.h"
#include "engine/components/password_dialog/password_dialog.h"
#include "engine/components/session_list.h"
#include "engine/components/vantrel_session.h"
#include "platform/os/file_system.h"
#include "platform/os/program_lock.h"
#include "platform/rtl/exception_handler.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/app_paths.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace {

class TUnattendedPrompts : public ui::TScriptedPrompts {
public:
    ui::TModalResult MessageDlg(const std::string& text, ui::TMsgDlgType type, ui::TMsgDlgButtons buttons) override {
        std::cerr << "Panelvault: " << text << '\n';
        return TScriptedPrompts::MessageDlg(text, type, buttons);
    }
    bool OpenUrl(const std::string& url) override {
        std::cerr << "Panelvault: open " << url << '\n';
        return TScriptedPrompts::OpenUrl(url);
    }
};

bool QuitAfterStart() {
    const char* value = std::getenv("PANELVAULT_QUIT_AFTER_START");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Quits now, or once the file PANELVAULT_STAY_UNTIL names exists.
void QuitUnattended(QApplication& app) {
    const char* stayUntil = std::getenv("PANELVAULT_STAY_UNTIL");
    if (stayUntil == nullptr || *stayUntil == 0) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return;
    }
    std::cerr << "Panelvault: waiting for " << stayUntil << std::endl;
    auto* poll = new QTimer(&app);
    const std::string file = stayUntil;
    QObject::connect(poll, &QTimer::timeout, &app, [&app, file] {
        if (os::FileExists(file)) app.quit();
    });
    poll->start(100);
}

}  // namespace

int main(int argc, char** argv) {
    // The built-in browser's web engine shares its GL contexts with the
    // application's; this must be said before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const bool quitAfterStart = QuitAfterStart();
    TUnattendedPrompts unattended;
    std::unique_ptr<ui::TScopedPrompts> unattendedScope;
    if (quitAfterStart) unattendedScope = std::make_unique<ui::TScopedPrompts>(unattended);
    ui::InstallErrorBox();
    QApplication::setWindowIcon(panelvault::ProgramIcon());

    std::unique_ptr<os::ProgramLock> lock;  // held until the program ends
    std::optional<ui::AppPaths> paths;
    try {
        paths.emplace(ui::AppPaths::FromEnvironment());
        lock = panelvault::TakeSingleCopyLock(ui::DirectoryText(paths->ProgramDir()));
    } catch (...) {
        ui::Prompts().Error(rtl::ExceptionMessage(std::current_exception()));
    }
    if (!lock) return 1;

    vantrel::TSessionListScope sessions;
    vantrel::InstallPasswordDialog();
    try {
        panelvault::TPrivateDirectory privateDir;
        vantrel::DefaultSessionComponent()->SetPrivateDir(privateDir.Path());

        auto splash = std::make_unique<panelvault::TFormSplash>();
        splash->show();
        QCoreApplication::processEvents();
        QCoreApplication::setApplicationName("Panelvault 4.0");

        settings::TSettingsStore store(settings::TSettingsStore::DefaultPath());
        settings::TRegIniFile ini(store, panelvault::kSettingsRoot);
        auto mainForm = std::make_unique<panelvault::TMainForm>(&ini);
        mainForm->SetProgramDir(QString::fromStdString(ui::DirectoryText(paths->ProgramDir())));
        panelvault::TStartupContext context{*mainForm, *paths, ini, *splash};
        if (panelvault::FormCreate(context) == panelvault::TStartResult::MustEnd) return 1;
        splash.reset();

        if (quitAfterStart) QuitUnattended(app);
        const int result = app.exec();
        // The program ends with its main window: windows still open on the
        // tables go before the main window's tables do.
        panelvault::FreeCollectionWindows(*mainForm);
        return result;
    } catch (...) {
        ui::Prompts().Error(rtl::ExceptionMessage(std::current_exception()));
        return 1;
    }
}
