#include "app/form_search.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <memory>

#include "app/collection_windows.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/form_gallery.h"
#include "app/form_preview.h"
#include "app/options.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/data_views/db_grid.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/reports/report_painter.h"
#include "platform/ui/windows/named_controls.h"
#include "platform/ui/windows/single_window.h"
#include "platform/ui/windows/window_conventions.h"

namespace panelvault {
namespace {

using ui::Named;

constexpr const char* kDatabaseName = "ComicData";
constexpr const char* kNoSearchYet = "You haven't run a search yet!";
constexpr int kClientWidth = 440;
constexpr int kClientHeight = 494;

// Places inside the criteria group: the column of category boxes, the
// term edits after it and the operator boxes at the right edge.
constexpr int kColumnTitleTop = 18;
constexpr int kFirstRowTop = 38;
constexpr int kRowStep = 28;
constexpr int kRowHeight = 22;
constexpr int kCategoryLeft = 8;
constexpr int kCategoryWidth = 90;
constexpr int kTermLeft = 104;
constexpr int kOperatorWidth = 57;
constexpr int kGroupHeight = 152;
constexpr int kButtonHeight = 25;

ui::TSingleWindow<TFormSearch>& Instance() {
    static ui::TSingleWindow<TFormSearch> instance;
    return instance;
}

const ui::TControlClasses& FontClasses() {
    static const ui::TControlClasses kClasses = ui::ControlClasses<QLineEdit, ui::TDBGrid, QComboBox>();
    return kClasses;
}

QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
    return Named(new QPushButton(caption, parent), name);
}

std::string Numbered(const char* name, std::size_t index) { return name + std::to_string(index + 1); }

}  // namespace

TFormSearch& ShowFormSearch(const TSearchHost& host) {
    return Instance().Show([&host] { return new TFormSearch(host); });
}

TFormSearch* FormSearch() { return Instance().Get(); }

