#pragma once
// TFormAddBooks: the add-title dialog. It inserts one title into books.dat
// through its own table; "Add" posts it, shows it in the main window and
// adds its name and publisher to the quick-pick lists, "Cancel" leaves
// nothing behind. A refused value (one the table refuses, or a name longer
// than an issue can hold) keeps the dialog open on the record being
// inserted. A single instance, not modal,
// staying on top.
#include <QWidget>

#include "app/title_dialog_host.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "platform/dataset/component/component.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/ui/screen_cursor.h"

class QPushButton;

namespace panelvault {

class TTitleFields;

class TFormAddBooks : public QWidget {
public:
    explicit TFormAddBooks(const TTitleDialogHost& host);
    ~TFormAddBooks() override;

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
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    // Posts the title and makes it known; raises when the post fails.
    void AddTitle();

    TTitleDialogHost host_;
    // Declaration order is destruction order reversed: the source goes
    // before its table.
    dataset::TComponentPtr<vantrel::TVantrelTable> TableBooks_;
    dataset::TComponentPtr<dataset::TDataSource> DataBooks_;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

// The dialog's program-wide single instance: opens it, or raises the open one.
TFormAddBooks& ShowFormAddBooks(const TTitleDialogHost& host);
TFormAddBooks* FormAddBooks();

}  // namespace panelvault
