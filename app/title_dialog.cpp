#include "app/title_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_keys.h"
#include "app/collection_windows.h"
#include "app/event_guard.h"
#include "app/options.h"
#include "app/title_fields.h"
#include "platform/dataset/fields/float_field.h"
#include "platform/rtl/exception_handler.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/windows/window_conventions.h"
#include "platform/ui/windows/window_placement.h"

namespace panelvault {

TTitleDialog::TTitleDialog(const TTitleDialogHost& host, const TLook& look)
    : QWidget(nullptr, look.Flags),
      host_(host),
      TableBooks_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataBooks_(dataset::MakeComponent<dataset::TDataSource>()) {
    setObjectName(look.ObjectName);
    setWindowTitle(look.Caption);
    setProperty("helpContext", 121);
    MarkUsesCollection(*this);
    TableBooks_->SetDatabaseName(host_.TableBooks.DatabaseName());
    TableBooks_->SetTableName(look.TableName);
    DataBooks_->SetDataSet(TableBooks_.get());

    Fields = new TTitleFields(this);
    Fields->SetDataSource(DataBooks_.get());
    CmdUpdate = new QPushButton(look.SaveCaption, this);
    CmdClose = new QPushButton("&Cancel", this);
    CmdHelp = new QPushButton("&Help", this);
    CmdHelp->setCheckable(true);
    SetDialogKeys(*this, CmdUpdate, CmdClose);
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

    ui::CentreOnOpener(*this);
}

TTitleDialog::~TTitleDialog() {
    Fields->SetDataSource(nullptr);
    TableBooks_->Close();
}

void TTitleDialog::OpenTable() {
    rtl::FormatSettings().CurrencyString = "$";
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    ApplyOptions();
    TableBooks_->Open();
    if (auto* cover = dynamic_cast<dataset::TFloatField*>(&TableBooks_->FieldByName("CurrentCover")))
        cover->SetCurrency(true);
}

void TTitleDialog::ApplyOptions() { ApplyFontOptions(*this, host_.Settings, TTitleFields::EditorClasses()); }

void TTitleDialog::CmdUpdateClick() {
    if (Save()) close();
}

void TTitleDialog::CmdCloseClick() {
    if (dataset::IsEditMode(TableBooks_->State())) TableBooks_->Cancel();
    if (host_.RedrawTitles) host_.RedrawTitles();
    close();
}

void TTitleDialog::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TTitleDialog::closeEvent(QCloseEvent* event) {
    // Closed another way than the buttons with changes pending: saved as
    // the save button saves them, so nothing typed is lost and a rename is
    // not stored without the question about its issues.
    if (dataset::IsEditMode(TableBooks_->State())) {
        bool saved = false;
        try {
            saved = Save();
        } catch (...) {
            rtl::HandleException(nullptr);
        }
        if (!saved) {
            event->ignore();
            return;
        }
    }
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
