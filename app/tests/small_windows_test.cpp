// The small windows: single instances that a close frees, the preview's
// layout, the about box's Close, the progress gauge, the splash steps, the
// help hook and the engine's private directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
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
#include "platform/ui/help_window.h"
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

// F1 opens the compiled-in page of the focused control's context in the
// one help window; a context without a page of its own, or none, shows the
// contents; a shortcut on F1 elsewhere does not take the key first.
TEST(HelpHookTest, F1OpensThePageOfTheFocusedControlsContext) {
    THookHelpSystem hook;
    QWidget window;
    auto* contentsShortcut = new QAction(&window);
    contentsShortcut->setShortcut(Qt::Key_F1);
    window.addAction(contentsShortcut);
    int shortcutRuns = 0;
    QObject::connect(contentsShortcut, &QAction::triggered, [&] { ++shortcutRuns; });
    auto* panel = new QWidget(&window);
    auto* edit = new QLineEdit(panel);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(panel);
    (new QVBoxLayout(panel))->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    const struct {
        QVariant windowContext;
        QVariant panelContext;
        QString page;
    } cases[] = {
        {110, {}, "qrc:/help/110.html"},
        {110, 122, "qrc:/help/122.html"},  // the nearest parent's
        {{}, {}, "qrc:/help/contents.html"},
        {9999, {}, "qrc:/help/contents.html"},  // no page of its own
    };
    for (const auto& c : cases) {
        window.setProperty("helpContext", c.windowContext);
        panel->setProperty("helpContext", c.panelContext);
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_F1);
        ASSERT_NE(ui::HelpWindow(), nullptr);
        EXPECT_EQ(ui::HelpWindow()->Page().toString(), c.page);
        EXPECT_FALSE(ui::HelpWindow()->Browser->toPlainText().isEmpty()) << c.page.toStdString();
    }
    EXPECT_EQ(shortcutRuns, 0);
    ui::HelpWindow()->close();
}

// One help window: contents, back and forward move through the pages seen.
TEST(HelpHookTest, HelpWindowGoesBackAndForwardAndToTheContents) {
    ShowHelpPage(110);
    ui::THelpWindow* help = ui::HelpWindow();
    ASSERT_NE(help, nullptr);
    ShowHelpPage(122);
    EXPECT_EQ(ui::HelpWindow(), help) << "a single instance";
    EXPECT_TRUE(help->CmdBack->isEnabled());
    EXPECT_FALSE(help->CmdForward->isEnabled());
    help->CmdBack->click();
    EXPECT_EQ(help->Page(), HelpPage(110));
    EXPECT_TRUE(help->CmdForward->isEnabled());
    help->CmdForward->click();
    EXPECT_EQ(help->Page(), HelpPage(122));
    help->CmdContents->click();
    EXPECT_EQ(help->Page(), HelpContentsPage());
    EXPECT_TRUE(help->Browser->toPlainText().contains("Getting help"));
    help->close();
}

// Every page has a title and the contents' links lead to pages that exist.
TEST(HelpHookTest, EveryPageHasATitleAndItsLinksLeadToPages) {
    const QStringList pages = QDir(":/help").entryList();
    EXPECT_EQ(pages.size(), 16);
    const QRegularExpression link("href=\"([^\"]+)\"");
    for (const QString& name : pages) {
        QFile file(":/help/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QRegularExpression("<title>[^<]+</title>"))) << name.toStdString();
        for (auto match = link.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            EXPECT_TRUE(QFile::exists(":/help/" + target)) << name.toStdString() << " -> " << target.toStdString();
        }
    }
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
