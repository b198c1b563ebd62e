/*
 * Builds the "Missing Issues" list from the owned issue numbers that a query on ComicData reads,
 * and lays its report out on request. One window is kept through the single-window holder. The
 * list is made on the first WindowActivate event, either for the current title or, with the
 * progress window shown, for each listed title. Each title's entry puts its lines in the memo and
 * is kept in entries_, which the report later turns into rows for the preview window. Help mode is
 * entered by the checkable Help button and left on create, on release and on close, each time
 * restoring the saved cursor.
 */
#include "app/form_want_list.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "app/collection_windows.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/form_preview.h"
#include "app/form_want_progress.h"
#include "app/options.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/reports/report_painter.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {

constexpr const char* kDatabaseName = "ComicData";

// A function-local static: the holder is made on first use, and ShowFormWantList and FormWantList
// share it.
ui::TSingleWindow<TFormWantList>& Instance() {
    static ui::TSingleWindow<TFormWantList> instance;
    return instance;
}

// Shows the progress window for its lifetime, also when the work fails.
class TProgressShown {
public:
    // Shows or raises the one progress window and sets it to 0 before any title is worked on.
    TProgressShown() : window_(&ShowFormWantProg()) { window_->SetProgress(0, "Loading..."); }
    ~TProgressShown() {
        // Runs also when GenerateGlobal leaves by an exception, so the progress window does not
        // stay on top. The window is looked up again through FormWantProg() instead of using
        // window_.
        if (TFormWantProg* window = FormWantProg()) window->close();
    }
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;
    TFormWantProg& Window() { return *window_; }

private:
    TFormWantProg* window_;
};

}  // namespace

TFormWantList& ShowFormWantList(const TWantListHost& host) {
    return Instance().Show([&host] { return new TFormWantList(host); });
}

TFormWantList* FormWantList() { return Instance().Get(); }

TFormWantList::TFormWantList(const TWantListHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      host_(host),
      QueryWant_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    setObjectName("FormWantList");
    MarkUsesCollection(*this);
    setWindowTitle("Missing Issues");
    setProperty("helpContext", 220);
    QueryWant_->SetDatabaseName(kDatabaseName);

    MemoList = new QPlainTextEdit(this);
    MemoList->setObjectName("MemoList");
    MemoList->setReadOnly(true);
    MemoList->setToolTip("The generated list of missing issues is displayed in this window.");
    CmdReport = new QPushButton("&Report", this);
    CmdReport->setObjectName("CmdReport");
    CmdClose = new QPushButton("&Close", this);
    CmdClose->setObjectName("CmdClose");
    CmdHelp = new QPushButton("&Help", this);
    CmdHelp->setObjectName("CmdHelp");
    CmdHelp->setCheckable(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CmdHelp);
    buttons->addStretch();
    buttons->addWidget(CmdReport);
    buttons->addWidget(CmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoList);
    layout->addLayout(buttons);
    setFixedSize(420, 460);  // a single border

    connect(CmdReport, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdReportClick(); }); });
    connect(CmdClose, &QPushButton::clicked, this, [this] { close(); });
    SetDialogKeys(*this, nullptr, CmdClose);
    // The toggled state is passed as down, so pressing the button enters help mode and releasing
    // it leaves help mode.
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });

    // Centres the window on the available area of its screen; with no screen it stays where Qt
    // placed it.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

// The query is closed before its component is freed with the window.
TFormWantList::~TFormWantList() { QueryWant_->Close(); }

void TFormWantList::FormCreate() {
    // Saved before LeaveHelpMode, which restores it here and on each later leave.
    savedCursor_ = ui::ScreenCursor();
    generated_ = false;
    ApplyOptions();
    ui::LeaveHelpMode(savedCursor_);
}

void TFormWantList::ApplyOptions() {
    // The report reads its paper and face when it is made.
    ApplyFontOptions(*this, host_.Settings, ui::ControlClasses<QPlainTextEdit>());
}

