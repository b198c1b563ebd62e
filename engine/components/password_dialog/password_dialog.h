#pragma once
// TVantrelPasswordDialog: the modal dialog in which the user adds passwords
// to, or removes them from, a session's password list when the engine opens
// an encrypted table whose password the list lacks. OK asks the engine to
// try the list again, Cancel gives up; passwords added stay in the list
// either way. The layout is fixed, as its controls are placed by position.
//
// Needs a running QApplication. InstallPasswordDialog makes sessions without
// an OnPassword handler use it.
#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace vantrel {

class TVantrelSession;

class TVantrelPasswordDialog : public QDialog {
public:
    // The session is not owned; it must outlive the dialog.
    explicit TVantrelPasswordDialog(TVantrelSession& session, QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* RemoveAllButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    bool PasswordAdded() const { return passwordAdded_; }

    void EditChange();
    void AddButtonClick();
    void RemoveButtonClick();
    void RemoveAllButtonClick();
    void OKButtonClick();

private:
    TVantrelSession& session_;
    bool passwordAdded_ = false;
};

// Shows the dialog modally for the session; true when closed with OK.
bool ShowPasswordDialog(TVantrelSession& session);
// Makes ShowPasswordDialog the sessions' password dialog.
void InstallPasswordDialog();

}  // namespace vantrel
