/*
 * Builds and runs the program's main window: a title list, shown as a tree or a grid, over the
 * books table, and a notebook of issue fields bound to the comic table, which follows the current
 * title through its master link. Two modes take turns. In browse, every data control is read-only
 * and the navigator, menus and tools work. In edit, entered by the issue Add or Edit commands and
 * left by Update (post) or Cancel, the title list, most menus and the locked tools are disabled.
 * Table events drive the display: an issue scroll refreshes the cover, the value page's chart and
 * captions, and the autograph line, while commands open other forms through host structs holding
 * the settings, tables or database. FormResize places the panels whenever the central widget is
 * resized.
 */
#include "app/main_form.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <tuple>

#include "app/catalogue/captions.h"
#include "app/catalogue/issue_number.h"
#include "app/catalogue/issue_rules.h"
#include "app/catalogue/statement.h"
#include "app/catalogue/title_lists.h"
#include "app/dialog_keys.h"
#include "app/collection_windows.h"
#include "app/about_box.h"
#include "app/form_add_range.h"
#include "app/form_add_title.h"
#include "app/form_edit_title.h"
#include "app/form_internet.h"
#include "app/form_missing_covers.h"
#include "app/form_options.h"
#include "app/form_search.h"
#include "app/form_stats.h"
#include "app/form_gallery.h"
#include "app/form_trades.h"
#include "app/form_want_list.h"
#include "app/form_update.h"
#include "app/main_layout.h"
#include "app/options.h"
#include "app/program_icon.h"
#include "app/quick_lists.h"
#include "app/transitions.h"
#include "app/values_page.h"
#include "shared/backup/backup_file.h"
#include "platform/dataset/fields/field.h"
#include "platform/os/file_system.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_controls/db_check_box.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_date_edit.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_memo.h"
#include "platform/ui/data_controls/db_rich_edit.h"
#include "platform/ui/data_controls/db_spin_edit.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/data_views/db_navigator.h"
#include "platform/ui/data_views/db_status_bar.h"
#include "platform/ui/data_views/db_tree_view.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/pictures/picture_chooser.h"
#include "platform/ui/pictures/transition_image.h"
#include "platform/ui/program_starter.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/screen_cursor.h"
#include "platform/ui/windows/window_conventions.h"
#include "platform/ui/windows/named_controls.h"
#include "platform/ui/windows/page_scroll_area.h"

