#pragma once
// TFormEditBooks: the title-editing dialog. It edits the main window's
// current title through its own table. Issues are tied to their title by
// its name, so "Update" carries a rename into the title's issues (with a
// changed publisher and volume) once the user agrees, and stores nothing
// when the user does not; a same-named title's issues are left alone. It keeps the quick-pick lists in step and shows
// the title in the main window. A new name longer than an issue can hold,
// or stored like another title's (the two would share their issues), is
// refused. "Cancel" drops the changes. A single
// instance, not modal.
#include "app/catalogue/title_issues.h"
#include "app/title_dialog.h"
#include "engine/components/query/vantrel_query.h"

namespace panelvault {

class TFormEditBooks : public TTitleDialog {
public:
    // Opens on the main window's current title.
    explicit TFormEditBooks(const TTitleDialogHost& host);

private:
    void FormCreate();
    // Asks about a rename first: answered No, neither the title nor its
    // issues change (a title renamed without them would hide them). Then
    // posts the title, carries a rename into its issues, shows it in the
    // main window and updates the quick-pick lists. Raises on the first
    // failure; what ran before stays done.
    bool Save() override;

    dataset::TComponentPtr<vantrel::TVantrelQuery> UpdateQuery_;
    TTitleValues before_;  // the title as the dialog opened on it
};

// The dialog's program-wide single instance: opens it, or raises the open one.
TFormEditBooks& ShowFormEditBooks(const TTitleDialogHost& host);
TFormEditBooks* FormEditBooks();

}  // namespace panelvault
