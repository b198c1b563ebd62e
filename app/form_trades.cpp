/*
 * Shows and edits the books of the trades table one record at a time in data-bound controls, with
 * the current book's cover picture beside them. The constructor builds the widgets, routes the
 * table's scroll, insert, edit and post events to the TableTrades handlers, and ends with
 * FormCreate, which opens the database and the table and applies the display options. Browsing and
 * editing are two sets of panels that the command handlers swap through ShowEditPanels. The table
 * events drive the cover picture through shared state: the path before a scroll, the file on show,
 * the path at post, the path when an edit began, and a flag for walks made with the controls
 * disabled.
 */
#include "app/form_trades.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

#include "app/catalogue/statement.h"
#include "app/catalogue/trades.h"
#include "app/collection_windows.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/form_gallery.h"
#include "app/form_preview.h"
#include "app/options.h"
#include "app/transitions.h"
#include "platform/dataset/fields/field.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/pictures/picture_chooser.h"
#include "platform/ui/pictures/transition_image.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/reports/report_painter.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"
#include "platform/ui/windows/named_controls.h"

namespace panelvault {
namespace {

using ui::Named;
using ui::Bound;

constexpr const char* kDatabaseName = "ComicData";

// The one static holder behind both ShowFormTrades and FormTrades, so both refer to the same
// window.
ui::TSingleWindow<TFormTrades>& Instance() {
    static ui::TSingleWindow<TFormTrades> instance;
    return instance;
}

// Built once and shared by the focus colour and the font settings, so both reach the same set of
// edit and memo controls.
const ui::TControlClasses& EditorClasses() {
    static const ui::TControlClasses kClasses = ui::ControlClasses<ui::TDBEdit, ui::TDBMemo>();
    return kClasses;
}

// Named gives the button its object name and hands back the same pointer, typed as a push button.
QPushButton* Button(const char* caption, const char* name, QWidget* parent = nullptr) {
    return Named(new QPushButton(caption, parent), name);
}

}  // namespace

TFormTrades& ShowFormTrades(const TTradesHost& host) {
    return Instance().Show([&host] { return new TFormTrades(host); });
}

TFormTrades* FormTrades() { return Instance().Get(); }

TFormTrades::TFormTrades(const TTradesHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      host_(host),
      TableTrades_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataTrades_(dataset::MakeComponent<dataset::TDataSource>()),
      ReportQuery_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    setObjectName("FormTrades");
    MarkUsesCollection(*this);
    setWindowTitle("Panelvault: Graphic Novels and Trades");
    setProperty("helpContext", 190);
    TableTrades_->SetDatabaseName(kDatabaseName);
    TableTrades_->SetTableName("trades.DAT");
    TableTrades_->SetIndexName("main");
    DataTrades_->SetDataSet(TableTrades_.get());
    ReportQuery_->SetDatabaseName(kDatabaseName);
    // The table calls these lambdas from its own state changes, so the cover picture follows
    // Insert, Edit, Post and navigation no matter which control started them.
    TableTrades_->BeforeScroll = [this](dataset::TDataSet&) { TableTradesBeforeScroll(); };
    TableTrades_->AfterScroll = [this](dataset::TDataSet&) { TableTradesAfterScroll(); };
    TableTrades_->AfterInsert = [this](dataset::TDataSet&) {
        // A new book has no earlier cover path, so TableTradesBeforePost treats any path it gets
        // as one the user gave.
        coverBeforeEdit_.clear();
        TableTradesAfterInsertOrEdit();
    };
    TableTrades_->AfterEdit = [this](dataset::TDataSet&) { TableTradesAfterInsertOrEdit(); };
    TableTrades_->BeforeEdit = [this](dataset::TDataSet&) {
        // Recorded before the edit starts, while the field still holds the stored path, for
        // TableTradesBeforePost to compare against.
        coverBeforeEdit_ = CoverPath();
        TableTradesBeforeEdit();
    };
    TableTrades_->BeforePost = [this](dataset::TDataSet&) { TableTradesBeforePost(); };
    TableTrades_->AfterPost = [this](dataset::TDataSet&) { TableTradesAfterPost(); };

    auto* fields = new QFormLayout;
    // Bound ties each control to the field named by its second argument; the captions in the form
    // rows are separate text.
    const auto edit = [](const char* name, const char* field) { return Bound(new ui::TDBEdit, name, field); };
    EditTitle = Bound(new ui::TDBMemo, "EditTitle", "Title");
    EditTitle->setMaximumHeight(48);
    EditPublisher = edit("EditPublisher", "Publisher");
    EditDate = edit("EditDate", "Date");
    EditWriter = edit("EditWriter", "Writer");
    EditPencils = edit("EditPencils", "Artist");
    EditInks = edit("EditInks", "Inker");
    EditForeword = edit("EditForeword", "Intro");
    EditISBN = edit("EditISBN", "ISBN");
    EditCoverPrice = edit("EditCoverPrice", "Cover");
    EditWorth = edit("EditWorth", "Value");
    DBEdit1 = edit("DBEdit1", "Pages");
    EditReprint = Bound(new ui::TDBMemo, "EditReprint", "Reprint");
    EditReprint->setMaximumHeight(60);
    EditCoverImage = edit("EditCoverImage", "CoverImage");
    CmdCoverImage = Button("Cover Image...", "CmdCoverImage");
    fields->addRow("Title", EditTitle);
    fields->addRow("Publisher", EditPublisher);
    fields->addRow("Date", EditDate);
    fields->addRow("Written By", EditWriter);
    fields->addRow("Pencils", EditPencils);
    fields->addRow("Inks", EditInks);
    fields->addRow("Foreword", EditForeword);
    fields->addRow("ISBN", EditISBN);
    fields->addRow("Cover Price", EditCoverPrice);
    fields->addRow("Guide Value", EditWorth);
    fields->addRow("Pages", DBEdit1);
    fields->addRow("Reprint", EditReprint);
    auto* coverRow = new QHBoxLayout;
    coverRow->addWidget(EditCoverImage, 1);
    coverRow->addWidget(CmdCoverImage);
    fields->addRow(coverRow);
    // Thirteen controls are given the source here, the two memos and eleven edits; the cast lets
    // both memo types sit in one list.
    for (ui::TDataControl* control : {static_cast<ui::TDataControl*>(EditTitle), static_cast<ui::TDataControl*>(EditReprint)})
        control->SetDataSource(DataTrades_.get());
    for (ui::TDBEdit* control : {EditPublisher, EditDate, EditWriter, EditPencils, EditInks, EditForeword, EditISBN,
                                 EditCoverPrice, EditWorth, DBEdit1, EditCoverImage})
        control->SetDataSource(DataTrades_.get());

    // The picture's place keeps its size with or without a picture.
    PanelImage = Named(new QWidget, "PanelImage");
    // The picture is 198 by 303 with 18 pixels of margin; the stars panel uses the same outer size
    // so the two can swap.
    PanelImage->setFixedSize(198 + 18, 303 + 18);
    ImageCover = Named(new ui::TTransitionImage(PanelImage), "ImageCover");
    ImageCover->setFixedSize(198, 303);
    // A starting effect only; ApplyOptions replaces it with the configured one when that name is
    // known.
    ImageCover->SetTransitionEffect(*TransitionEffect(options::kDefaultTransition));
    (new QVBoxLayout(PanelImage))->addWidget(ImageCover);
    PanelStars = Named(new QLabel("* * *"), "PanelStars");
    static_cast<QLabel*>(PanelStars)->setAlignment(Qt::AlignCenter);
    PanelStars->setFixedSize(198 + 18, 303 + 18);
    PanelStars->setToolTip(
        "This seems to be inactive at the moment. Turn it on using the Options page, if you have cover images to "
        "display.");
    // Which of the stars and the picture is shown is decided by ApplyOptions from the thumbnails
    // setting.
    PanelStars->hide();
    auto* picture = new QVBoxLayout;
    picture->addWidget(PanelImage);
    picture->addWidget(PanelStars);
    picture->addStretch();

    PanelNav = Named(new ui::TDBNavigator, "PanelNav");
    // Only moving between books; adding, editing, deleting and posting go through the buttons so
    // the panels can switch with them.
    PanelNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
    PanelNav->SetDataSource(DataTrades_.get());
    PanelBrowse = Named(new QWidget, "PanelBrowse");
    auto* browse = new QHBoxLayout(PanelBrowse);
    browse->setContentsMargins(0, 0, 0, 0);
    CmdIssueAdd = Button("Add", "CmdIssueAdd", PanelBrowse);
    CmdIssueEdit = Button("Edit", "CmdIssueEdit", PanelBrowse);
    CmdIssueDelete = Button("Delete", "CmdIssueDelete", PanelBrowse);
    for (QPushButton* button : {CmdIssueAdd, CmdIssueEdit, CmdIssueDelete}) browse->addWidget(button);
    PanelEdit = Named(new QWidget, "PanelEdit");
    auto* editing = new QHBoxLayout(PanelEdit);
    editing->setContentsMargins(0, 0, 0, 0);
    CmdPost = Button("Update", "CmdPost", PanelEdit);
    CmdCancel = Button("Cancel", "CmdCancel", PanelEdit);
    editing->addWidget(CmdPost);
    editing->addWidget(CmdCancel);
    // The window opens in browsing mode; ShowEditPanels swaps this panel with the navigator and
    // the browse buttons.
    PanelEdit->hide();
    auto* recordBar = new QHBoxLayout;
    recordBar->addWidget(PanelNav);
    recordBar->addWidget(PanelBrowse);
    recordBar->addWidget(PanelEdit);
    recordBar->addStretch();

    CmdGallery = Button("&Gallery", "CmdGallery");
    CmdReport = Button("&Report", "CmdReport");
    CmdClose = Button("&Close", "CmdClose");
    CmdHelp = Button("&Help", "CmdHelp");
    // Checkable so the toggled state tells CmdHelpClick whether to enter or leave help mode.
    CmdHelp->setCheckable(true);
    auto* commands = new QHBoxLayout;
    commands->addWidget(CmdHelp);
    commands->addStretch();
    for (QPushButton* button : {CmdGallery, CmdReport, CmdClose}) commands->addWidget(button);

    StatusBar = Named(new ui::TDBStatusBar, "StatusBar");
    StatusBar->SetDataSource(DataTrades_.get());
    StatusBar->SetPanels({{ui::TStatusPanelKind::State, {}}, {ui::TStatusPanelKind::Position, {}},
                          {ui::TStatusPanelKind::Field, "Title"}});

    auto* body = new QHBoxLayout;
    body->addLayout(fields, 1);
    body->addLayout(picture);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(recordBar);
    layout->addLayout(commands);
    layout->addWidget(StatusBar);
    // The window takes the layout's size and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);  // a single border
    setMinimumWidth(640);

    // Every command button except Close runs its handler through RunHandler.
    const auto click = [this](QPushButton* button, void (TFormTrades::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    click(CmdIssueAdd, &TFormTrades::CmdIssueAddClick);
    click(CmdIssueEdit, &TFormTrades::CmdIssueEditClick);
    click(CmdIssueDelete, &TFormTrades::CmdIssueDeleteClick);
    click(CmdPost, &TFormTrades::CmdPostClick);
    click(CmdCancel, &TFormTrades::CmdCancelClick);
    click(CmdCoverImage, &TFormTrades::CmdCoverImageClick);
    click(CmdGallery, &TFormTrades::CmdGalleryClick);
    click(CmdReport, &TFormTrades::CmdReportClick);
    // Close goes through closeEvent, which posts a pending edit first and can refuse to close.
    connect(CmdClose, &QPushButton::clicked, this, [this] { close(); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    // While a book is edited its Update and Cancel answer the keys (they
    // show only then); otherwise Escape closes the window.
    SetDialogKeys(*this, nullptr, CmdClose);
    SetDialogKeys(*this, CmdPost, CmdCancel);
    ui::InstallFocusColour(*this, EditorClasses());

    // Starts in browsing state: nothing editable and the cover path edit and button hidden.
    SetAllReadOnly(true);
    ShowCoverControls(false);
    // Moves the window so its centre sits on the centre of the screen's available area, for
    // example near (640, 320) for a 640 by 400 window on a 1920 by 1040 area.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TFormTrades::~TFormTrades() {
    // The controls let go of the data before the table closes.
    for (QWidget* child : findChildren<QWidget*>())
        if (auto* control = dynamic_cast<ui::TDataControl*>(child)) control->SetDataSource(nullptr);
    // Detached on their own besides the controls found by the loop above.
    PanelNav->SetDataSource(nullptr);
    StatusBar->SetDataSource(nullptr);
    // The query and the table are closed here, before the components are destroyed.
    ReportQuery_->Close();
    TableTrades_->Close();
}

void TFormTrades::FormCreate() {
    // The cursor kept here is the one restored whenever help mode is left, including on close.
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    // Set before ShowAsMoney formats the Cover and Value fields.
    rtl::FormatSettings().CurrencyString = "$";
    if (!host_.ComicData.Connected()) host_.ComicData.Open();
    // Opens the table only after the database connection is made, since the table names that
    // database.
    RepairAndOpenTrades(*TableTrades_);
    ShowAsMoney(*TableTrades_, {"Cover", "Value"});
    ApplyOptions();
    const std::string cover = CoverPath();
    // The first picture is loaded only when thumbnails are on and the first book has a path; an
    // empty path hides it.
    if (thumbnails_ && !cover.empty())
        ShowCover(cover);
    else
        HideCover();
}

void TFormTrades::ApplyOptions() {
    // Callable again after the settings change; it switches panels and focus but neither loads nor
    // hides the picture itself.
    const TDisplayOptions display = ReadDisplayOptions(host_.Settings);
    // An unknown effect name keeps the effect already set.
    if (const std::optional<std::string_view> effect = TransitionEffect(display.Transition))
        ImageCover->SetTransitionEffect(*effect);
    ui::ApplyFontSettings(*this, display.Font, EditorClasses());
    thumbnails_ = display.Thumbs;
    CmdGallery->setEnabled(thumbnails_);
    PanelStars->setVisible(!thumbnails_);
    PanelImage->setVisible(thumbnails_);
    if (thumbnails_) {
        // Reachable by Tab only while pictures are on; otherwise it can still take focus by a
        // click.
        EditCoverImage->setFocusPolicy(Qt::StrongFocus);
        setTabOrder(EditReprint, EditCoverImage);  // after the twelve data controls
    } else {
        EditCoverImage->setFocusPolicy(Qt::ClickFocus);  // out of the tab order
    }
}

std::string TFormTrades::CoverPath() {
    // An empty path is the code's sign for no cover, also when the table is not open.
    if (!TableTrades_->Active()) return {};
    return TableTrades_->FieldByName("CoverImage").AsString();
}

// --- the picture

void TFormTrades::ShowCover(const std::string& path) {
    // Reads the file again only when the path changed or nothing is loaded; shownCover_ is cleared
    // first so a failed read leaves no stale name.
    if (path != shownCover_ || ImageCover->Picture().isNull()) {
        shownCover_.clear();
        // Counts every read attempt, failed ones included.
        ++pictureLoads_;
        const ui::TPictureLoad load = ui::LoadReportedPicture(path, coverReports_);
        if (load.Picture.isNull()) {
            HideCover();
            // coverReports_ decides whether this failure is reported; a failed read of the same
            // path is not reported again until TableTradesBeforePost forgets it.
            if (load.Report) ui::Prompts().Error(load.Failure);
            return;
        }
        ImageCover->SetPicture(load.Picture);
        shownCover_ = path;
    }
    // Shown whether the picture was just read or already loaded, since the edit handlers hide it
    // without clearing it.
    ImageCover->show();
}

void TFormTrades::CatchUpCover() {
    // Runs only after a walk left the picture behind and once the controls are enabled again; the
    // flag is cleared even when nothing is shown.
    if (!coverBehind_ || TableTrades_->ControlsDisabled()) return;
    coverBehind_ = false;
    // During an edit the picture stays hidden, and with pictures off there is none to catch up.
    if (!thumbnails_ || dataset::IsEditMode(TableTrades_->State())) return;
    const std::string cover = CoverPath();
    if (cover.empty())
        HideCover();
    else
        ShowCover(cover);
}

void TFormTrades::HideCover() {
    ImageCover->hide();
    ImageCover->Clear();
    // Forgetting the name makes the next ShowCover read the file again.
    shownCover_.clear();
}

void TFormTrades::ShowCoverControls(bool shown) {
    EditCoverImage->setVisible(shown);
    CmdCoverImage->setVisible(shown);
}

// The eleven data controls a user types into (the pages and the cover path
// keep their own state).
void TFormTrades::SetEditorsReadOnly(bool readOnly) {
    for (ui::TDataControl* control : {static_cast<ui::TDataControl*>(EditTitle), static_cast<ui::TDataControl*>(EditReprint)})
        control->SetReadOnly(readOnly);
    for (ui::TDBEdit* control :
         {EditPublisher, EditDate, EditWriter, EditPencils, EditInks, EditForeword, EditISBN, EditCoverPrice, EditWorth})
        control->SetReadOnly(readOnly);
}

void TFormTrades::SetAllReadOnly(bool readOnly) {
    // The page count and the cover path join the eleven editors only here; the table events change
    // the editors alone.
    SetEditorsReadOnly(readOnly);
    DBEdit1->SetReadOnly(readOnly);
    EditCoverImage->SetReadOnly(readOnly);
}

void TFormTrades::ShowEditPanels(bool editing) {
    // The browsing and editing sets are always shown opposite each other.
    SetAllReadOnly(!editing);
    PanelNav->setVisible(!editing);
    // With cover pictures off the stars keep the picture's place.
    PanelImage->setVisible(!editing && thumbnails_);
    ShowCoverControls(editing);
    PanelEdit->setVisible(editing);
    PanelBrowse->setVisible(!editing);
    // The keyboard starts at the first data edit, not at the button that
    // took the focus of the hidden one (a Space there would post at once).
    if (editing) EditTitle->setFocus(Qt::OtherFocusReason);
}

// --- table events

void TFormTrades::TableTradesBeforeScroll() { lastCover_ = CoverPath(); }

void TFormTrades::TableTradesAfterScroll() {
    // With pictures off nothing here touches the picture.
    if (!thumbnails_) return;
    // A walk over the books (a gallery's) shows none of their pictures.
    if (TableTrades_->ControlsDisabled()) {
        // The picture is left as it is; CatchUpCover brings it up to date when the window is
        // active again.
        coverBehind_ = true;
        return;
    }
    const std::string cover = CoverPath();
    // The same path as before the scroll keeps the picture without reading it, for example two
    // books that share one cover file.
    if (cover.empty())
        HideCover();
    else if (cover != lastCover_ || coverBehind_)
        ShowCover(cover);
    coverBehind_ = false;
}

// Reached from Insert and Edit, including the Edit made by CmdCoverImageClick, so the cover
// controls show whichever way the edit began.
void TFormTrades::TableTradesAfterInsertOrEdit() {
    if (thumbnails_) TableTradesBeforeEdit();
    SetEditorsReadOnly(false);
}

void TFormTrades::TableTradesBeforeEdit() {
    if (!thumbnails_) return;
    // The picture is hidden without clearing it, so CmdCancelClick can show it again without a new
    // read of the same file.
    ImageCover->hide();
    ShowCoverControls(true);
}

void TFormTrades::TableTradesBeforePost() {
    if (!thumbnails_) return;
    const std::string cover = CoverPath();
    // A path the user gave the book is said again when it cannot be shown.
    if (cover != coverBeforeEdit_) coverReports_.Forget(cover);
    // Kept so that TableTradesAfterPost does not read the same picture a second time.
    postedCover_ = cover;
    if (!cover.empty()) {
        ShowCover(cover);
    } else {
        HideCover();
        ShowCoverControls(false);
    }
    // Read-only again before the post, so the editors cannot change while it is stored.
    SetEditorsReadOnly(true);
}

void TFormTrades::TableTradesAfterPost() {
    if (!thumbnails_) return;
    const std::string cover = CoverPath();
    // The picture the post began with was read (or reported) just now.
    if (cover.empty())
        HideCover();
    else if (cover != postedCover_)
        ShowCover(cover);
    // Cleared so the next post starts from an empty path.
    postedCover_.clear();
    ShowCoverControls(false);
}

// --- commands

void TFormTrades::CmdIssueAddClick() {
    // When an edit is already under way it is kept rather than started again.
    if (!dataset::IsEditMode(TableTrades_->State())) TableTrades_->Insert();
    ShowEditPanels(true);
}

void TFormTrades::CmdIssueEditClick() {
    if (!dataset::IsEditMode(TableTrades_->State())) TableTrades_->Edit();
    ShowEditPanels(true);
}

void TFormTrades::CmdIssueDeleteClick() {
    // Nothing is deleted unless the prompt is confirmed.
    if (ui::Prompts().ConfirmDeletion("Delete the current book?")) TableTrades_->Delete();
}

void TFormTrades::CmdPostClick() {
    // The panels go back to browsing whether or not there was anything to post.
    if (dataset::IsEditMode(TableTrades_->State())) TableTrades_->Post();
    ShowEditPanels(false);
}

void TFormTrades::CmdCancelClick() {
    if (dataset::IsEditMode(TableTrades_->State())) TableTrades_->Cancel();
    ShowEditPanels(false);
    // TableTradesBeforeEdit hid the picture; after the cancel the restored book's cover is shown,
    // without a new read when its path is the one already loaded.
    if (thumbnails_ && !CoverPath().empty()) ShowCover(CoverPath());
}

void TFormTrades::CmdCoverImageClick() {
    // An empty optional means the user chose no file, and the book is left as it was.
    const std::optional<std::string> path = ui::ChoosePictureFile("Cover Image", "That is an invalid extension.");
    if (!path) return;
    // Starting the edit here fires AfterEdit, which shows the cover controls, before the new path
    // is written into the field.
    if (!dataset::IsEditMode(TableTrades_->State())) TableTrades_->Edit();
    TableTrades_->FieldByName("CoverImage").SetAsString(*path);
}

// The gallery walks this same table with its controls disabled, which sets coverBehind_ in
// TableTradesAfterScroll.
void TFormTrades::CmdGalleryClick() { ShowFormTGallery(TGalleryHost{host_.ProgramDir}, *TableTrades_); }

void TFormTrades::CmdReportClick() {
    std::shared_ptr<const ui::reports::TLaidOutReport> report;
    {
        // The busy indicator lives only in this block, so it is gone before the preview window
        // shows.
        ui::TBusyScope busy("Generating Report...");
        report = std::make_shared<const ui::reports::TLaidOutReport>(MakeTradesReport(
            *ReportQuery_, ui::reports::CurrentReportContext(), [&busy](int percent) { busy.SetProgress(percent); }));
    }
    TFormPreview& preview = ShowFormPreview();
    // The report is shared with the preview, so it stays alive after this handler returns.
    ui::reports::ShowInPreview(*preview.srwPreview1, report);
}

void TFormTrades::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormTrades::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Coming back to this window, for example from the gallery, brings the picture up to the
    // current book.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) RunHandler([this] { CatchUpCover(); });
}

void TFormTrades::closeEvent(QCloseEvent* event) {
    try {
        // A pending edit is posted rather than lost; if the post throws, the window stays open.
        if (dataset::IsEditMode(TableTrades_->State())) TableTrades_->Post();
    } catch (...) {
        // The book stays being edited with the engine's message.
        rtl::HandleException(nullptr);
        event->ignore();
        return;
    }
    // Help mode is left and the saved cursor restored only when the close goes ahead.
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
