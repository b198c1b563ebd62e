#include "app/form_edit_title.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/catalogue_queries.h"
#include "app/event_guard.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "app/title_fields.h"
#include "platform/dataset/fields/float_field.h"
#include "platform/rtl/exception_handler.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/variant.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"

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
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      TableBooks_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataBooks_(dataset::MakeComponent<dataset::TDataSource>()),
      UpdateQuery_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    setObjectName("FormEditBooks");
    setWindowTitle("Edit Series...");
    setProperty("helpContext", 121);
    TableBooks_->SetDatabaseName(host_.TableBooks.DatabaseName());
    TableBooks_->SetTableName("books.dat");
    TableBooks_->SetIndexName("main");
    DataBooks_->SetDataSet(TableBooks_.get());
    UpdateQuery_->SetDatabaseName(host_.TableBooks.DatabaseName());

    Fields = new TTitleFields(this);
    Fields->SetDataSource(DataBooks_.get());
    CmdUpdate = new QPushButton("&Update", this);
    CmdClose = new QPushButton("&Cancel", this);
    CmdHelp = new QPushButton("&Help", this);
    CmdHelp->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdHelp);
    buttons->addStretch();
    buttons->addWidget(CmdUpdate);
    buttons->addWidget(CmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Fields);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(CmdUpdate, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdUpdateClick(); }); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdCloseClick(); }); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    ui::InstallFocusColour(*this, TTitleFields::EditorClasses());

    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TFormEditBooks::~TFormEditBooks() {
    Fields->SetDataSource(nullptr);
    TableBooks_->Close();
}

void TFormEditBooks::FormCreate() {
    rtl::FormatSettings().CurrencyString = "$";
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    ApplyOptions();
    TableBooks_->Open();
    if (auto* cover = dynamic_cast<dataset::TFloatField*>(&TableBooks_->FieldByName("CurrentCover")))
        cover->SetCurrency(true);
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

void TFormEditBooks::ApplyOptions() { ApplyFontOptions(*this, host_.Settings, TTitleFields::EditorClasses()); }

void TFormEditBooks::UpdateTitle() {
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

void TFormEditBooks::CmdUpdateClick() {
    UpdateTitle();
    close();
}

void TFormEditBooks::CmdCloseClick() {
    if (dataset::IsEditMode(TableBooks_->State())) TableBooks_->Cancel();
    if (host_.RedrawTitles) host_.RedrawTitles();
    close();
}

void TFormEditBooks::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormEditBooks::closeEvent(QCloseEvent* event) {
    // Closed another way than its buttons with changes pending: they are
    // saved as "Update" saves them, so a rename is not stored without the
    // question about its issues. A failure keeps the dialog open.
    if (dataset::IsEditMode(TableBooks_->State())) {
        try {
            UpdateTitle();
        } catch (...) {
            rtl::HandleException(nullptr);
            event->ignore();
            return;
        }
    }
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