namespace panelvault {
namespace {

using ui::Named;
using ui::Bound;

// Every table and query of the window names this one database, and the gallery form is handed it
// as well.
constexpr const char* kDatabaseName = "ComicData";
// Shown in a box only when the picture load asks for a report (see ShowCoverOrNote); the panel's
// own note is shown every time.
constexpr const char* kPictureMessage = "The image specified for this issue is either not an image or does not exist!";

// A button's click runs its handler with failures going to the
// application's error box, as every control's events do.
void OnClick(QPushButton* button, std::function<void()> handler) {
    // The button is the connection's context, so the lambda, which holds its own copy of the
    // handler, is dropped when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [handler] { ui::TDataControl::Guarded(handler); });
}

// The same as OnClick for menu and toolbar actions: the action is the context, and failures go
// through Guarded to the error box.
void BindCommand(QAction* action, std::function<void()> handler) {
    QObject::connect(action, &QAction::triggered, action, [handler] { ui::TDataControl::Guarded(handler); });
}

// The action is returned so that callers can keep the ones they enable and disable later; the
// default empty sequence gives the action no shortcut.
QAction* AddCommand(QMenu* menu, const QString& caption, std::function<void()> handler,
                    const QKeySequence& shortcut = {}) {
    // The menu owns the new action; the caption's ampersand marks its access key.
    QAction* action = menu->addAction(caption);
    action->setShortcut(shortcut);
    BindCommand(action, std::move(handler));
    return action;
}

// The controls that take the data-entry font of the options; labels,
// buttons and rich edits keep the form's.
const ui::TControlClasses& FontClasses() {
    // Made on the first call and kept for the program's life; ApplyOptions hands it over on each
    // options change.
    static const ui::TControlClasses kClasses = ui::ControlClasses<ui::TDBEdit, ui::TDBGrid, ui::TDBMemo,
                                                                   ui::TDBTreeView, ui::TDBDateEdit,
                                                                   ui::TDBSpinEdit, QComboBox>();
    return kClasses;
}

// The "Add", "Edit" and "Delete" buttons of a panel, in a row filling it.
std::tuple<QPushButton*, QPushButton*, QPushButton*> AddEditDeleteRow(QWidget& panel,
                                                                     const std::array<const char*, 3>& names) {
    // The layout is installed on the panel itself and has no margins, so the three buttons share
    // the whole rectangle that FormResize gives the panel.
    auto* row = new QHBoxLayout(&panel);
    row->setContentsMargins(0, 0, 0, 0);
    const char* const captions[] = {"Add", "Edit", "Delete"};
    QPushButton* buttons[3];
    // Captions and names pair up by index, for example the first button is captioned "Add" and
    // named after names[0], such as "CmdAddBooks".
    for (int i = 0; i < 3; ++i) row->addWidget(buttons[i] = Named(new QPushButton(captions[i], &panel), names[i]));
    return {buttons[0], buttons[1], buttons[2]};
}

// The controls that take the tooltip background while focused.
const ui::TControlClasses& FocusColourClasses() {
    // Handed to InstallFocusColour once, when the window is built.
    static const ui::TControlClasses kClasses =
        ui::ControlClasses<ui::TDBComboBox, ui::TDBEdit, ui::TDBRichEdit, ui::TDBDateEdit, ui::TDBSpinEdit,
                           ui::TDBMemo>();
    return kClasses;
}

// Compares whole item texts without regard to case, one item at a time, so "SMITH" counts as held
// when the list has "Smith".
bool HoldsItem(const QComboBox& combo, const QString& text) {
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemText(i).compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

// Each data component is made in the initialiser list, so the body can wire tables, sources and
// queries together in any order.
TMainForm::TMainForm(settings::TRegIniFile* settings, QWidget* parent)
    : QMainWindow(parent),
      ComicData_(dataset::MakeComponent<vantrel::TVantrelDatabase>()),
      TableBooks_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataBooks_(dataset::MakeComponent<dataset::TDataSource>()),
      TableComics_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataComics_(dataset::MakeComponent<dataset::TDataSource>()),
      TableTrades_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      QueryLookup_(dataset::MakeComponent<vantrel::TVantrelQuery>()),
      DeleteQuery_(dataset::MakeComponent<vantrel::TVantrelQuery>()),
      QueryRollback_(dataset::MakeComponent<vantrel::TVantrelQuery>()),
      ReportQuery_(dataset::MakeComponent<vantrel::TVantrelQuery>()),
      TableCSV_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      BackupFile_(MakeBackupFile(*this)),
      settings_(settings) {
    // With no settings given, the window owns a store and a settings object over it; the store is
    // made first because the settings object is built on it.
    if (settings_ == nullptr) {
        ownStore_ = std::make_unique<settings::TSettingsStore>();
        ownSettings_ = std::make_unique<settings::TRegIniFile>(*ownStore_, kSettingsRoot);
        settings_ = ownSettings_.get();
    }
    setObjectName("MainForm");
    setWindowTitle(kMainCaption);
    setWindowIcon(ProgramIcon());
    setProperty("helpContext", 110);
    // Kept so that leaving help mode (HelpContextHelp1Click) puts back the cursor the window
    // started with.
    startCursor_ = ui::ScreenCursor();

    ComicData_->SetDatabaseName(kDatabaseName);
    TableBooks_->SetDatabaseName(kDatabaseName);
    TableBooks_->SetTableName("books.dat");
    TableBooks_->SetIndexName("Stats");
    DataBooks_->SetDataSet(TableBooks_.get());
    TableComics_->SetDatabaseName(kDatabaseName);
    TableComics_->SetTableName("comic.dat");
    TableComics_->SetIndexName("BookIndex");
    // Linked to the titles' data source on the Books field, so the comic table follows the current
    // title; BtnRollbackClick lifts this link for a while and restores it.
    TableComics_->SetMasterSource(DataBooks_.get());
    TableComics_->SetMasterFields("Books");
    DataComics_->SetDataSet(TableComics_.get());
    TableTrades_->SetDatabaseName(kDatabaseName);
    TableTrades_->SetTableName("trades.dat");
    // The four queries share the one database; DeleteQuery_ serves title deletion and
    // QueryRollback_ the arc update.
    for (vantrel::TVantrelQuery* query :
         {QueryLookup_.get(), DeleteQuery_.get(), QueryRollback_.get(), ReportQuery_.get()})
        query->SetDatabaseName(kDatabaseName);
    // The same file and index as TableComics_, but with no master link, so this table is not
    // limited to the current title.
    TableCSV_->SetDatabaseName(kDatabaseName);
    TableCSV_->SetTableName("comic.dat");
    TableCSV_->SetIndexName("BookIndex");

    TableComics_->AfterInsert = [this](dataset::TDataSet&) { TableComicsAfterInsert(); };
    TableComics_->BeforeEdit = [this](dataset::TDataSet&) { TableComicsBeforeEdit(); };
    TableComics_->AfterEdit = [this](dataset::TDataSet&) { TableComicsAfterEdit(); };
    TableComics_->BeforePost = [this](dataset::TDataSet&) { TableComicsBeforePost(); };
    TableComics_->AfterPost = [this](dataset::TDataSet&) { TableComicsAfterPost(); };
    // Before each issue scroll, the cover of the issue being left is noted in lastCover_;
    // LoadCoverAfterScroll then keeps the shown picture when the next issue names the same file.
    TableComics_->BeforeScroll = [this](dataset::TDataSet&) { FormDeactivate(); };
    TableComics_->AfterScroll = [this](dataset::TDataSet&) { TableComicsAfterScroll(); };
    // Applied on each open of the comic table.
    TableComics_->AfterOpen = [](dataset::TDataSet& issues) { ShowMoneyWithTwoDecimals(issues); };
    // Whether issue commands are offered depends on there being a current title, so they are set
    // again after every title scroll, open and delete.
    TableBooks_->AfterScroll = [this](dataset::TDataSet&) {
        StatusFont();
        UpdateIssueCommands();
    };
    TableBooks_->AfterOpen = [this](dataset::TDataSet&) { UpdateIssueCommands(); };
    TableBooks_->AfterDelete = [this](dataset::TDataSet&) { UpdateIssueCommands(); };

    // The main panel: its panels are placed by FormResize, not by a layout.
    auto* central = Named(new QWidget(this), "PanelMain");
    PanelTitle = Named(new QFrame(central), "PanelTitle");
    PanelTitle->setFrameShape(QFrame::StyledPanel);
    QWidget* titles = PanelTitle;
    PubCombo = Named(new QComboBox(titles), "PubCombo");
    // The "all publishers" entry always stays first; SetPublishers puts it back after each clear.
    PubCombo->addItem(kAllPublishers);
    TreeView = Named(new ui::TDBTreeView(titles), "TreeView");
    GridBooks = Named(new ui::TDBGrid(titles), "GridBooks");
    GridBooks->SetColumns({{"Books", {}, true}, {"Volume", "Vol", false}});
    GridBooks->hide();  // the tree is the default list
    PanelTitleButtons = Named(new QWidget(titles), "PanelTitleButtons");
    std::tie(CmdAddBooks, CmdEditBooks, CmdDeleteBooks) =
        AddEditDeleteRow(*PanelTitleButtons, {"CmdAddBooks", "CmdEditBooks", "CmdDeleteBooks"});
    setTabOrder(PubCombo, TreeView);
    setTabOrder(TreeView, GridBooks);
    setTabOrder(GridBooks, CmdAddBooks);

    // The editor's panels are children of the central widget too, placed by FormResize like the
    // title panel.
    BuildEditor(central);
    setCentralWidget(central);
    // eventFilter calls FormResize on each Resize of the central widget.
    central->installEventFilter(this);
    DBStatusBar1 = Named(new ui::TDBStatusBar(this), "DBStatusBar1");
    DBStatusBar1->SetDataSource(DataBooks_.get());
    // The status bar shows the current title's Books field.
    DBStatusBar1->SetPanels({{ui::TStatusPanelKind::Field, "Books"}});
    statusBar()->addWidget(DBStatusBar1, 1);
    // Must come before LockFields, which enables the menus, the locked tools and the issue actions
    // made here.
    BuildMenus();

    // Index 0 (a file icon) marks issue nodes and index 1 (a folder icon) marks every other node,
    // as TreeViewCalcNodeAttributes chooses.
    ImageList1 = {style()->standardIcon(QStyle::SP_FileIcon), style()->standardIcon(QStyle::SP_DirIcon)};
    TreeView->SetStateImages(ImageList1);
    // Level 0 lists the titles by Books, level 1 the current title's issues by IssueNoV.
    TreeView->SetLevel(0, DataBooks_.get(), "Books");
    TreeView->SetLevel(1, DataComics_.get(), "IssueNoV");
    TreeView->OnCalcNodeAttributes = [this](ui::TDBTreeView&, int level, ui::TTreeNodeAttributes& attributes) {
        TreeViewCalcNodeAttributes(level, attributes);
    };
    TreeView->OnChange = [this](ui::TDBTreeView&, int level) { TreeViewChange(level); };
    GridBooks->SetDataSource(DataBooks_.get());
    GridBooks->OnCellClick = [this](ui::TDBGrid&, int) { GridBooksCellClick(); };
    // activated comes only from a user's choice, not from setCurrentIndex, so RefreshPublishers
    // calls PubComboChange itself when it has to.
    connect(PubCombo, &QComboBox::activated, this, [this] { ui::TDataControl::Guarded([this] { PubComboChange(); }); });
    OnClick(CmdAddBooks, [this] { CmdAddBooksClick(); });
    OnClick(CmdEditBooks, [this] { CmdEditBooksClick(); });
    OnClick(CmdDeleteBooks, [this] { CmdDeleteBooksClick(); });
    ui::InstallFocusColour(*this, FocusColourClasses());
    // The window starts in browse mode, with every field read-only.
    LockFields();
    // Places the panels before the window is first shown.
    FormResize();
    // A small screen gets the window's minimum, which its pages need.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(FirstMainWindowSize(screen->availableGeometry().size()).expandedTo(minimumSizeHint()));
}

// Help is dropped first; then the issues, the table linked to the titles' source, close before the
// titles and the trades.
TMainForm::~TMainForm() {
    FormDestroy();
    TableComics_->Close();
    TableBooks_->Close();
    TableTrades_->Close();
}

// The pages are made without a parent; each goes to the notebook inside a scroll area, and the
// loop near the end binds every data control on them to the issues.
void TMainForm::BuildEditor(QWidget* parent) {
    QWidget* editor = parent;

    PanelBrowse = Named(new QWidget(editor), "PanelBrowse");
    // Shown in browse mode only; ShowEditPanels swaps it with the Update/Cancel panel.
    std::tie(CmdIssueAdd, CmdIssueEdit, CmdIssueDelete) =
        AddEditDeleteRow(*PanelBrowse, {"CmdIssueAdd", "CmdIssueEdit", "CmdIssueDelete"});
    PanelEdit = Named(new QWidget(editor), "PanelEdit");
    auto* edit = new QHBoxLayout(PanelEdit);
    edit->setContentsMargins(0, 0, 0, 0);
    CmdPost = Named(new QPushButton("Update", PanelEdit), "CmdPost");
    CmdCancel = Named(new QPushButton("Cancel", PanelEdit), "CmdCancel");
    edit->addWidget(CmdPost);
    edit->addWidget(CmdCancel);
    // Enter saves and Escape drops the edit; hidden in browse mode, the
    // buttons do not hear their keys then.
    SetDialogKeys(*this, CmdPost, CmdCancel);
    PanelNav = Named(new ui::TDBNavigator(editor), "PanelNav");
    // Moving only; adding, editing and deleting go through the command buttons, which change the
    // mode.
    PanelNav->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast});
    PanelNav->SetDataSource(DataComics_.get());
    OnClick(CmdIssueAdd, [this] { CmdIssueAddClick(); });
    OnClick(CmdIssueEdit, [this] { CmdIssueEditClick(); });
    OnClick(CmdIssueDelete, [this] { CmdIssueDeleteClick(); });
    OnClick(CmdPost, [this] { CmdPostClick(); });
    OnClick(CmdCancel, [this] { CmdCancelClick(); });

