#pragma once
// TFormAddBooks: the add-title dialog. It inserts one title into books.dat
// through its own table; "Add" posts it, shows it in the main window and
// adds its name and publisher to the quick-pick lists, "Cancel" leaves
// nothing behind. A refused value (one the table refuses, a name longer
// than an issue can hold, or one stored like another title's, whose issues
// the two would share) keeps the dialog open on the record being
// inserted. A single instance, not modal,
// staying on top.
#include "app/title_dialog.h"

namespace panelvault {

class TFormAddBooks : public TTitleDialog {
public:
    explicit TFormAddBooks(const TTitleDialogHost& host);

private:
    void FormCreate();
    // Posts the title and makes it known; raises when the post fails.
    bool Save() override;
};

// The dialog's program-wide single instance: opens it, or raises the open one.
TFormAddBooks& ShowFormAddBooks(const TTitleDialogHost& host);
TFormAddBooks* FormAddBooks();

}  // namespace panelvault