TFormSearch::TFormSearch(const TSearchHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      host_(host),
      QuerySearch_(dataset::MakeComponent<vantrel::TVantrelQuery>()),
      DataSearch_(dataset::MakeComponent<dataset::TDataSource>()),
      ReportQuery_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    setObjectName("FormSearch");
    setWindowTitle("Search...");
    setProperty("helpContext", 200);
    MarkUsesCollection(*this);
    QuerySearch_->SetDatabaseName(kDatabaseName);
    ReportQuery_->SetDatabaseName(kDatabaseName);
    DataSearch_->SetDataSet(QuerySearch_.get());

    GroupCriteria = Named(new QGroupBox("Search Criteria", this), "GroupCriteria");
    LabelCategory = Named(new QLabel("Category", GroupCriteria), "LabelCategory");
    LabelTerm = Named(new QLabel("Search Term (Case Sensitive)", GroupCriteria), "LabelTerm");
    LabelOperator = Named(new QLabel("And/Or", GroupCriteria), "LabelOperator");
    QStringList categories;
    for (const TSearchCategory& category : kSearchCategories)
        categories << QString::fromUtf8(category.Item.data(), static_cast<qsizetype>(category.Item.size()));
    for (std::size_t row = 0; row < kSearchRows; ++row) {
        const int top = kFirstRowTop + static_cast<int>(row) * kRowStep;
        ComboCat[row] = Named(new QComboBox(GroupCriteria), Numbered("ComboCat", row).c_str());
        ComboCat[row]->addItems(categories);
        ComboCat[row]->setCurrentIndex(-1);
        ComboCat[row]->setGeometry(kCategoryLeft, top, kCategoryWidth, kRowHeight);
        EditSearch[row] = Named(new QLineEdit(GroupCriteria), Numbered("EditSearch", row).c_str());
        EditSearch[row]->move(kTermLeft, top);
        EditSearch[row]->setFixedHeight(kRowHeight);
        if (row == 0) continue;
        // The box joins its row to what precedes it.
        QComboBox* op = Named(new QComboBox(GroupCriteria), Numbered("ComboOp", row - 1).c_str());
        op->addItems({"AND", "OR"});  // sorted
        op->setCurrentIndex(-1);
        op->move(0, top);
        op->setFixedSize(kOperatorWidth, kRowHeight);
        ComboOp[row - 1] = op;
    }
    LabelCategory->move(kCategoryLeft, kColumnTitleTop);
    LabelTerm->move(kTermLeft, kColumnTitleTop);

    MemoBlank = Named(new QPlainTextEdit(this), "MemoBlank");
    MemoBlank->setEnabled(false);
    MemoBlank->setToolTip("This pane contains the results of the search.");
    GridSearch = Named(new ui::TDBGrid(this), "GridSearch");
    GridSearch->SetColumns({{"Books", "Series"},
                            {"Type", "Type"},
                            {"IssueNoV", "Issue"},
                            {"Date", "Date"},
                            {"Title", "Story Title"},
                            {"WrittenBy", "Writer/s"},
                            {"PencilsBy", "Pencils"},
                            {"InksBy", "Inks"},
                            {"CoverPrice", "Cover Price"},
                            {"Worth", "Value"},
                            {"Crossover", "Crossover"},
                            {"CoverImage", "Cover Image"}});
    GridSearch->SetDataSource(DataSearch_.get());

    CmdSubmit = Button("&Submit", "CmdSubmit", this);
    CmdGallery = Button("&Gallery", "CmdGallery", this);
    CmdReport = Button("&Report", "CmdReport", this);
    CmdReport->setEnabled(false);   // until the first search
    CmdClear = Button("C&lear", "CmdClear", this);
    CmdClose = Button("&Close", "CmdClose", this);
    CmdHelp = Button("&Help", "CmdHelp", this);
    CmdHelp->setCheckable(true);
    CmdSubmit->setDefault(true);
    for (QPushButton* button : {CmdSubmit, CmdGallery, CmdReport}) button->resize(80, kButtonHeight);
    CmdClear->resize(70, kButtonHeight);
    CmdClose->resize(89, kButtonHeight);
    CmdHelp->setGeometry(0, 8 + kGroupHeight + 4, 73, kButtonHeight);
    const auto click = [this](QPushButton* button, void (TFormSearch::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    click(CmdSubmit, &TFormSearch::CmdSubmitClick);
    click(CmdGallery, &TFormSearch::CmdGalleryClick);
    click(CmdReport, &TFormSearch::CmdReportClick);
    click(CmdClear, &TFormSearch::CmdClearClick);
    connect(CmdClose, &QPushButton::clicked, this, [this] { close(); });
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
    SetDialogKeys(*this, CmdSubmit, CmdClose);
    ui::InstallFocusColour(*this, ui::ControlClasses<QLineEdit, QComboBox>());

    ShowBlank(true);
    // The first size is the least at which the criteria fit; the grid takes
    // what the window grows by.
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    FormResize();
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TFormSearch::~TFormSearch() {
    GridSearch->SetDataSource(nullptr);
    ReportQuery_->Close();
    QuerySearch_->Close();
}

void TFormSearch::FormCreate() {
    ApplyOptions();
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    if (!host_.ComicData.Connected()) host_.ComicData.Open();
}

void TFormSearch::ApplyOptions() { ApplyFontOptions(*this, host_.Settings, FontClasses()); }

bool TFormSearch::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) RunHandler([this] { FormActivate(); });
    return QWidget::event(event);
}

void TFormSearch::FormActivate() { rtl::FormatSettings().CurrencyString = "$"; }

void TFormSearch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormSearch::FormResize() {
    const int w = width();
    const int h = height();
    for (QWidget* results : {static_cast<QWidget*>(MemoBlank), static_cast<QWidget*>(GridSearch)})
        results->setGeometry(8, 192, w - 16, h - 233);
    GroupCriteria->setGeometry(8, 8, w - 16, kGroupHeight);
    const int g = GroupCriteria->width();
    for (QLineEdit* edit : EditSearch) edit->setFixedWidth(g - 174);
    LabelTerm->setFixedWidth(g - 174);
    LabelOperator->move(g - 65, kColumnTitleTop);
    for (QComboBox* op : ComboOp) op->move(g - 65, op->y());
    CmdHelp->move(w - 81, CmdHelp->y());
    CmdClose->move(w - 97, h - 33);
    CmdClear->move(w - 170, h - 33);
    CmdSubmit->move(8, h - 33);
    CmdGallery->move(97, h - 33);
    CmdReport->move(184, h - 33);
    update();
}

void TFormSearch::ShowBlank(bool blank) {
    MemoBlank->setVisible(blank);
    GridSearch->setVisible(!blank);
}

TSearchCriteria TFormSearch::Criteria() const {
    TSearchCriteria criteria;
    for (std::size_t row = 0; row < kSearchRows; ++row)
        criteria.Rows[row] = {ComboCat[row]->currentIndex(), EditSearch[row]->text().toStdString()};
    for (std::size_t op = 0; op < ComboOp.size(); ++op) {
        const QString choice = ComboOp[op]->currentText();
        criteria.Joins[op] = choice == "OR"    ? TSearchJoin::Or
                             : choice == "AND" ? TSearchJoin::And
                                               : TSearchJoin::None;
    }
    return criteria;
}

void TFormSearch::CmdSubmitClick() {
    TSearch search = BuildSearch(Criteria());
    if (!search.Refusal.empty() && search.Refusal != kNoSearchTerm) {
        // Nothing runs: the grid keeps the last search's rows.
        ui::Prompts().Error(search.Refusal);
        return;
    }
    if (search.Refusal == kNoSearchTerm) {
        ui::Prompts().Information(search.Refusal);
    } else {
        ui::TCursorScope hourglass(ui::TCursor::HourGlass);
        ui::TBusyScope busy("Searching...");
        busy.SetProgress(0);
        OpenSearch(*QuerySearch_, search, [&busy](int percent) { busy.SetProgress(percent); });
        shown_ = std::move(search);
    }
    ShowBlank(false);
    CmdReport->setEnabled(true);
}

// The results' covers; before a search the gallery says the data set is closed.
void TFormSearch::CmdGalleryClick() { ShowFormSGallery(TGalleryHost{host_.ProgramDir}, QuerySearch_.get()); }

void TFormSearch::CmdReportClick() {
    if (!QuerySearch_->Active()) {
        ui::Prompts().Error(kNoSearchYet);
        return;
    }
    std::shared_ptr<const ui::reports::TLaidOutReport> report;
    {
        ui::TBusyScope busy("Generating Report...");
        busy.SetProgress(0);
        report = std::make_shared<const ui::reports::TLaidOutReport>(
            MakeSearchReport(*ReportQuery_, shown_, ui::reports::CurrentReportContext(),
                             [&busy](int percent) { busy.SetProgress(percent); }));
    }
    TFormPreview& preview = ShowFormPreview();
    ui::reports::ShowInPreview(*preview.srwPreview1, report);
}

void TFormSearch::CmdClearClick() {
    for (QComboBox* combo : ComboCat) combo->setCurrentIndex(-1);
    for (QComboBox* combo : ComboOp) combo->setCurrentIndex(-1);
    for (QLineEdit* edit : EditSearch) edit->clear();
    QuerySearch_->Close();
    ShowBlank(true);
}

void TFormSearch::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormSearch::closeEvent(QCloseEvent* event) {
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
