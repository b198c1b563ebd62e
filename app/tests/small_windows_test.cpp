// The small windows: single instances that a close frees, the preview's
// layout, the about box's Close, the progress gauge, the splash steps, the
// help hook and the engine's private directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/about_box.h"
#include "app/form_preview.h"
#include "app/form_progress.h"
#include "app/form_splash.h"
#include "app/startup/help_hook.h"
#include "app/startup/private_dir.h"
#include "platform/os/tests/temp_dir.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace panelvault {
namespace {

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(SmallWindowsTest, ClosingThePreviewAndPrintingAgainMakesANewWindow) {
    TFormPreview* first = &ShowFormPreview();
    EXPECT_EQ(first->windowTitle(), "Panelvault Report Preview");
    EXPECT_EQ(&ShowFormPreview(), first) << "one instance while open";
    QPointer<TFormPreview> watch(first);
    first->CmdClose->click();
    FlushDeletes();
    EXPECT_TRUE(watch.isNull()) << "closing frees the window";
    EXPECT_EQ(FormPreview(), nullptr);
    TFormPreview& second = ShowFormPreview();
    EXPECT_TRUE(second.isVisible());
    second.close();
    FlushDeletes();
}

TEST(SmallWindowsTest, ThePreviewLaysOutItsPanelAndButtonsByItsSize) {
    TFormPreview preview;
    preview.resize(900, 700);
    preview.FormResize();
    EXPECT_EQ(preview.Panel1->geometry(), QRect(0, 0, 900, 625));
    EXPECT_EQ(preview.CmdClose->pos(), QPoint(900 - 141, 633));
    EXPECT_EQ(preview.CmdHelp->y(), 633);
}

TEST(SmallWindowsTest, ThePreviewSavesTheShownReportAsPdf) {
    testing_support::TempDir dir;
    ui::TScriptedPrompts prompts;
    ui::TScopedPrompts install(prompts);
    TFormPreview preview;
    int painted = 0;
    QObject::connect(preview.srwPreview1, &QPrintPreviewWidget::paintRequested, [&](QPrinter* printer) {
        QPainter painter(printer);
        painter.drawText(100, 100, "Report");
        ++painted;
    });
    prompts.Choose(dir.Path("report.pdf"));
    preview.SaveToFile();
    EXPECT_EQ(painted, 1);
    EXPECT_TRUE(dir.ReadFile("report.pdf").starts_with("%PDF"));
}

TEST(SmallWindowsTest, CloseInTheAboutBoxShowsTheMainWindow) {
    QWidget mainWindow;
    TAboutBox& box = ShowAboutBox([&] { mainWindow.show(); });
    EXPECT_EQ(box.windowTitle(), "About Panelvault 4.0...");
    EXPECT_EQ(box.ButtonOK->text(), "&Close");
    box.ButtonOK->click();
    FlushDeletes();
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(AboutBox(), nullptr);
}

TEST(SmallWindowsTest, TheProgressWindowIsOneInstanceUntilClosed) {
    TFormProgress& progress = ShowFormProgress();
    EXPECT_EQ(progress.windowTitle(), "Backing up data...");
    progress.SetGauge(42);
    EXPECT_EQ(ShowFormProgress().Gauge->value(), 42);
    progress.close();
    FlushDeletes();
    EXPECT_EQ(FormProgress(), nullptr);
    EXPECT_EQ(ShowFormProgress().Gauge->value(), 0);
    FormProgress()->close();
    FlushDeletes();
}

TEST(SmallWindowsTest, TheSplashShowsItsStep) {
    TFormSplash splash;
    EXPECT_EQ(splash.SplashLabel->text(), "Loading...");
    splash.show();
    splash.SetLabel("Checking data files...");
    splash.SetGauge(35);
    EXPECT_EQ(splash.SplashLabel->text(), "Checking data files...");
    EXPECT_EQ(splash.Gauge->value(), 35);
}

TEST(HelpHookTest, F1OpensTheHelpFileAtTheFocusedWindowsContext) {
    testing_support::TempDir dir;
    ui::TScriptedPrompts prompts;
    ui::TScopedPrompts install(prompts);
    THookHelpSystem hook(dir.Path("panelvault.chm"));
    QWidget window;
    window.setProperty("helpContext", 110);
    auto* edit = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &f1);
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"The help file " + dir.Path("panelvault.chm") +
                                                           " was not found."});

    dir.WriteFile("panelvault.chm", "help");
    QCoreApplication::sendEvent(edit, &f1);
    EXPECT_EQ(prompts.Urls(), std::vector<std::string>{"file://" + dir.Path("panelvault.chm") + "#110"});
}

TEST(PrivateDirectoryTest, IsTheUsersOwnAndGoesWithItsContents) {
    std::string path;
    {
        TPrivateDirectory first, second;
        path = first.Path();
        EXPECT_NE(first.Path(), second.Path());
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        std::ofstream(path + "result.DAT") << "left over";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace panelvault
