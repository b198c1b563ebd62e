#include "app/form_edit_title.h"

#include "app/catalogue_queries.h"
#include "app/quick_lists.h"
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

std::optional<int> Volume(const dataset::TField& field) {
    return field.IsNull() ? std::nullopt : std::optional<int>(field.AsInteger());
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
    oldBooks_ = TableBooks_->FieldByName("Books").AsString();
    oldPublisher_ = TableBooks_->FieldByName("Publisher").AsString();
    oldVolume_ = Volume(TableBooks_->FieldByName("Volume"));
}

void TFormEditBooks::Save() {
    if (dataset::IsEditMode(TableBooks_->State())) {
        TableBooks_->UpdateRecord();  // what the controls hold, to be checked
        // A name kept as it was stays, whatever its length.
        const std::string typed = TableBooks_->FieldByName("Books").AsString();
        if (typed != oldBooks_) CheckTitleLength(host_, typed);
        TableBooks_->Post();
    }
    const std::string books = TableBooks_->FieldByName("Books").AsString();
    const std::string publisher = TableBooks_->FieldByName("Publisher").AsString();
    if (books != oldBooks_ && ui::Prompts().Confirm("Update \"" + oldBooks_ + "\" with changes?")) {
        TTitleRename rename{oldBooks_, books, oldVolume_, std::nullopt, std::nullopt};
        if (publisher != oldPublisher_) rename.NewPublisher = publisher;
        // A title without a volume compares as volume 0 and gives its
        // issues volume 1.
        const std::optional<int> volume = Volume(TableBooks_->FieldByName("Volume"));
        if (volume.value_or(0) != oldVolume_.value_or(0)) rename.NewVolume = volume.value_or(1);
        ui::TCursorScope hourglass(ui::TCursor::HourGlass);
        RenameTitleIssues(*UpdateQuery_, rename);
    }
    ShowWrittenTitle(host_, TableBooks_->FieldByName("ID").AsInteger());
    // The old name stays offered while another title still has it.
    if (CountTitles(*UpdateQuery_, oldBooks_) == 0)
        RemoveQuickListEntry(host_.Settings, "Series", QString::fromStdString(oldBooks_));
    AddQuickListEntry(host_.Settings, "Series", QString::fromStdString(books));
    AddQuickListEntry(host_.Settings, "Publishers", QString::fromStdString(publisher));
}

}  // namespace panelvault
