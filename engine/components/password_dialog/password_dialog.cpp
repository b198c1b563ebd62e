#include "engine/components/password_dialog/password_dialog.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

#include <memory>

#include "engine/components/password_dialog_seam.h"
#include "engine/components/vantrel_session.h"
#include "platform/rtl/ansi_text.h"

namespace vantrel {
namespace {

// Engine text is single-byte Windows-1252: a character without a byte there
// cannot be part of a table's password, so the edit does not take it.
class TAnsiValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        std::string ansi;
        char32_t bad = 0;
        return rtl::TryUtf8ToAnsi(input.toStdString(), ansi, bad) ? Acceptable : Invalid;
    }
};

std::string EngineText(const QString& text) {
    std::string ansi;
    char32_t bad = 0;
    if (!rtl::TryUtf8ToAnsi(text.toStdString(), ansi, bad)) ansi.clear();
    return ansi;
}

QPushButton* MakeButton(QWidget* parent, const char* objectName, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TVantrelPasswordDialog::TVantrelPasswordDialog(TVantrelSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName("VantrelPasswordDialog");
    setWindowTitle("Enter password");
    setFixedSize(273, 132);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    GroupBox1 = new QGroupBox("Password", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, 257, 81);

    Edit = new QLineEdit(GroupBox1);
    Edit->setObjectName("Edit");
    Edit->setGeometry(16, 18, 225, 21);
    Edit->setEchoMode(QLineEdit::Password);
    Edit->setStyleSheet("lineedit-password-character: 42");  // '*'
    Edit->setValidator(new TAnsiValidator(Edit));

    AddButton = MakeButton(GroupBox1, "AddButton", "&Add", {16, 46, 65, 25});
    AddButton->setEnabled(false);
    RemoveButton = MakeButton(GroupBox1, "RemoveButton", "&Remove", {88, 46, 65, 25});
    RemoveButton->setEnabled(false);
    RemoveAllButton = MakeButton(GroupBox1, "RemoveAllButton", "Re&move all", {160, 46, 81, 25});

    OKButton = MakeButton(this, "OKButton", "&OK", {109, 98, 75, 25});
    OKButton->setDefault(true);
    OKButton->setEnabled(false);
    CancelButton = MakeButton(this, "CancelButton", "Cancel", {190, 98, 75, 25});

    setTabOrder(Edit, AddButton);
    setTabOrder(AddButton, RemoveButton);
    setTabOrder(RemoveButton, RemoveAllButton);
    setTabOrder(RemoveAllButton, OKButton);
    setTabOrder(OKButton, CancelButton);

    connect(Edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
    connect(RemoveAllButton, &QPushButton::clicked, this, [this] { RemoveAllButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    // Escape closes as Cancel does (QDialog's reject).
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    Edit->setFocus();
}

void TVantrelPasswordDialog::EditChange() {
    const bool hasText = !Edit->text().isEmpty();
    AddButton->setEnabled(hasText);
    RemoveButton->setEnabled(hasText);
    OKButton->setEnabled(hasText || passwordAdded_);
}

void TVantrelPasswordDialog::AddButtonClick() {
    session_.AddPassword(EngineText(Edit->text()));
    passwordAdded_ = true;
    Edit->clear();
    // Clearing an empty edit changes nothing, so the buttons follow here too.
    EditChange();
    Edit->setFocus();
}

void TVantrelPasswordDialog::RemoveButtonClick() {
    session_.RemovePassword(EngineText(Edit->text()));
    Edit->clear();
    Edit->setFocus();
}

void TVantrelPasswordDialog::RemoveAllButtonClick() {
    session_.RemoveAllPasswords();
    Edit->setFocus();
}

void TVantrelPasswordDialog::OKButtonClick() {
    // After an Add the edit may be empty; the session ignores that.
    session_.AddPassword(EngineText(Edit->text()));
    accept();
}

bool ShowPasswordDialog(TVantrelSession& session) {
    auto dialog = std::make_unique<TVantrelPasswordDialog>(session);
    return dialog->exec() == QDialog::Accepted;
}

void InstallPasswordDialog() { SetPasswordDialogRoutine(&ShowPasswordDialog); }

}  // namespace vantrel
