// The password dialog, offscreen: its layout and enabling rules, the
// session's password list after Add, Remove, Remove all, OK and Cancel, and
// an encrypted table opened once the dialog supplied its password.
#include "engine/components/password_dialog/password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "engine/components/password_dialog_seam.h"
#include "engine/components/tests/session_fixture.h"
#include "engine/support/core/engine_error.h"

namespace vantrel {
namespace {

class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
const auto* const gQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

class PasswordDialog : public SessionTest {
protected:
    int PasswordCount() { return Default().GetEngineSession()->PasswordCount(); }
    bool HasPassword(const std::string& text) { return Default().GetEngineSession()->HasPassword(text); }
};

// Runs `answer` on the dialog once the modal loop shows it.
void AnswerDialog(std::function<void(TVantrelPasswordDialog&)> answer) {
    QTimer::singleShot(0, [answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<TVantrelPasswordDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                answer(*dialog);
                return;
            }
        }
        AnswerDialog(answer);  // not shown yet
    });
}

TEST_F(PasswordDialog, StartsWithOnlyCancelAndRemoveAllUsable) {
    TVantrelPasswordDialog dialog(Default());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Enter password");
    EXPECT_EQ(dialog.size(), QSize(273, 132));
    EXPECT_EQ(dialog.GroupBox1->title(), "Password");
    EXPECT_EQ(dialog.Edit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.OKButton->isDefault());
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit);

    struct Control {
        QWidget* Widget;
        QRect Geometry;
        QString Caption;
        bool Enabled;
    };
    const Control controls[] = {
        {dialog.GroupBox1, {8, 8, 257, 81}, "Password", true},
        {dialog.Edit, {16, 18, 225, 21}, "", true},
        {dialog.AddButton, {16, 46, 65, 25}, "&Add", false},
        {dialog.RemoveButton, {88, 46, 65, 25}, "&Remove", false},
        {dialog.RemoveAllButton, {160, 46, 81, 25}, "Re&move all", true},
        {dialog.OKButton, {109, 98, 75, 25}, "&OK", false},
        {dialog.CancelButton, {190, 98, 75, 25}, "Cancel", true},
    };
    for (const Control& c : controls) {
        EXPECT_EQ(c.Widget->geometry(), c.Geometry) << c.Widget->objectName().toStdString();
        EXPECT_EQ(c.Widget->isEnabled(), c.Enabled) << c.Widget->objectName().toStdString();
        if (auto* button = qobject_cast<QPushButton*>(c.Widget)) {
            EXPECT_EQ(button->text(), c.Caption);
        }
    }
    // Tab order: edit, Add, Remove, Remove all, OK, Cancel.
    QWidget* expected[] = {dialog.AddButton, dialog.RemoveButton, dialog.RemoveAllButton, dialog.OKButton,
                           dialog.CancelButton};
    QWidget* widget = dialog.Edit;
    for (QWidget* next : expected) {
        widget = widget->nextInFocusChain();
        EXPECT_EQ(widget, next) << next->objectName().toStdString();
    }
}

TEST_F(PasswordDialog, AddAndRemoveChangeTheSessionsList) {
    TVantrelPasswordDialog dialog(Default());
    dialog.show();
    QTest::keyClicks(dialog.Edit, "Batman");
    EXPECT_TRUE(dialog.AddButton->isEnabled());
    EXPECT_TRUE(dialog.RemoveButton->isEnabled());
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
    EXPECT_TRUE(HasPassword("Batman"));
    EXPECT_EQ(dialog.Edit->text(), "");
    EXPECT_FALSE(dialog.AddButton->isEnabled());
    EXPECT_FALSE(dialog.RemoveButton->isEnabled());
    EXPECT_TRUE(dialog.OKButton->isEnabled()) << "a password was added";

    QTest::keyClicks(dialog.Edit, "Robin");
    QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
    QTest::keyClicks(dialog.Edit, "Batman");
    QTest::mouseClick(dialog.RemoveButton, Qt::LeftButton);
    EXPECT_FALSE(HasPassword("Batman"));
    EXPECT_TRUE(HasPassword("Robin"));
    EXPECT_EQ(dialog.Edit->text(), "");
    QTest::mouseClick(dialog.RemoveAllButton, Qt::LeftButton);
    EXPECT_EQ(PasswordCount(), 0);
    EXPECT_TRUE(dialog.OKButton->isEnabled());
}

TEST_F(PasswordDialog, OKAddsTheTypedPasswordAndCancelKeepsTheAddedOnes) {
    AnswerDialog([](TVantrelPasswordDialog& dialog) {
        QTest::keyClicks(dialog.Edit, "Joker");
        QTest::keyClick(dialog.Edit, Qt::Key_Return);  // the default button
    });
    EXPECT_TRUE(ShowPasswordDialog(Default()));
    EXPECT_TRUE(HasPassword("Joker"));

    AnswerDialog([](TVantrelPasswordDialog& dialog) {
        QTest::keyClicks(dialog.Edit, "Riddler");
        QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);  // with an empty edit
    });
    EXPECT_TRUE(ShowPasswordDialog(Default()));
    EXPECT_EQ(PasswordCount(), 2) << "the empty text adds nothing";

    AnswerDialog([](TVantrelPasswordDialog& dialog) {
        QTest::keyClicks(dialog.Edit, "Penguin");
        QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
        QTest::keyClicks(dialog.Edit, "Typed only");
        QTest::keyClick(dialog.Edit, Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowPasswordDialog(Default()));
    EXPECT_TRUE(HasPassword("Penguin")) << "Cancel keeps what was added";
    EXPECT_FALSE(HasPassword("Typed only"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0) << "the dialog is freed";
}

TEST_F(PasswordDialog, AnEncryptedTableOpensWithThePasswordTheDialogGave) {
    auto database = Declare("Vault");
    database->Open();
    CreateTable(database->EngineDirectory(), "secrets", "opensesame");
    const TPasswordDialogRoutine previous = SetPasswordDialogRoutine(nullptr);
    InstallPasswordDialog();

    int shown = 0;
    AnswerDialog([&shown](TVantrelPasswordDialog& dialog) {
        ++shown;
        QTest::keyClicks(dialog.Edit, "opensesame");
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    });
    TDataCursor cursor(database->EngineDirectory());
    cursor.SetTableName("secrets");
    cursor.SetPasswordCallback(&Default(), &TVantrelSession::SessionPasswordCallback);
    EXPECT_NO_THROW(cursor.Open());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(cursor.IsOpen());
    EXPECT_TRUE(HasPassword("opensesame"));
    cursor.Close(false);
    SetPasswordDialogRoutine(previous);
}

}  // namespace
}  // namespace vantrel
