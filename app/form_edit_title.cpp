#include "app/form_edit_title.h"

#include "app/catalogue/title_lists.h"
#include "app/title_fields.h"
#include "platform/rtl/variant.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {

ui::TSingleWindow<TFormEditBooks>& Instance() {
    static ui::TSingleWindow<TFormEditBooks> instance;
    return instance;
}

}  // namespace

TFormEditBooks& ShowFormEditBooks(const TTitleDialogHost& host) {
    return Instance().Show([&host] { return new TFormEditBooks(host); });
}

TFormEditBooks* FormEditBooks() { return Instance().Get(); }

TFormEditBooks::TFormEditBooks(const TTitleDialogHost& host)
    : TTitleDialog(host, {.Flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint,
                          .ObjectName = "FormEditBooks",
                          .Caption = "Edit Series...",
                          .SaveCaption = "&Update",
                          .TableName = "books.dat"}),
      UpdateQuery_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    TableBooks_->SetIndexName("main");
    UpdateQuery_->SetDatabaseName(host_.TableBooks.DatabaseName());
    FormCreate();
}

void TFormEditBooks::FormCreate() {
    OpenTable();
    // The main window's title by its identity: by name, the first of two
    // same-named titles would be edited whichever the user chose.
    const dataset::TField& current = host_.TableBooks.FieldByName("ID");
    if (current.IsNull() || !TableBooks_->Locate("ID", rtl::Variant(current.AsInteger()), {}))
        TableBooks_->FindNearest({rtl::Variant(host_.TableBooks.FieldByName("Books").AsString())});
    // The controls start editing when the user changes a value.
    before_ = TitleValues(*TableBooks_);
}

bool TFormEditBooks::Save() {
    const bool editing = dataset::IsEditMode(TableBooks_->State());
    if (editing) {
        TableBooks_->UpdateRecord();  // what the controls hold, to be checked
        // A name kept as it was stays, whatever its length.
        const std::string typed = TableBooks_->FieldByName("Books").AsString();
        if (typed != before_.Books) CheckTitleLength(host_, typed);
        // A name its issues keep stays, even when another title shares it.
        if (IssueTitleOf(typed) != IssueTitleOf(before_.Books))
            CheckTitleNameFree(host_, typed, TableBooks_->FieldByName("ID").AsInteger());
    }
    // Asked before anything is stored: a title renamed without its issues
    // would no longer show them.
    const TTitleValues saved = TitleValues(*TableBooks_);
    const std::optional<TTitleRename> rename = RenameBetween(before_, saved);
    if (rename && !ui::Prompts().Confirm("Update \"" + before_.Books + "\" with changes?")) return false;
    if (editing) TableBooks_->Post();
    if (rename) {
        ui::TCursorScope hourglass(ui::TCursor::HourGlass);
        RenameTitleIssues(*UpdateQuery_, *rename);
    }
    RememberEditedTitle(host_.Settings, *UpdateQuery_, before_.Books, saved);
    ShowWrittenTitle(host_, TableBooks_->FieldByName("ID").AsInteger());
    return true;
}

}  // namespace panelvault
