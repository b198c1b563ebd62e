#pragma once
// TTitleDialog: what the add-title and title-editing dialogs share: the
// title fields over a table of their own on books.dat, the Help/save/Cancel
// buttons, the user's fonts and help mode, and closing: a dialog closed
// another way than its buttons with changes pending saves them as its save
// button would, and a failed or declined save keeps it open.
#include <QWidget>

#include "app/title_dialog_host.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/ui/screen_cursor.h"

class QPushButton;

namespace panelvault {

class TTitleFields;

class TTitleDialog : public QWidget {
public:
    struct TLook {
        Qt::WindowFlags Flags;
        const char* ObjectName;
        const char* Caption;
        const char* SaveCaption;  // the caption of the button that saves
        const char* TableName;
    };

    TTitleDialog(const TTitleDialogHost& host, const TLook& look);
    ~TTitleDialog() override;

    vantrel::TVantrelTable& TableBooks() { return *TableBooks_; }

    TTitleFields* Fields = nullptr;
    QPushButton* CmdUpdate = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;

    void ApplyOptions();
    void CmdUpdateClick();
    void CmdCloseClick();
    void CmdHelpClick(bool down);

protected:
    // Opens the dialog's table with the user's options in force; the
    // dialogs then place it on the record they work on.
    void OpenTable();
    // Posts the title and makes it known; raises when that fails. False
    // when the user declined a question about it: nothing is stored and
    // the dialog stays open on the changes, as after a refusal.
    virtual bool Save() = 0;
    void closeEvent(QCloseEvent* event) override;

    TTitleDialogHost host_;
    // Declaration order is destruction order reversed: the source goes
    // before its table.
    dataset::TComponentPtr<vantrel::TVantrelTable> TableBooks_;
    dataset::TComponentPtr<dataset::TDataSource> DataBooks_;

private:
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

}  // namespace panelvault
