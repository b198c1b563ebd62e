#include "app/form_add_title.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/event_guard.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "app/title_fields.h"
#include "platform/dataset/fields/float_field.h"
#include "platform/rtl/exception_handler.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"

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
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      host_(host),
      TableBooks_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataBooks_(dataset::MakeComponent<dataset::TDataSource>()) {
    setObjectName("FormAddBooks");
    setWindowTitle("Add Series...");
    setProperty("helpContext", 121);
    TableBooks_->SetDatabaseName(host_.TableBooks.DatabaseName());
    TableBooks_->SetTableName("books.DAT");
    DataBooks_->SetDataSet(TableBooks_.get());

    Fields = new TTitleFields(this);
    Fields->SetDataSource(DataBooks_.get());
    CmdUpdate = new QPushButton("&Add", this);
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

TFormAddBooks::~TFormAddBooks() {
    Fields->SetDataSource(nullptr);
    TableBooks_->Close();
}

void TFormAddBooks::FormCreate() {
    rtl::FormatSettings().CurrencyString = "$";
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    ApplyOptions();
    TableBooks_->Open();
    if (auto* cover = dynamic_cast<dataset::TFloatField*>(&TableBooks_->FieldByName("CurrentCover")))
        cover->SetCurrency(true);
    TableBooks_->Insert();
    for (const char* flag : {"Current", "Subscribed", "Anthology"})
        TableBooks_->FieldByName(flag).SetAsBoolean(false);
}

void TFormAddBooks::ApplyOptions() { ApplyFontOptions(*this, host_.Settings, TTitleFields::EditorClasses()); }

void TFormAddBooks::AddTitle() {
    if (dataset::IsEditMode(TableBooks_->State())) {
        TableBooks_->UpdateRecord();  // what the controls hold, to be checked
        CheckTitleLength(host_, TableBooks_->FieldByName("Books").AsString());
        TableBooks_->Post();
    }
    ShowWrittenTitle(host_, TableBooks_->FieldByName("ID").AsInteger());
    AddQuickListEntry(host_.Settings, "Series", QString::fromStdString(TableBooks_->FieldByName("Books").AsString()));
    AddQuickListEntry(host_.Settings, "Publishers",
                      QString::fromStdString(TableBooks_->FieldByName("Publisher").AsString()));
}

void TFormAddBooks::CmdUpdateClick() {
    AddTitle();
    close();
}

void TFormAddBooks::CmdCloseClick() {
    if (dataset::IsEditMode(TableBooks_->State())) TableBooks_->Cancel();
    if (host_.RedrawTitles) host_.RedrawTitles();
    close();
}

void TFormAddBooks::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormAddBooks::closeEvent(QCloseEvent* event) {
    // Closed another way than its buttons with the title typed: the title
    // is added as "Add" would, so it is not left out of the title list and
    // the quick-pick lists. A refused title keeps the dialog open.
    if (dataset::IsEditMode(TableBooks_->State())) {
        try {
            AddTitle();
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
