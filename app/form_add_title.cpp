/*
 * Keeps one add-title dialog for the whole program, which opens its own books table and starts an
 * insert with three flags cleared. On save it checks the typed name, posts the record, records the
 * title for the quick-pick lists and selects it in the main window.
 */
#include "app/form_add_title.h"

#include "app/catalogue/title_lists.h"
#include "app/title_fields.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {

ui::TSingleWindow<TFormAddBooks>& Instance() {
    static ui::TSingleWindow<TFormAddBooks> instance;
    return instance;
}

}  // namespace

TFormAddBooks& ShowFormAddBooks(const TTitleDialogHost& host) {
    return Instance().Show([&host] { return new TFormAddBooks(host); });
}

TFormAddBooks* FormAddBooks() { return Instance().Get(); }

TFormAddBooks::TFormAddBooks(const TTitleDialogHost& host)
    // No border icons; it stays above the main window while a title is typed.
    : TTitleDialog(host, {.Flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowStaysOnTopHint,
                          .ObjectName = "FormAddBooks",
                          .Caption = "Add Series...",
                          .SaveCaption = "&Add",
                          .TableName = "books.DAT"}) {
    FormCreate();
}

void TFormAddBooks::FormCreate() {
    OpenTable();
    TableBooks_->Insert();
    // The three flags are written explicitly, so the new record holds false in each before the
    // user touches any control.
    for (const char* flag : {"Current", "Subscribed", "Anthology"})
        TableBooks_->FieldByName(flag).SetAsBoolean(false);
}

bool TFormAddBooks::Save() {
    // When the record is not in edit mode, nothing is checked or posted, and only the remember and
    // show steps run.
    if (dataset::IsEditMode(TableBooks_->State())) {
        TableBooks_->UpdateRecord();  // what the controls hold, to be checked
        const std::string books = TableBooks_->FieldByName("Books").AsString();
        CheckTitleLength(host_, books);
        // std::nullopt excludes no title from the name check, because the record being inserted
        // has no stored counterpart yet.
        CheckTitleNameFree(host_, books, std::nullopt);
        TableBooks_->Post();
    }
    // This runs after Post, so the values remembered and the ID shown come from the record as
    // stored.
    RememberAddedTitle(host_.Settings, TitleValues(*TableBooks_));
    ShowWrittenTitle(host_, TableBooks_->FieldByName("ID").AsInteger());
    return true;
}

}  // namespace panelvault
