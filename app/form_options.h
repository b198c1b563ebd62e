#pragma once
// TFormOptions: the options dialog, where the user sets the data-entry
// font, the backup directory, the cover thumbnails, the title list's form
// and the cover transition. "Save Changes" writes them all, in one save,
// and applies them to this dialog and the main window; closing the window
// any other way leaves without saving. A single instance, opened without
// being modal.
#include <QWidget>

#include "app/options.h"
#include "platform/ui/screen_cursor.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace panelvault {

class TFormOptions : public QWidget {
public:
    explicit TFormOptions(TOptionsHost& host);
    ~TFormOptions() override;

    QTabWidget* PageControl = nullptr;
    QListWidget* FontBox = nullptr;
    QLineEdit* EditSize = nullptr;
    QCheckBox* CheckBold = nullptr;
    QCheckBox* CheckItalic = nullptr;
    QCheckBox* CheckUnderline = nullptr;
    QCheckBox* CheckStrike = nullptr;
    QLineEdit* EditDirectory = nullptr;
    QToolButton* EditDirectoryButton = nullptr;  // asks for the directory
    QCheckBox* CheckThumbs = nullptr;
    QGroupBox* RadioGrid = nullptr;
    QButtonGroup* RadioGridItems = nullptr;  // ids 0 "Grid", 1 "Tree"
    QComboBox* ComboTrans = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* CmdQuick = nullptr;
    QPushButton* CmdHelp = nullptr;

    void ApplyOptions();
    void BtnSaveClick();
    void CmdQuickClick();
    void CmdHelpClick(bool down);
    void EditDirectoryButtonClick();

    // The item index of the title-list radio group (-1: none checked).
    int RadioGridIndex() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void SelectFont(const QString& name);

    TOptionsHost& host_;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

// The dialog's program-wide single instance: opens it, or raises the open one.
TFormOptions& ShowFormOptions(TOptionsHost& host);
TFormOptions* FormOptions();

}  // namespace panelvault