    OvcNotebook1 = Named(new QTabWidget(editor), "OvcNotebook1");
    // The editor keeps its width whatever the window's size, as wide as its
    // widest page; a page taller than the notebook scrolls rather than
    // being cut.
    auto addPage = [this](QWidget* page, const QString& caption) {
        OvcNotebook1->addTab(new ui::TPageScrollArea(page), caption);
    };
    // The data source is set later, by the loop over the pages, for every data control at once.
    auto edit1 = [](QWidget* page, const char* name, const char* field) {
        return Bound(new ui::TDBEdit(page), name, field);
    };

    // General (I)
    auto* general1 = new QWidget;
    auto* form1 = new QFormLayout;
    // A list-only combo: only the three types can be chosen, and typed letters go to
    // EditTypeKeyPress.
    EditType = Bound(new ui::TDBComboBox(ui::TComboStyle::DropDownList, general1), "EditType", "Type");
    EditType->addItems({"Issue", "Annual", "Special"});
    EditType->OnKeyPress = [this](QWidget&, QChar& key) { EditTypeKeyPress(key); };
    EditIssue = edit1(general1, "EditIssue", "IssueNoV");
    EditTitle = Bound(new ui::TDBMemo(general1), "EditTitle", "Title");
    EditTitle->setMaximumHeight(50);
    // Editable combos whose item lists come from the quick lists set up in BuildQuickCombos; a
    // name typed that is not yet listed is added when the combo is left.
    auto quick = [](QWidget* page, const char* name, const char* field) {
        return Bound(new ui::TDBComboBox(ui::TComboStyle::DropDown, page), name, field);
    };
    EditWriter = quick(general1, "EditWriter", "WrittenBy");
    EditPencils = quick(general1, "EditPencils", "PencilsBy");
    EditInks = quick(general1, "EditInks", "InksBy");
    EditCrossover = quick(general1, "EditCrossover", "Crossover");
    // Made hidden and disabled; QuickComboExit enables the button of its combo once it has
    // remembered a name there.
    auto quickFill = [](QWidget* page, const char* name) {
        auto* button = Named(new QPushButton("...", page), name);
        button->hide();
        button->setEnabled(false);
        return button;
    };
    SpdWriter = quickFill(general1, "SpdWriter");
    SpdPencils = quickFill(general1, "SpdPencils");
    SpdInks = quickFill(general1, "SpdInks");
    SpdCrossover = quickFill(general1, "SpdCrossover");
    EditPart = edit1(general1, "EditPart", "CrossNo");
    EditTotal = edit1(general1, "EditTotal", "CrossTot");
    // Enabled by TableComicsAfterScroll only when the issue has a positive arc total.
    BtnRollback = Named(new QPushButton("Update arc", general1), "BtnRollback");
    OnClick(BtnRollback, [this] { BtnRollbackClick(); });
    EditBooks = edit1(general1, "EditBooks", "Books");
    // The cover's path and its chooser are visible in edit mode only (ShowEditPanels,
    // TableComicsBeforeEdit).
    EditCoverImage = edit1(general1, "EditCoverImage", "CoverImage");
    CmdCoverImage = Named(new QPushButton("Select Image...", general1), "CmdCoverImage");
    OnClick(CmdCoverImage, [this] { CmdCoverImageClick(); });
    form1->addRow("Type", EditType);
    form1->addRow("Issue", EditIssue);
    EditCoverDate = edit1(general1, "EditCoverDate", "Date");
    form1->addRow("Cover Date", EditCoverDate);
    form1->addRow("Title", EditTitle);
    auto withQuickFill = [](QWidget* combo, QWidget* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(combo, 1);
        row->addWidget(button);
        return row;
    };
    form1->addRow("Writer", withQuickFill(EditWriter, SpdWriter));
    form1->addRow("Pencils", withQuickFill(EditPencils, SpdPencils));
    form1->addRow("Inks", withQuickFill(EditInks, SpdInks));
    auto* arc = new QHBoxLayout;
    // The arc's name takes three shares of the row's spare width, and part and total one share
    // each.
    arc->addWidget(EditCrossover, 3);
    arc->addWidget(SpdCrossover);
    arc->addWidget(new QLabel("Part"));
    arc->addWidget(EditPart, 1);
    arc->addWidget(new QLabel("of"));
    arc->addWidget(EditTotal, 1);
    arc->addWidget(BtnRollback);
    form1->addRow("Arc", arc);
    // The cover's path comes before the title's name, as the tab order
    // with pictures on has them; its chooser follows both.
    form1->addRow("Cover Image", EditCoverImage);
    form1->addRow("Series", EditBooks);
    form1->addRow("", CmdCoverImage);
    PanelImage = Named(new QWidget(general1), "PanelImage");
    ImageCover = Named(new ui::TTransitionImage(PanelImage), "ImageCover");
    ImageCover->setMinimumSize(160, 240);  // a cover of 2 by 3, large enough to tell
    // ApplyOptions later sets the effect chosen in the options.
    ImageCover->SetTransitionEffect(*TransitionEffect(options::kDefaultTransition));
    // Said here, not in a dialog: browsing past an issue whose cover file
    // is gone must not stop the user at every step.
    LabelCoverNote = Named(new QLabel(PanelImage), "LabelCoverNote");
    LabelCoverNote->setWordWrap(true);
    LabelCoverNote->setAlignment(Qt::AlignCenter);
    LabelCoverNote->hide();
    auto* imageLayout = new QVBoxLayout(PanelImage);
    imageLayout->addWidget(ImageCover);
    imageLayout->addWidget(LabelCoverNote);
    // ApplyOptions shows this panel only while thumbnails are off.
    PanelStars = Named(new QWidget(general1), "PanelStars");
    PanelStars->hide();
    auto* page1 = new QHBoxLayout(general1);
    // The fields take three shares of the page's width and the cover two.
    page1->addLayout(form1, 3);
    page1->addWidget(PanelImage, 2);
    page1->addWidget(PanelStars);
    addPage(general1, "General (I)");

    // General (II)
    auto* general2 = new QWidget;
    auto* form2 = new QFormLayout(general2);
    form2->addRow("Printing", edit1(general2, "EditPrinting", "Printing"));
    form2->addRow("Pages", edit1(general2, "EditPages", "Pages"));
    EditCoverArt = quick(general2, "EditCoverArt", "CoverArtists");
    EditColors = quick(general2, "EditColors", "ColorsBy");
    EditLetters = quick(general2, "EditLetters", "LettersBy");
    EditAsstEditor = quick(general2, "EditAsstEditor", "AsstEditor");
    EditEditor = quick(general2, "EditEditor", "EditsBy");
    form2->addRow("Cover Artists", EditCoverArt);
    form2->addRow("Colors", EditColors);
    form2->addRow("Letters", EditLetters);
    form2->addRow("Asst. Editor", EditAsstEditor);
    form2->addRow("Editor", EditEditor);
    form2->addRow("Notes", Bound(new ui::TDBRichEdit(general2), "MemoNotes", "FormatNotes"));
    CheckAuto = Bound(new ui::TDBCheckBox("Autographed", general2), "CheckAuto", "Autographed");
    // Each click shows or hides the "Autographed by" label and field to match the box.
    CheckAuto->OnClick = [this](QWidget&) { CheckAutoClick(); };
    LabelAuto = new QLabel("Autographed by", general2);
    EditAuto = edit1(general2, "EditAuto", "Autograph");
    auto* autograph = new QHBoxLayout;
    autograph->addWidget(CheckAuto);
    autograph->addWidget(LabelAuto);
    autograph->addWidget(EditAuto);
    form2->addRow(autograph);
    form2->addRow("Synopsis", Bound(new ui::TDBRichEdit(general2), "RESynopsis", "Synopsis"));
    addPage(general2, "General (II)");

    // A page class of its own; it is bound here because the loop over the pages below does not
    // include it.
    PageValues = new TValuesPage;
    PageValues->SetDataSource(DataComics_.get());
    addPage(PageValues, "Values");