bool TFormWantList::event(QEvent* event) {
    // Every activation passes here, and FormActivate limits the work to the first one; the event
    // still goes on to QWidget.
    if (event->type() == QEvent::WindowActivate) RunHandler([this] { FormActivate(); });
    return QWidget::event(event);
}

void TFormWantList::FormActivate() {
    // Set first: a message shown while the list is made activates the
    // window again, and a failed run is not repeated over its own lines.
    if (generated_) return;
    generated_ = true;
    // The mode is read from the settings on each run, so the value the main window wrote before
    // opening is used.
    if (ReadWantMode(host_.Settings) == TWantMode::Global)
        GenerateGlobal();
    else
        GenerateCurrent();
}

void TFormWantList::GenerateCurrent() {
    const TWantTitle title = WantTitle(host_.Titles);
    TWantEntry entry = MakeWantEntry(title, ReadOwnedNumbers(*QueryWant_, title.Books));
    // A title with only specials gets no report: the button is disabled and nothing here enables
    // it again.
    if (entry.SpecialsOnly) CmdReport->setEnabled(false);
    AddEntry(std::move(entry), TWantMode::Current);
}

void TFormWantList::GenerateGlobal() {
    const std::vector<TWantTitle> titles = ListedTitles(host_.Titles);
    // Shown for the rest of this function and closed when it returns.
    TProgressShown progress;
    // Paints now, before the long read blocks the event loop, so the window is not left undrawn.
    repaint();
    // Owned numbers for all titles come from one read, and each title then looks its own up in the
    // map.
    const std::map<std::string, TOwnedNumbers> owned = ReadAllOwnedNumbers(*QueryWant_);
    for (std::size_t done = 0; done < titles.size(); ++done) {
        const TWantTitle& title = titles[done];
        AddEntry(MakeWantEntry(title, OwnedNumbersOf(owned, title.Books)), TWantMode::Global);
        // With 3 titles the gauge reads 33, 67 and 100, from 1/3*100 = 33.3 rounded and so on.
        // With no titles the loop never runs, so there is no division by zero.
        const double share = static_cast<double>(done + 1) / static_cast<double>(titles.size()) * 100.0;
        progress.Window().SetProgress(static_cast<int>(std::lround(share)), title.Books);
    }
}

void TFormWantList::AddEntry(TWantEntry entry, TWantMode mode) {
    // The warning is shown before the lines are added; a prompt here can activate the window
    // again, which generated_ already guards against.
    if (entry.FinalIssueTooLow) ui::Prompts().Warning(kFinalIssueWarning);
    QStringList block;
    for (const std::string& line : WantMemoLines(entry, mode)) block.append(QString::fromStdString(line));
    // The title's lines are added as one block; an empty block adds nothing, not even a blank
    // line.
    if (!block.isEmpty()) MemoList->appendPlainText(block.join('\n'));
    entries_.push_back(std::move(entry));
}

std::vector<std::string> TFormWantList::Lines() const {
    std::vector<std::string> lines;
    const QString text = MemoList->toPlainText();
    // Splitting an empty text would give one empty line, so an empty memo gives no lines.
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
}

void TFormWantList::CmdReportClick() {
    std::shared_ptr<const ui::reports::TLaidOutReport> report;
    {
        // The busy scope ends before the preview opens, so the indicator covers only the layout.
        ui::TBusyScope busy("Generating Report...");
        report = std::make_shared<const ui::reports::TLaidOutReport>(ui::reports::LayOutReport(
            WantReportLayout(host_.Settings), WantReportRows(entries_), ui::reports::CurrentReportContext()));
    }
    TFormPreview& preview = ShowFormPreview();
    // The preview gets shared ownership of the laid-out report, which outlives this function.
    ui::reports::ShowInPreview(*preview.srwPreview1, report);
}

void TFormWantList::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormWantList::closeEvent(QCloseEvent* event) {
    // Leaving help mode here restores the cursor even when the window closes with Help still
    // pressed.
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
