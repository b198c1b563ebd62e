/*
 * Shows the issues that have no cover scan in a grid and status bar, both bound to a data source
 * over a query on the ComicData database. The query is filled the first time the window is
 * activated, by OpenMissingCovers, with a busy box showing its progress. Failure shows an error
 * box, and tried_ stops a retry for as long as this window exists. The destructor unbinds the
 * views before closing the query.
 */
#include "app/form_missing_covers.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/catalogue/missing_covers.h"
#include "app/collection_windows.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/options.h"
#include "platform/rtl/exception.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/named_controls.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"

namespace panelvault {
namespace {

using ui::Named;

// The database name the query is bound to.
constexpr const char* kDatabaseName = "ComicData";

// Shared by ShowFormMissingCovers and FormMissingCovers, and created on first use.
ui::TSingleWindow<TFormMissingCovers>& Instance() {
    static ui::TSingleWindow<TFormMissingCovers> instance;
    return instance;
}

}  // namespace

TFormMissingCovers& ShowFormMissingCovers(const TMissingCoversHost& host) {
    return Instance().Show([&host] { return new TFormMissingCovers(host); });
}

TFormMissingCovers* FormMissingCovers() { return Instance().Get(); }

// Creates the query and data source, binds the views to them and centres the window. The list
// itself is built on activation, not here.
TFormMissingCovers::TFormMissingCovers(const TMissingCoversHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      QueryCovers_(dataset::MakeComponent<vantrel::TVantrelQuery>()),
      DataCovers_(dataset::MakeComponent<dataset::TDataSource>()) {
    setObjectName("FormMissingCovers");
    setWindowTitle("Missing Thumbnails");
    setProperty("helpContext", 230);
    MarkUsesCollection(*this);
    QueryCovers_->SetDatabaseName(kDatabaseName);
    // The same font reset runs before the query opens and before every scroll.
    QueryCovers_->BeforeOpen = [this](dataset::TDataSet&) { QueryCoversBeforeOpenOrScroll(); };
    QueryCovers_->BeforeScroll = [this](dataset::TDataSet&) { QueryCoversBeforeOpenOrScroll(); };
    DataCovers_->SetDataSet(QueryCovers_.get());

    ExDBGrid1 = Named(new ui::TDBGrid, "ExDBGrid1");
    ExDBGrid1->SetColumns({{"Title", "Title"}, {"Type", "Type"}, {"No.", "No."}});
    ExDBGrid1->SetDataSource(DataCovers_.get());
    ExDBGrid1->setToolTip("Listed here are the issues in the database that lack cover image scans.");
    ExDBGrid1->setFixedSize(420, 320);
    StatusBar = Named(new ui::TDBStatusBar, "StatusBar");
    // Three panels: the data set's state, the row position and the current row's Title field.
    StatusBar->SetPanels({{ui::TStatusPanelKind::State, {}}, {ui::TStatusPanelKind::Position, {}},
                          {ui::TStatusPanelKind::Field, "Title"}});
    StatusBar->SetDataSource(DataCovers_.get());
    CmdClose = Named(new QPushButton("&Close"), "CmdClose");
    CmdHelp = Named(new QPushButton("&Help"), "CmdHelp");
    CmdHelp->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdHelp);
    buttons->addStretch();
    buttons->addWidget(CmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ExDBGrid1);
    layout->addWidget(StatusBar);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a single border

    // FlatButton1Click
    connect(CmdClose, &QPushButton::clicked, this, [this] { close(); });
    SetDialogKeys(*this, nullptr, CmdClose);
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

// The views are unbound first, so the query is closed with nothing attached to its data source.
TFormMissingCovers::~TFormMissingCovers() {
    ExDBGrid1->SetDataSource(nullptr);
    StatusBar->SetDataSource(nullptr);
    QueryCovers_->Close();
}

void TFormMissingCovers::FormCreate() {
    savedCursor_ = ui::ScreenCursor();
    ApplyOptions();
    ui::LeaveHelpMode(savedCursor_);
}

void TFormMissingCovers::ApplyOptions() {
    ApplyFontOptions(*this, host_.Settings, ui::ControlClasses<ui::TDBGrid>());
}

bool TFormMissingCovers::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) RunHandler([this] { FormActivate(); });
    return QWidget::event(event);
}

void TFormMissingCovers::FormActivate() {
    // Built once per opening. A failed attempt counts too: the window is
    // activated again when the error box closes, and would ask again and
    // again.
    if (QueryCovers_->Active() || tried_) return;
    tried_ = true;
    ui::TCursorScope hourglass(ui::TCursor::HourGlass);
    ui::TBusyScope busy("Generating Missing Cover List...");
    busy.SetProgress(0);
    try {
        // The shared connection is opened only if it is not already connected. An rtl::Exception
        // from opening it or from building the list ends in the same error box.
        if (!host_.ComicData.Connected()) host_.ComicData.Open();
        // The percentages reported while the list is built are passed on to the busy box.
        OpenMissingCovers(*QueryCovers_, [&busy](int percent) { busy.SetProgress(percent); });
    } catch (const rtl::Exception&) {
        ui::Prompts().Error("Unable to access database!");
    }
}

// Only the family is changed to Tahoma; the size and style of the status bar's font are kept.
void TFormMissingCovers::QueryCoversBeforeOpenOrScroll() {
    QFont font = StatusBar->font();
    font.setFamily("Tahoma");
    StatusBar->setFont(font);
}

// Follows the Help button's checked state: down enters help mode, up leaves it with the saved
// cursor.
void TFormMissingCovers::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

// Leaves help mode with the cursor saved at creation, even if Help is still down.
void TFormMissingCovers::closeEvent(QCloseEvent* event) {
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