    auto* reviews = new QWidget;
    auto* form4 = new QFormLayout(reviews);
    // The two reviewer combos use one quick list, the "Reviewers" key.
    EditReviewer1 = quick(reviews, "EditReviewer1", "Reviewer1");
    EditReviewer2 = quick(reviews, "EditReviewer2", "Reviewer2");
    form4->addRow("Reviewer 1", EditReviewer1);
    form4->addRow("Score 1", edit1(reviews, "EditScore1", "Review1Score"));
    form4->addRow("Review 1", Bound(new ui::TDBRichEdit(reviews), "REReview1", "Review1"));
    form4->addRow("Reviewer 2", EditReviewer2);
    form4->addRow("Score 2", edit1(reviews, "EditScore2", "Review2Score"));
    form4->addRow("Review 2", Bound(new ui::TDBRichEdit(reviews), "REReview2", "Review2"));
    addPage(reviews, "Reviews");

    auto* apps = new QWidget;
    auto* form5 = new QFormLayout(apps);
    form5->addRow("First Appearances", Bound(new ui::TDBMemo(apps), "Memo1st", "FirstApp"));
    form5->addRow("Heroes", Bound(new ui::TDBMemo(apps), "MemoHeroes", "Heroes"));
    form5->addRow("Villains", Bound(new ui::TDBMemo(apps), "MemoVillains", "Villains"));
    form5->addRow("Cameos", Bound(new ui::TDBMemo(apps), "MemoCameos", "Cameos"));
    form5->addRow("Supporting Cast", Bound(new ui::TDBMemo(apps), "MemoSupport", "SuppCast"));
    form5->addRow("Events", Bound(new ui::TDBMemo(apps), "DBMemo1", "Events"));
    // A doubled ampersand shows as one in a tab's caption instead of marking an access key.
    addPage(apps, "Apps && Events");
    // Each page change has the values page update its captions.
    connect(OvcNotebook1, &QTabWidget::currentChanged, this, [this] { CaptionChange(); });
    // Ctrl+Tab is the notebook's before any field's: a list box would keep
    // it. Shift+Tab comes as Backtab from some keyboards; either is taken.
    auto turnKeys = [this](const QList<QKeySequence>& keys, int step) {
        auto* turn = new QShortcut(OvcNotebook1);
        turn->setKeys(keys);
        turn->setContext(Qt::WidgetWithChildrenShortcut);
        connect(turn, &QShortcut::activated, this, [this, step] { TurnPage(step); });
        connect(turn, &QShortcut::activatedAmbiguously, this, [this, step] { TurnPage(step); });
    };
    turnKeys({Qt::CTRL | Qt::Key_Tab}, 1);
    // Shift+Tab may arrive as Backtab, so both forms go back one page.
    turnKeys({Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab}, -1);

    // Each data control found on these pages is bound to the issues and, unless it already has one
    // (EditType keeps EditTypeKeyPress), gets the default key handler.
    for (QWidget* page : {general1, general2, reviews, apps})
        for (QWidget* child : page->findChildren<QWidget*>())
            if (auto* control = dynamic_cast<ui::TDataControl*>(child)) {
                control->SetDataSource(DataComics_.get());
                if (!control->OnKeyPress)
                    control->OnKeyPress = [this](QWidget&, QChar& key) { EditKeyPress(key); };
            }
    // Needs every quick combo and quick-fill button above to exist already.
    BuildQuickCombos();
    // The first page in the order of its rows; widgets made later for a
    // row (the cover date) would otherwise come last.
    QWidget* const chain[] = {EditType,      EditIssue,    EditCoverDate, EditTitle,      EditWriter,
                              SpdWriter,     EditPencils,  SpdPencils,    EditInks,       SpdInks,
                              EditCrossover, SpdCrossover, EditPart,      EditTotal,      BtnRollback,
                              EditCoverImage, EditBooks,   CmdCoverImage};
    // Links each widget to the next: EditType to EditIssue, EditIssue to EditCoverDate, and so on
    // down to CmdCoverImage.
    for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);

    // F1 on any of the issue's fields opens their page.
    OvcNotebook1->setProperty("helpContext", 122);
    // Browse layout first: the Add/Edit/Delete row shown, the cover's path hidden.
    ShowEditPanels(false);
    // Hides the autograph line while the box is unticked.
    CheckAutoClick();
}

void TMainForm::BuildMenus() {
    MenuFile = menuBar()->addMenu("&File");
    AddCommand(MenuFile, "&Options...", [this] { Options1Click(); });
    // The platform's standard quit key.
    AddCommand(MenuFile, "E&xit", [this] { close(); }, QKeySequence::Quit);
    MenuDatabase = menuBar()->addMenu("&Database");
    AddCommand(MenuDatabase, "&Search...", [this] { CmdSearchClick(); });
    AddCommand(MenuDatabase, "&Add Series...", [this] { CmdAddBooksClick(); });
    AddCommand(MenuDatabase, "&Edit Series...", [this] { CmdEditBooksClick(); });
    AddCommand(MenuDatabase, "&Delete Series", [this] { CmdDeleteBooksClick(); });
    ActionAddIssue = AddCommand(MenuDatabase, "Add &Issue...", [this] { CmdIssueAddClick(); });
    ActionEditIssue = AddCommand(MenuDatabase, "Edit Iss&ue...", [this] { CmdIssueEditClick(); });
    // UpdateIssueCommands disables this action in edit mode, so the Delete key reaches the field
    // being edited.
    ActionDeleteIssue = AddCommand(MenuDatabase, "De&lete Issue", [this] { CmdIssueDeleteClick(); }, Qt::Key_Delete);
    ActionAddRange = AddCommand(MenuDatabase, "Add &Range...", [this] { DatabaseAddRange1Click(); });
    AddCommand(MenuDatabase, "&Back Up...", [this] { Backup1Click(); });
    AddCommand(MenuDatabase, "Rest&ore...", [this] { Restore1Click(); });
    AddCommand(MenuDatabase, "S&tatistics...", [this] { CmdStatsClick(); });
    AddCommand(MenuDatabase, "E&xport Data...", [this] { Export1Click(); });
    MenuInternet = menuBar()->addMenu("&Internet");
    AddCommand(MenuInternet, "&Update Price Data...", [this] { InternetUpdatePriceData1Click(); });
    // The menu and its command exist, but the menu is hidden.
    MenuInternet->menuAction()->setVisible(false);
    MenuReports = menuBar()->addMenu("&Reports");
    AddCommand(MenuReports, "&Current Title...", [this] { ReportsCurrentIssue1Click(); });
    AddCommand(MenuReports, "Report &Designer...", [this] { ReportsDesign1Click(); });
    AddCommand(MenuReports, "&Restore Default Report...", [this] { ReportsRestoreDefaultReport1Click(); });
    AddCommand(MenuReports, "&Missing Issues in Current Title...", [this] { CmdWantListClick(); });
    AddCommand(MenuReports, "&Global Missing Issues List...", [this] { ReportsGenerateGlobalWantList1Click(); });
    AddCommand(MenuReports, "Detect Missing &Thumbnails...", [this] { ReportsDetectMissingThumbnails1Click(); });
    MenuView = menuBar()->addMenu("&View");
    AddCommand(MenuView, "&Trades and Graphic Novels...", [this] { CmdTradesClick(); });
    AddCommand(MenuView, "&Internet Browser...", [this] { CmdInternetClick(); });
    AddCommand(MenuView, "&Gallery...", [this] { CmdGalleryClick(); });
    MenuHelp = menuBar()->addMenu("&Help");
    // F10 opens the menu bar at its first usable menu, as on other desktops.
    connect(new QShortcut(Qt::Key_F10, this), &QShortcut::activated, this, [this] {
        for (QAction* menu : menuBar()->actions())
            if (menu->isVisible() && menu->isEnabled()) {
                menuBar()->setActiveAction(menu);
                return;
            }
    });
    // F1 itself is the focused control's help (the help hook's).
    AddCommand(MenuHelp, "&Contents...", [this] { Contents1Click(); });
    ActionContextHelp = AddCommand(MenuHelp, "Context &Help...", [this] { HelpContextHelp1Click(); });
    AddCommand(MenuHelp, "&About...", [this] { About1Click(); });

    QToolBar* tools = addToolBar("Commands");
    tools->setObjectName("ToolBar");
    auto tool = [tools](const char* name, const QString& caption, std::function<void()> handler) {
        QAction* action = tools->addAction(caption);
        action->setObjectName(name);
        BindCommand(action, std::move(handler));
        return action;
    };
    // Three parallel arrays: the entries at one index make one tool.
    const char* names[] = {"CmdTrades", "CmdSearch", "CmdInternet", "CmdStats", "CmdWantList", "CmdGallery"};
    const char* captions[] = {"Trades", "Search", "Browser", "Statistics", "Want List", "Gallery"};
    const std::function<void()> handlers[] = {[this] { CmdTradesClick(); },   [this] { CmdSearchClick(); },
                                               [this] { CmdInternetClick(); }, [this] { CmdStatsClick(); },
                                               [this] { CmdWantListClick(); }, [this] { CmdGalleryClick(); }};
    // These tools go into LockedTools, which EnableLockedTools turns off during an edit.
    for (int i = 0; i < 6; ++i) LockedTools.push_back(tool(names[i], captions[i], handlers[i]));
    // The sixth tool, the gallery, which ApplyOptions shows only while thumbnails are on.
    CmdGallery = LockedTools.back();
    LockedTools.push_back(tool("CmdReport", "Report", [this] { CmdReportClick(); }));
    // Not in LockedTools, so it stays enabled in both modes.
    tool("CmdOptions", "Options", [this] { Options1Click(); });
    CmdHelpContext = tool("CmdHelpContext", "?", [this] { HelpContextHelp1Click(); });
    // HelpContextHelp1Click sets its checked state from the help mode after every click.
    CmdHelpContext->setCheckable(true);
    tool("CmdHelp", "Help", [this] { Contents1Click(); });
    LockedTools.push_back(tool("CmdClose", "Close", [this] { close(); }));
}

