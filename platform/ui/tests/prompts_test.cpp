// The prompts: the test double answers from its script and records every
// question; the application's error box goes through the installed
// prompts; the Qt prompts map their buttons and the windows' filters.
#include "platform/ui/prompts/prompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/rtl/exception.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/prompts/qt_prompts.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace ui {
namespace {

TEST(ScriptedPrompts, AnswersInOrderAndRecordsWhatWasAsked) {
    TScriptedPrompts prompts;
    TScopedPrompts scope(prompts);
    prompts.Answer(TModalResult::Yes);
    prompts.Choose("/data/old/comic.db");
    prompts.Answer(TModalResult::No);
    prompts.Choose(std::nullopt);

    EXPECT_TRUE(Prompts().Confirm("Data files not found! Do you have existing Panvolt data?"));
    TFileDialogOptions options;
    options.Title = "Browse for data files...";
    options.Filter = "Panelvault Files (*.db, *.dat)|*.db;*.dat";
    options.DefaultExt = "*.db";
    EXPECT_EQ(Prompts().OpenFile(options), "/data/old/comic.db");
    EXPECT_FALSE(Prompts().Confirm("Delete the current issue?"));
    EXPECT_EQ(Prompts().ChooseFolder("Choose a directory for backups...", "/home"), std::nullopt);
    Prompts().Information("Done");  // a box with only OK needs no answer
    EXPECT_FALSE(Prompts().Confirm("Unscripted?")) << "an unanswered question is closed: No";
    EXPECT_TRUE(Prompts().OpenUrl("mailto:someone@example.org?Subject=Startup error"));

    const auto& asked = prompts.Asked();
    ASSERT_EQ(asked.size(), 7u);
    EXPECT_EQ(asked[0].Type, TMsgDlgType::Confirmation);
    EXPECT_EQ(asked[0].Buttons, TMsgDlgButtons::YesNo);
    EXPECT_EQ(asked[1].Kind, TPromptKind::OpenFile);
    EXPECT_EQ(asked[1].Options.Filter, "Panelvault Files (*.db, *.dat)|*.db;*.dat");
    EXPECT_EQ(asked[3].Options.InitialDir, "/home");
    EXPECT_EQ(prompts.Messages(), (std::vector<std::string>{"Data files not found! Do you have existing Panvolt data?",
                                                            "Delete the current issue?", "Done", "Unscripted?"}));
    EXPECT_EQ(prompts.Urls(), std::vector<std::string>{"mailto:someone@example.org?Subject=Startup error"});
    EXPECT_EQ(prompts.Unanswered(), 2) << "Done and Unscripted?";
    EXPECT_EQ(prompts.Pending(), 0);
}

TEST(ScriptedPrompts, TheErrorBoxShowsWhatTheControlsRaise) {
    TScriptedPrompts prompts;
    TScopedPrompts scope(prompts);
    InstallErrorBox();
    try {
        throw rtl::EDatabaseError("Field 'Notes' cannot hold the character U+0151");
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    try {
        throw rtl::EAbort();
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    rtl::SetExceptionHandler(nullptr);
    ASSERT_EQ(prompts.Asked().size(), 1u) << "EAbort stays silent";
    EXPECT_EQ(prompts.Asked()[0].Type, TMsgDlgType::Error);
    EXPECT_EQ(prompts.Asked()[0].Text, "Field 'Notes' cannot hold the character U+0151");
}

TEST(QtPrompts, FiltersTakeQtsForm) {
    EXPECT_EQ(QtFileFilter("Panelvault Files (*.db, *.dat)|*.db;*.dat"),
              "Panelvault Files (*.db, *.dat) (*.db *.dat)");
    EXPECT_EQ(QtFileFilter("Pictures|*.jpg; *.png|All files|*"), "Pictures (*.jpg *.png);;All files (*)");
    EXPECT_EQ(QtFileFilter(""), "");
}

// A dialog given a folder that does not exist starts in the nearest folder
// above it with no file name, instead of offering the folder's name as the
// file's.
TEST(QtPrompts, FileDialogsStartInTheNearestExistingFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string base = root.path().toStdString();
    ASSERT_TRUE(QDir(root.path()).mkdir("reports"));
    const struct {
        std::string Given, Start;
    } cases[] = {
        {base + "/reports", base + "/reports"},
        {base + "/Documents", base},
        {base + "/a/b/c", base},
        {base + "/reports/", base + "/reports"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExistingStartDirectory(c.Given), c.Start) << c.Given;

    QString directory, fileName = "unset";
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
                directory = dialog->directory().absolutePath();
                if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) fileName = edit->text();
                dialog->reject();
            }
    });
    TQtPrompts prompts;
    TFileDialogOptions options;
    options.Title = "Export data...";
    options.InitialDir = base + "/Documents";
    EXPECT_FALSE(prompts.SaveFile(options));
    EXPECT_EQ(directory.toStdString(), base);
    EXPECT_EQ(fileName.toStdString(), "");
}

// Presses the button of the message box the modal loop shows.
void PressWhenShown(QMessageBox::StandardButton button, QString* text) {
    QTimer::singleShot(0, [button, text] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible()) {
                *text = box->text();
                box->button(button)->click();
                return;
            }
        }
        PressWhenShown(button, text);
    });
}

TEST(QtPrompts, TheMessageBoxGivesTheButtonPressed) {
    TQtPrompts prompts;
    QString shown;
    PressWhenShown(QMessageBox::Yes, &shown);
    EXPECT_EQ(prompts.MessageDlg("Delete the current issue?", TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo),
              TModalResult::Yes);
    EXPECT_EQ(shown, "Delete the current issue?");
    PressWhenShown(QMessageBox::No, &shown);
    EXPECT_FALSE(prompts.Confirm("Delete record?"));
    PressWhenShown(QMessageBox::Cancel, &shown);
    EXPECT_EQ(prompts.MessageDlg("Save?", TMsgDlgType::Warning, TMsgDlgButtons::YesNoCancel), TModalResult::Cancel);
}

}  // namespace
}  // namespace ui