void TMainForm::Contents1Click() { ShowHelpPage(0); }

// Toggles context help: entering changes the cursor, and leaving restores the one kept at start.
void TMainForm::HelpContextHelp1Click() {
    if (ui::HelpModeActive())
        ui::LeaveHelpMode(startCursor_);
    else
        ui::EnterHelpMode();
    // A checkable button flips itself when clicked; the mode decides.
    CmdHelpContext->setChecked(ui::HelpModeActive());
}

void TMainForm::About1Click() {
    // The callback brings this window back to the front, shown, raised and active.
    ShowAboutBox([this] {
        show();
        raise();
        activateWindow();
    });
}

// The notebook's minimum width, set by its widest page, is the input to the layout's editor width.
int TMainForm::EditorWidth() const { return panelvault::EditorWidth(OvcNotebook1->minimumSizeHint().width()); }

void TMainForm::FormResize() {
    // The fonts decide how wide the editor's pages are: the editor and the
    // window's minimum follow them.
    const int editor = EditorWidth();
    const QSize minimum = MinimumMainPanel(editor);
    // Set only when it differs: a new minimum can resize the central widget, whose Resize event
    // calls FormResize again, and an unchanged minimum ends that round.
    if (centralWidget()->minimumSize() != minimum) centralWidget()->setMinimumSize(minimum);
    // Every panel rectangle comes from the central widget's current size and the editor width.
    const TMainLayout layout = MainLayout(centralWidget()->size(), editor);
    PanelTitle->setGeometry(layout.TitlePanel);
    TreeView->setGeometry(layout.Tree);
    GridBooks->setGeometry(layout.Grid);
    PubCombo->setGeometry(layout.Filter);
    PanelTitleButtons->setGeometry(layout.TitleButtons);
    OvcNotebook1->setGeometry(layout.Notebook);
    PanelBrowse->setGeometry(layout.Browse);
    PanelEdit->setGeometry(layout.Edit);
    PanelNav->setGeometry(layout.Nav);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on to the base class, so the resize is otherwise handled as usual.
    if (watched == centralWidget() && event->type() == QEvent::Resize) FormResize();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::EnableLockedTools(bool enabled) {
    for (QAction* action : LockedTools) action->setEnabled(enabled);
}

// Made on first use and kept in the window, so every later opening reuses the same host with its
// callbacks into this window.
void TMainForm::Options1Click() {
    if (!optionsHost_)
        optionsHost_ = std::make_unique<TOptionsHost>(TOptionsHost{
            *settings_, programDir_, [this] { ApplyOptions(); }, [this] { QuickRefresh(); }});
    ShowFormOptions(*optionsHost_);
}

void TMainForm::InternetUpdatePriceData1Click() {
    // The title is read through the callback when the form asks for it, not when the form opens.
    ShowFormUpdate(TUpdateHost{*settings_, [this] { return CurrentTitle(); }});
}

void TMainForm::CmdInternetClick() { ShowFormInternet(*settings_); }

// Titles open before their issues; the tree is rebuilt, browse mode is set, and the issue display
// is refreshed for the record the open lands on.
void TMainForm::OpenTables() {
    TableBooks_->Open();
    TableComics_->Open();
    TreeView->Rebuild();
    LockFields();
    TableComicsAfterScroll();
}

void TMainForm::ShowMainWindow() {
    // Centres the window: with a 1920×1040 available area at the origin and a 1000×700 window, the
    // top-left goes to (960−500, 520−350) = (460, 170).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The restart program asks for a minimised start (window managers may
    // ignore it).
    if (ui::TakeStartMinimised())
        showMinimized();
    else
        show();
}

void TMainForm::BuildQuickCombos() {
    // Eleven combos with their quick-list keys; only the first four (writer, pencils, inks, arc)
    // have a quick-fill button, and the two reviewers share a key.
    quickCombos_ = {{EditWriter, "Writers", SpdWriter},   {EditPencils, "Pencils", SpdPencils},
                    {EditInks, "Inkers", SpdInks},        {EditCrossover, "Arcs", SpdCrossover},
                    {EditCoverArt, "CoverArt"},           {EditColors, "Colorists"},
                    {EditLetters, "Letterers"},           {EditAsstEditor, "AsstEditor"},
                    {EditEditor, "Editors"},              {EditReviewer1, "Reviewers"},
                    {EditReviewer2, "Reviewers"}};
    for (std::size_t i = 0; i < quickCombos_.size(); ++i) {
        // Each handler captures the index and looks the entry up when it runs, so it reaches the
        // entry kept in quickCombos_.
        quickCombos_[i].Combo->OnExit = [this, i](QWidget&) { QuickComboExit(quickCombos_[i]); };
        if (QPushButton* button = quickCombos_[i].QuickFill)
            OnClick(button, [this, i] { QuickFillClick(quickCombos_[i]); });
    }
}

// A "Publishers" list refills the publisher filter; any list also refills each combo whose key
// matches regardless of case, so "Reviewers" fills both reviewer combos.
void TMainForm::QuickListRead(const TQuickList& list, const QStringList& entries) {
    if (list.Key.compare("Publishers", Qt::CaseInsensitive) == 0) {
        std::vector<std::string> publishers;
        for (const QString& entry : entries) publishers.push_back(entry.toStdString());
        SetPublishers(publishers);
    }
    for (TQuickCombo& quick : quickCombos_)
        if (quick.Key.compare(list.Key, Qt::CaseInsensitive) == 0) FillQuickListCombo(*quick.Combo, entries);
}

void TMainForm::QuickRefresh() {
    // Each combo is refilled from the settings under its key.
    for (TQuickCombo& quick : quickCombos_) FillQuickListCombo(*quick.Combo, *settings_, quick.Key);
}

// Runs when a quick combo loses the focus and works on the bound field's text, not the combo's
// edit text.
void TMainForm::QuickComboExit(TQuickCombo& quick) {
    const dataset::TField* field = quick.Combo->Field();
    // A combo not bound to a field is left alone.
    if (field == nullptr) return;
    const QString text = QString::fromStdString(field->Text());
    // A non-empty name is remembered for the quick-fill button, even one already listed.
    if (quick.QuickFill != nullptr && !text.isEmpty()) {
        quick.LastName = text;
        quick.QuickFill->setEnabled(true);
    }
    // A name already listed under any case is not stored again.
    if (HoldsItem(*quick.Combo, text)) return;
    // Stored in the settings' list first, then added to each combo on the same key that lacks it,
    // so a new reviewer name shows in both reviewer combos at once.
    AddQuickListEntry(*settings_, quick.Key, text);
    // The two reviewer combos share their list.
    for (TQuickCombo& sharing : quickCombos_)
        if (sharing.Key == quick.Key && !HoldsItem(*sharing.Combo, text)) sharing.Combo->addItem(text);
}

void TMainForm::QuickFillClick(TQuickCombo& quick) {
    // No name remembered picks nothing, not the list's empty entry.
    quick.Combo->setCurrentIndex(quick.LastName.isEmpty() ? -1
                                                          : quick.Combo->findText(quick.LastName, Qt::MatchExactly));
}

// Clears the remembered names and disables every quick-fill button until a name is remembered
// again.
void TMainForm::ForgetQuickFillNames() {
    for (TQuickCombo& quick : quickCombos_) {
        quick.LastName.clear();
        if (quick.QuickFill != nullptr) quick.QuickFill->setEnabled(false);
    }
}

// --- display settings

void TMainForm::ApplyOptions() {
    // Each display setting the window reflects is applied here, in one pass after the options
    // change.
    const TDisplayOptions display = ReadDisplayOptions(*settings_);
    // An option with no effect keeps the effect already set.
    if (const std::optional<std::string_view> effect = TransitionEffect(display.Transition))
        ImageCover->SetTransitionEffect(*effect);
    ui::ApplyFontSettings(*this, display.Font, FontClasses());
    // Read by LoadCoverAfterScroll and FormActivate: with thumbnails off, no cover is shown.
    thumbnails_ = display.Thumbs;
    PanelStars->setVisible(!thumbnails_);
    CmdGallery->setVisible(thumbnails_);
    if (thumbnails_) {
        CmdGallery->setToolTip("View your covers as a gallery...");
        // The locked tools follow the mode: disabled while an issue is edited.
        EnableLockedTools(!editing_);
        // In the tab order, the cover's path right before the title's name.
        EditCoverImage->setFocusPolicy(Qt::StrongFocus);
        EditBooks->setFocusPolicy(Qt::StrongFocus);
        update();
    } else {
        // Out of the tab order; a click still reaches them.
        EditCoverImage->setFocusPolicy(Qt::ClickFocus);
        EditBooks->setFocusPolicy(Qt::ClickFocus);
    }
    TreeView->setVisible(!display.Grid);
    GridBooks->setVisible(display.Grid);
    // New fonts change the notebook's minimum width, which the layout depends on.
    FormResize();
}

void TMainForm::SetPublishers(const std::vector<std::string>& publishers) {
    // Clearing the combo does not emit activated, so the title filter is not changed here.
    PubCombo->clear();
    PubCombo->addItem(kAllPublishers);
    for (const std::string& publisher : publishers) PubCombo->addItem(QString::fromStdString(publisher));
}

void TMainForm::RefreshPublishers() {
    // Kept as text, since the list's indexes may differ after the refill.
    const QString chosen = PubCombo->currentText();
    SetPublishers(PublisherList(*settings_));
    // The filter in force stays chosen; one whose publisher left the list
    // shows every title again.
    const int index = PubCombo->findText(chosen, Qt::MatchExactly);
    // For example, a filter on a publisher that is no longer listed gives index −1, so "all
    // publishers" is chosen (index 0) and the filter is applied again; a publisher still listed is
    // chosen again without filtering anew.
    PubCombo->setCurrentIndex(std::max(index, 0));
    if (index < 0) PubComboChange();
}

void TMainForm::UpdateIssueCommands() {
    // An issue is added, edited or deleted under a title only.
    const bool title = HasCurrentTitle(*TableBooks_);
    // The buttons only need a title: in edit mode their panel is hidden anyway.
    for (QPushButton* button : {CmdIssueAdd, CmdIssueEdit, CmdIssueDelete}) button->setEnabled(title);
    // Delete (its key) is the editor's in edit mode.
    for (QAction* action : {ActionAddIssue, ActionEditIssue, ActionDeleteIssue, ActionAddRange})
        action->setEnabled(title && !editing_);
}

std::string TMainForm::CurrentTitle() const { return TableBooks_->FieldByName("Books").AsString(); }

std::string TMainForm::CurrentTitleCaption() const {
    // Books and Volume of the current title make its caption, used in prompts and tree nodes.
    const TTitleValues title = TitleValues(*TableBooks_);
    return TitleCaption(title.Books, title.Volume);
}

// --- the two modes

void TMainForm::SetDataControlsReadOnly(bool readOnly) {
    // Reaches every data control in the notebook, the values page's among them.
    for (QWidget* child : OvcNotebook1->findChildren<QWidget*>())
        if (auto* control = dynamic_cast<ui::TDataControl*>(child)) control->SetReadOnly(readOnly);
}

void TMainForm::LockFields() {
    SetDataControlsReadOnly(true);
    PanelNav->show();
    for (QWidget* titleControl : {static_cast<QWidget*>(TreeView), static_cast<QWidget*>(GridBooks),
                                  static_cast<QWidget*>(CmdAddBooks), static_cast<QWidget*>(CmdEditBooks),
                                  static_cast<QWidget*>(CmdDeleteBooks), static_cast<QWidget*>(PubCombo)})
        titleControl->setEnabled(true);
    editing_ = false;
    EnableLockedTools(true);
    // Help and the hidden Internet menu are not in this list and stay enabled in both modes.
    for (QMenu* menu : {MenuFile, MenuDatabase, MenuView, MenuReports}) menu->menuAction()->setEnabled(true);
    UpdateIssueCommands();
}

void TMainForm::UnlockFields() {
    SetDataControlsReadOnly(false);
    // Set after the broad unlock above, which would otherwise make it writable.
    PageValues->EditWorth->SetReadOnly(true);  // computed, never typed
    PanelNav->hide();
    for (QWidget* titleControl : {static_cast<QWidget*>(TreeView), static_cast<QWidget*>(GridBooks),
                                  static_cast<QWidget*>(CmdAddBooks), static_cast<QWidget*>(CmdEditBooks),
                                  static_cast<QWidget*>(CmdDeleteBooks), static_cast<QWidget*>(PubCombo)})
        titleControl->setEnabled(false);
    editing_ = true;
    EnableLockedTools(false);
    // Matches LockFields: the same four menus are disabled while editing.
    for (QMenu* menu : {MenuFile, MenuDatabase, MenuView, MenuReports}) menu->menuAction()->setEnabled(false);
    UpdateIssueCommands();
}

void TMainForm::ShowEditPanels(bool editing) {
    PanelEdit->setVisible(editing);
    PanelBrowse->setVisible(!editing);
    // The cover's path and chooser show only in edit, the picture panel only in browse.
    EditCoverImage->setVisible(editing);
    CmdCoverImage->setVisible(editing);
    PanelImage->setVisible(!editing);
    if (!editing) return;
    // The keyboard starts at the page's first control: the title list that
    // had the focus is disabled now.
    FocusPageFirstField();
}

void TMainForm::TurnPage(int step) {
    // The keyboard leaves the old page first: else the page shown takes it
    // back to the field last used there, where it arrives without its text
    // selected, and the typing that follows runs on after that text.
    OvcNotebook1->tabBar()->setFocus(Qt::TabFocusReason);
    const int count = OvcNotebook1->count();
    // Adding count keeps the left side non-negative before the remainder: with five pages, going
    // back from page 0 gives (0 − 1 + 5) % 5 = 4, the last page.
    OvcNotebook1->setCurrentIndex((OvcNotebook1->currentIndex() + step + count) % count);
    // Not the field last used on that page, which Qt would give it.
    FocusPageFirstField();
}

void TMainForm::FocusPageFirstField() {
    QWidget* page = OvcNotebook1->currentWidget();
    // Walks the focus chain from the page until it comes back to it; the first widget inside the
    // page that takes Tab focus, would be visible with the window and is enabled gets the focus,
    // and with none the focus stays where it was.
    for (QWidget* next = page->nextInFocusChain(); next != page; next = next->nextInFocusChain())
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(this) &&
            next->isEnabled()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
}

// --- issue commands

void TMainForm::CmdIssueAddClick() {
    // An issue without a title would never show again.
    if (!HasCurrentTitle(*TableBooks_)) return;
    // A pending edit of the current issue is saved before a new record is inserted.
    if (dataset::IsEditMode(TableComics_->State())) TableComics_->Post();
    TableComics_->Insert();
    UnlockFields();
    ShowEditPanels(true);
    // The new record is filled from the current title and the table before the user types
    // anything.
    FillNewIssue(*TableBooks_, *TableComics_);
    // The condition's caption of the previous issue is cleared for the new one.
    PageValues->lblCond->clear();
}

void TMainForm::CmdIssueEditClick() {
    // Without a title, Edit of no issue would insert one of no title.
    if (!HasCurrentTitle(*TableBooks_)) return;
    // If posting or entering edit throws, one more Edit is tried; a second failure goes on to the
    // error box through Guarded.
    try {
        if (dataset::IsEditMode(TableComics_->State())) TableComics_->Post();
        TableComics_->Edit();
    } catch (const rtl::Exception&) {
        TableComics_->Edit();
    }
    UnlockFields();
    ShowEditPanels(true);
}

void TMainForm::CmdIssueDeleteClick() {
    // With the table closed or no issues listed, there is nothing to delete.
    if (!TableComics_->Active() || TableComics_->IsEmpty()) return;
    const std::string issue = IssueInText(TableComics_->FieldByName("Type").AsString(),
                                          TableComics_->FieldByName("IssueNoV").AsString());
    // The issue is deleted only when the user confirms.
    if (ui::Prompts().ConfirmDeletion("Delete " + issue + " of '" + CurrentTitleCaption() + "'?"))
        TableComics_->Delete();
}

void TMainForm::CmdCancelClick() {
    // Cancel always runs from an edit state: a table not being edited is put into edit first.
    if (!dataset::IsEditMode(TableComics_->State())) TableComics_->Edit();
    TableComics_->Cancel();
    LockFields();
    ShowEditPanels(false);
    // Shown again here; the scroll refresh below hides it when the issue has no picture to show.
    ImageCover->show();
    // What the window showed of the edit given up (the condition's captions,
    // the value chart) goes back to the issue as it stands.
    TableComicsAfterScroll();
}

void TMainForm::CmdPostClick() {
    if (!dataset::IsEditMode(TableComics_->State())) TableComics_->Edit();
    // The controls' pending values first, so the number is made of what
    // the user typed.
    TableComics_->UpdateRecord();
    // The typed number is brought into its normal form before the post stores it.
    NormaliseIssueNumber(*TableComics_);
    TableComics_->Post();
    // Back to browse mode after a successful post; a failing post throws first, so the window
    // stays in edit.
    LockFields();
    ShowEditPanels(false);
}

void TMainForm::EditTypeKeyPress(QChar& key) {
    // The letters search the types as a desktop list does: an initial
    // chooses its type, and the type's name typed on keeps it ("Iss" stays
    // "Issue" where each letter alone would choose "Special").
    const int found = EditType->SearchTyped(key);
    // The key is consumed so the combo does not act on it as well.
    key = QChar();
    if (found < 0) {
        ui::Prompts().Information("Type must be Issue, Annual or Special.");
        return;
    }
    // The field is written only when the link's Edit() succeeds.
    if (EditType->Link().Edit()) TableComics_->FieldByName("Type").SetAsString(EditType->itemText(found).toStdString());
}

// The default key handler of every data control on the pages; it leaves each key as typed.
void TMainForm::EditKeyPress(QChar&) {}

// --- table events

void TMainForm::TableComicsAfterInsert() {
    // A new issue had no cover before, so any cover given to it counts as changed at its post.
    coverBeforeEdit_.clear();
    // The post refuses an issue without a title; the insert itself goes on.
    if (HasCurrentTitle(*TableBooks_)) TieIssueToTitle(*TableBooks_, *TableComics_);
    // A new record is shown just as one under edit is.
    TableComicsAfterEdit();
}

void TMainForm::TableComicsBeforeEdit() {
    // Kept for TableComicsAfterPost, which compares it with the posted path.
    coverBeforeEdit_ = TableComics_->FieldByName("CoverImage").AsString();
    HideCover();
    EditCoverImage->show();
    CmdCoverImage->show();
}

void TMainForm::TableComicsAfterEdit() {
    HideCover();
    EditCoverImage->show();
    CmdCoverImage->show();
    RefreshChart();
}

// Runs before every post, of a new issue or of an edited one.
void TMainForm::TableComicsBeforePost() { TieIssueToTitle(*TableBooks_, *TableComics_); }

void TMainForm::TableComicsAfterPost() {
    // A path the user gave the issue is said again when it cannot be shown.
    const std::string cover = TableComics_->FieldByName("CoverImage").AsString();
    // For example, changing the path from a.jpg to b.jpg forgets b.jpg in the reports, so a b.jpg
    // that cannot be shown gets its box again.
    if (cover != coverBeforeEdit_) coverReports_.Forget(cover);
    EditCoverImage->hide();
    CmdCoverImage->hide();
    // The posted record is shown as after a scroll: cover, captions, chart and arc button.
    TableComicsAfterScroll();
}

void TMainForm::TableComicsAfterScroll() {
    // A walk over the issues (the title tree reading a title's issues) is
    // not the user's scroll: its records are neither shown nor said.
    if (TableComics_->ControlsDisabled()) return;
    StatusFont();
    CaptionChange();
    CheckAutoClick();  // the autograph line shows exactly while ticked, on every issue
    LoadCoverAfterScroll();
    RefreshChart();
    // With the table closed there is no field; a blank or zero arc total disables the button,
    // while a total of 4 enables it.
    const dataset::TField* total = TableComics_->Active() ? &TableComics_->FieldByName("CrossTot") : nullptr;
    BtnRollback->setEnabled(total != nullptr && !total->IsNull() && total->AsInteger() > 0);
}

// Shows the issue's own cover or, when it has none, the title's default thumbnail.
void TMainForm::LoadCoverAfterScroll() {
    if (!TableComics_->Active() || !TableBooks_->Active()) return;
    const std::string cover = TableComics_->FieldByName("CoverImage").AsString();
    std::string path = cover;
    // For example, an issue with no cover under a title whose DefaultThumb is t.jpg shows t.jpg.
    if (cover.empty()) path = TableBooks_->FieldByName("DefaultThumb").AsString();
    if (path.empty() || !thumbnails_) {
        HideCover();
        return;
    }
    // The picture is kept when the issue's own cover equals the one noted before the scroll and a
    // picture is still shown; a default thumbnail is loaded again on every scroll.
    if (!cover.empty() && cover == lastCover_ && !ImageCover->Picture().isNull()) return;
    ShowCoverOrNote(path);
}

void TMainForm::ShowCoverOrNote(const std::string& path) {
    // The load also says whether this failure is to be reported, which coverReports_ decides by
    // path.
    const ui::TPictureLoad load = ui::LoadReportedPicture(path, coverReports_);
    if (!load.Picture.isNull()) {
        LabelCoverNote->hide();
        ImageCover->SetPicture(load.Picture);
        ImageCover->show();
        return;
    }
    // A missing file and one that is no picture are the data's fault: said
    // on the panel, and once in a box.
    HideCover();
    // Whether the file exists chooses the note: present but unreadable, or missing.
    LabelCoverNote->setText(QString(os::FileExists(path) ? "The cover file is not a picture:\n"
                                                         : "The cover file is missing:\n") +
                            QString::fromStdString(path));
    LabelCoverNote->show();
    if (load.Report) ui::Prompts().Error(kPictureMessage);
}

// Clears the picture as well, so the null-picture check in LoadCoverAfterScroll loads the next
// cover afresh.
void TMainForm::HideCover() {
    ImageCover->hide();
    ImageCover->Clear();
    LabelCoverNote->hide();
}

// Set again after each title and issue scroll.
void TMainForm::StatusFont() { DBStatusBar1->setFont(QFont("Tahoma")); }

// --- title list

void TMainForm::TreeViewCalcNodeAttributes(int level, ui::TTreeNodeAttributes& attributes) {
    if (level == 1) {
        attributes.StateIndex = 0;
        attributes.Text = QString::fromStdString(IssueCaption(TableComics_->FieldByName("Type").AsString(),
                                                              TableComics_->FieldByName("IssueNoV").AsString()));
        return;
    }
    attributes.StateIndex = 1;
    attributes.Text = QString::fromStdString(CurrentTitleCaption());
}

void TMainForm::TreeViewChange(int level) {
    // Title commands are offered only on a title node (level 0), not on an issue.
    CmdEditBooks->setEnabled(level == 0);
    CmdDeleteBooks->setEnabled(level == 0);
}

void TMainForm::GridBooksCellClick() {
    // For example, a title "X" gives the window caption kMainCaption followed by " - X".
    setWindowTitle(QString(kMainCaption) + " - " + QString::fromStdString(CurrentTitle()));
    const std::string cover = TableComics_->FieldByName("CoverImage").AsString();
    // Shows the current issue's own cover directly; unlike a scroll, no default thumbnail stands
    // in for a missing one.
    if (cover.empty())
        HideCover();
    else
        ShowCoverOrNote(cover);
}

void TMainForm::CmdCoverImageClick() {
    const std::optional<std::string> path =
        ui::ChoosePictureFile("Select Image", "That is an invalid extension. Choose a valid image file.");
    // A cancelled choice changes nothing.
    if (!path) return;
    // The record goes into edit if needed before the path is written.
    if (!dataset::IsEditMode(TableComics_->State())) TableComics_->Edit();
    TableComics_->FieldByName("CoverImage").SetAsString(*path);
}

TTitleDialogHost TMainForm::TitleDialogHost() {
    // After a title dialog changes titles, both list views are rebuilt and the publisher filter
    // refreshed.
    return {*settings_, *TableBooks_, *TableComics_,
            [this] {
                TreeView->Rebuild();
                GridBooks->Rebuild();
            },
            [this] { RefreshPublishers(); }};
}

void TMainForm::CmdAddBooksClick() { ShowFormAddBooks(TitleDialogHost()); }

void TMainForm::DatabaseAddRange1Click() {
    if (!HasCurrentTitle(*TableBooks_)) return;  // no title to add issues to
    // The host's creator lists start empty and are filled from the combos' current items.
    TAddRangeHost host{TitleDialogHost(), {}};
    // The first nine quick-pick combos are the writer ... editor lists the
    // window offers.
    for (std::size_t i = 0; i < host.CreatorLists.size(); ++i)
        for (int item = 0; item < quickCombos_[i].Combo->count(); ++item)
            host.CreatorLists[i].append(quickCombos_[i].Combo->itemText(item));
    // The range form gets the same title callbacks as the title dialogs.
    ShowFormAddRange(host);
}

void TMainForm::CmdTradesClick() { ShowFormTrades(TTradesHost{*settings_, *ComicData_, ProgramPath()}); }

void TMainForm::CmdGalleryClick() { ShowFormGallery(TGalleryHost{ProgramPath()}, kDatabaseName, *TableBooks_); }

void TMainForm::CmdSearchClick() { ShowFormSearch(TSearchHost{*settings_, *ComicData_, ProgramPath()}); }

void TMainForm::ReportsDetectMissingThumbnails1Click() {
    ShowFormMissingCovers(TMissingCoversHost{*settings_, *ComicData_});
}

void TMainForm::CmdStatsClick() { ShowFormStats(TStatsHost{*settings_, *ComicData_}); }

void TMainForm::CmdWantListClick() {
    // The mode is written to the settings before the same want-list form opens; the global report
    // writes Global instead.
    WriteWantMode(*settings_, TWantMode::Current);
    ShowFormWantList(TWantListHost{*settings_, *TableBooks_});
}

void TMainForm::ReportsGenerateGlobalWantList1Click() {
    WriteWantMode(*settings_, TWantMode::Global);
    ShowFormWantList(TWantListHost{*settings_, *TableBooks_});
}

void TMainForm::CmdEditBooksClick() {
    // Checks only that titles exist, not that a title is current.
    if (TableBooks_->IsEmpty()) return;  // no title to edit
    ShowFormEditBooks(TitleDialogHost());
}

void TMainForm::CmdDeleteBooksClick() {
    if (!HasCurrentTitle(*TableBooks_)) return;
    const TTitleValues title = TitleValues(*TableBooks_);
    const int issues = CountTitleIssues(*DeleteQuery_, title.Books, title.Volume);
    const std::string named = "'" + CurrentTitleCaption() + "'";
    // The question follows the count: 0 says it has no issues, 1 says "its 1 issue", and 3 says
    // "all its 3 issues".
    const std::string question = issues == 0   ? "Delete " + named + "? It has no issues."
                                 : issues == 1 ? "Delete " + named + " and its 1 issue?"
                                               : "Delete " + named + " and all its " + std::to_string(issues) +
                                                     " issues?";
    if (!ui::Prompts().ConfirmDeletion(question)) return;
    {
        ui::TCursorScope hourglass(ui::TCursor::HourGlass);
        ui::TBusyScope busy("Deleting issues...");
        // The query's progress percentage is forwarded to the busy indicator while the title is
        // deleted.
        const TQueryProgressScope progress(*DeleteQuery_, [&busy](int percent) { busy.SetProgress(percent); });
        DeleteTitle(*DeleteQuery_, *TableBooks_);
    }
    // The issue table is refreshed after the title and its issues are gone.
    TableComics_->Refresh();
}

void TMainForm::BtnRollbackClick() {
    const std::string arc = TableComics_->FieldByName("Crossover").AsString();
    // With no arc named, nothing is updated.
    if (arc.empty()) {
        ui::Prompts().Warning("You haven't specified a crossover to roll back! 'Arc' cannot be left blank.");
        return;
    }
    const int total = TableComics_->FieldByName("CrossTot").AsInteger();
    // Taken while the master link still holds, so the same issue can be found again afterwards.
    const dataset::TBookmark position = TableComics_->GetBookmark();
    TableComics_->SetMasterSource(nullptr);
    // The destructor runs however the function is left, by return or by exception: it restores the
    // link to the titles and goes back to the saved issue, and a failure to go back is handled
    // there rather than thrown from a destructor.
    struct Reattach {
        TMainForm& Form;
        const dataset::TBookmark& Position;
        ~Reattach() {
            Form.TableComics_->SetMasterSource(Form.DataBooks_.get());
            try {
                Form.TableComics_->GotoBookmark(Position);
            } catch (...) {
                rtl::HandleException(nullptr);
            }
        }
    } reattach{*this, position};
    // The query gets the arc's name and the current issue's total.
    UpdateArcTotal(*QueryRollback_, arc, total);
}

void TMainForm::PubComboChange() {
    // The chosen text is the filter, the "all publishers" entry included.
    FilterByPublisher(*TableBooks_, PubCombo->currentText().toStdString());
    UpdateIssueCommands();
}

void TMainForm::CheckAutoClick() {
    // The autograph line shows exactly while the box is ticked.
    const bool ticked = CheckAuto->isChecked();
    LabelAuto->setVisible(ticked);
    EditAuto->setVisible(ticked);
}

// The values page keeps the chart and its captions; these calls forward to it.
void TMainForm::RefreshChart() { PageValues->RefreshChart(); }
void TMainForm::CaptionChange() { PageValues->CaptionChange(); }

// --- the window's events

void TMainForm::FormActivate() {
    // Runs each time the window becomes active, for example on return from another program window.
    try {
        // The list editor may have changed the writers meanwhile.
        FillQuickListCombo(*EditWriter, *settings_, "Writers");
        // The cover is reloaded only if the issue's path changed since the window was left and
        // thumbnails are on; an empty path hides the cover.
        if (TableComics_->Active()) {
            const std::string cover = TableComics_->FieldByName("CoverImage").AsString();
            if (cover.empty())
                HideCover();
            else if (cover != lastCover_ && thumbnails_)
                ShowCoverOrNote(cover);
        }
    } catch (const rtl::Exception&) {
        // Only the dataset's exceptions are caught here; the chart is refreshed either way.
        ui::Prompts().Error(
            "A database error has occurred! Please ensure that you don't have any data tables open outside "
            "Panelvault. Rebooting should fix the problem.");
    }
    RefreshChart();
}

void TMainForm::FormDeactivate() {
    // Noted when the window loses activation and before each issue scroll, so the next load can
    // skip a cover already shown.
    if (TableComics_->Active()) lastCover_ = TableComics_->FieldByName("CoverImage").AsString();
}

void TMainForm::FormDestroy() { help_.reset(); }

void TMainForm::changeEvent(QEvent* event) {
    // The base class sees the event first; activation then calls FormActivate and deactivation
    // FormDeactivate, with failures going to the error box.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        ui::TDataControl::Guarded([this] { isActiveWindow() ? FormActivate() : FormDeactivate(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    try {
        // Pending edits are posted, the issue before its title, and failures are handled so the
        // window still closes.
        if (dataset::IsEditMode(TableComics_->State())) TableComics_->Post();
        if (dataset::IsEditMode(TableBooks_->State())) TableBooks_->Post();
    } catch (...) {
        rtl::HandleException(nullptr);
    }
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, whatever else is open.
    if (event->isAccepted()) EndProgram();
}

}  // namespace panelvault
