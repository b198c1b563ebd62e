/*
 * A base window lays out a viewer and a Close button; on each activation it asks its subclass for
 * the caption and the cells, writes the page files and shows the page. The three subclasses read
 * another window's records through a data source of their own. Two flags keep an activation from
 * running inside another and keep a failed activation's message from coming back for ever. A
 * static holder per gallery type allows one window of each type at a time.
 */
#include "app/form_gallery.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "app/collection_windows.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/file_store.h"
#include "app/gallery_viewer.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/fields/field.h"
#include "platform/ui/windows/named_controls.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {

constexpr int kInitialWidth = 696;
constexpr int kInitialHeight = 480;
constexpr int kHelpContext = 240;

// Each gallery type gets its own static holder, so the three can be open side by side but none of
// them twice.
template <class W>
ui::TSingleWindow<W>& Instance() {
    static ui::TSingleWindow<W> instance;
    return instance;
}

}  // namespace

// --- the family

TGalleryForm::TGalleryForm(const TGalleryHost& host, const char* objectName)
    : QWidget(nullptr, Qt::Window), host_(host) {
    setObjectName(objectName);
    MarkUsesCollection(*this);
    setProperty("helpContext", kHelpContext);
    resize(kInitialWidth, kInitialHeight);
    GalleryBrowser = ui::Named(new TGalleryViewer(this), "GalleryBrowser");
    CmdClose = ui::Named(new QPushButton("&Close", this), "CmdClose");
    CmdClose->resize(75, 25);
    connect(CmdClose, &QPushButton::clicked, this, [this] { CmdCloseClick(); });
    SetDialogKeys(*this, nullptr, CmdClose);
    // With 81, Close sits 81 pixels left of the right edge and 33 above the bottom: at 696 by 480
    // it lands at x 615, y 447.
    PlaceControls(81);
    // The window is centred before it is maximized, so its normal size and place are set.
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    setWindowState(Qt::WindowMaximized);
    // After a failed activation, the next one (the window coming back from
    // the message box) runs only once the user has been in another window:
    // otherwise the message would come back for ever.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        // Only a non-modal window other than this one clears the flag, because focus moving to the
        // modal message box must not count as using another window.
        if (window != nullptr && window != windowHandle() && window->modality() == Qt::NonModal)
            failedActivation_ = false;
    });
}

TGalleryForm::~TGalleryForm() = default;

void TGalleryForm::PlaceControls(int closeRight) {
    // The viewer fills the window less an 8-pixel margin on each side and 39 more pixels at the
    // bottom for the button row, which gives 680 by 433 at 696 by 480.
    GalleryBrowser->setGeometry(8, 8, width() - 16, height() - 47);
    CmdClose->move(width() - closeRight, height() - 33);
}

void TGalleryForm::FormActivate() {
    PlaceControls(81);
    setWindowTitle(GalleryCaption());
    TGalleryPage page(width());
    const std::string placeholder = (host_.ProgramDir / kNoImageFile).string();
    WriteCells(page, placeholder);
    const std::string text = page.Text();
    // The files are written on every activation, even when the text matches what is already shown.
    WriteGalleryFiles(host_.ProgramDir, text);
    // Laying a large page out again takes seconds and loses its place.
    if (text == pageText_ && !GalleryBrowser->source().isEmpty()) return;
    pageText_ = text;
    GalleryBrowser->ShowPage(QUrl::fromLocalFile(QString::fromStdString((host_.ProgramDir / kGalleryPageFile).string())),
                             page.Cells());
}

void TGalleryForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The check on activating_ stops an activation change that happens while FormActivate runs
    // from starting a second pass inside the first.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || activating_) return;
    // A failed activation sets this flag, and the flag swallows exactly one later activation
    // unless another non-modal window took focus first.
    if (failedActivation_) {
        failedActivation_ = false;
        return;
    }
    activating_ = true;
    try {
        FormActivate();
    } catch (...) {
        // The flag is set before HandleException shows its message, so the reactivation that
        // follows the message box closing is skipped.
        failedActivation_ = true;
        rtl::HandleException(nullptr);
    }
    activating_ = false;
}

void TGalleryForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After a resize, the button sits 121 pixels from the right edge until the next activation
    // moves it back to 81.
    PlaceControls(121);
    update();
}

void TGalleryForm::closeEvent(QCloseEvent* event) {
    RemoveGalleryFiles(host_.ProgramDir);
    event->accept();
}

// --- the title's issues

TFormGallery::TFormGallery(const TGalleryHost& host, const std::string& databaseName, dataset::TDataSet& titles)
    : TGalleryForm(host, "FormGallery"),
      titles_(dataset::MakeComponent<dataset::TDataSource>()),
      Query_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    titles_->SetDataSet(&titles);
    Query_->SetDatabaseName(databaseName);
}

// The query is closed explicitly before the members are destroyed.
TFormGallery::~TFormGallery() { Query_->Close(); }

QString TFormGallery::GalleryCaption() const {
    const dataset::TDataSet* titles = titles_->DataSet();
    // A missing or closed titles table still gives a caption, with an empty title.
    const std::string title = titles != nullptr && titles->Active() ? titles->FieldByName("Books").AsString() : "";
    return "Panelvault Gallery: " + QString::fromStdString(title);
}

void TFormGallery::WriteCells(TGalleryPage& page, const std::string& placeholder) {
    const dataset::TDataSet* titles = titles_->DataSet();
    // This call raises when the titles table is missing or closed; changeEvent catches the
    // exception and marks the activation failed.
    if (titles == nullptr || !titles->Active()) dataset::DataSetClosedError();
    const std::string defaultThumb = titles->FieldByName("DefaultThumb").AsString();
    // The issues are looked up by the title's name, and each cell is given the title's default
    // thumbnail to fall back on.
    ForEachTitleGalleryIssue(*Query_, titles->FieldByName("Books").AsString(), [&](const dataset::TDataSet& row) {
        page.Add(TitleIssueCell(row, defaultThumb, placeholder));
    });
}

// --- search results

TFormSGallery::TFormSGallery(const TGalleryHost& host, dataset::TDataSet* results)
    : TGalleryForm(host, "FormSGallery"), results_(dataset::MakeComponent<dataset::TDataSource>()) {
    results_->SetDataSet(results);
}

TFormSGallery::~TFormSGallery() = default;

QString TFormSGallery::GalleryCaption() const { return "Panelvault Gallery: Search Results"; }

void TFormSGallery::WriteCells(TGalleryPage& page, const std::string& placeholder) {
    ForEachGalleryRecord(results_->DataSet(),
                         [&](const dataset::TDataSet& row) { page.Add(SearchResultCell(row, placeholder)); });
}

// --- trade paperbacks

TFormTGallery::TFormTGallery(const TGalleryHost& host, dataset::TDataSet& trades)
    : TGalleryForm(host, "FormTGallery"), trades_(dataset::MakeComponent<dataset::TDataSource>()) {
    trades_->SetDataSet(&trades);
}

TFormTGallery::~TFormTGallery() = default;

QString TFormTGallery::GalleryCaption() const { return "Panelvault Gallery: Trades & Graphic Novels"; }

void TFormTGallery::WriteCells(TGalleryPage& page, const std::string& placeholder) {
    ForEachGalleryRecord(trades_->DataSet(),
                         [&](const dataset::TDataSet& row) { page.Add(TradeCell(row, placeholder)); });
}

// --- single instances

TFormGallery& ShowFormGallery(const TGalleryHost& host, const std::string& databaseName, dataset::TDataSet& titles) {
    return Instance<TFormGallery>().Show([&] { return new TFormGallery(host, databaseName, titles); });
}

TFormSGallery& ShowFormSGallery(const TGalleryHost& host, dataset::TDataSet* results) {
    // An open window is pointed at the new records before Show, because when the window already
    // exists the factory below does not run.
    if (TFormSGallery* open = FormSGallery()) open->SetResults(results);
    return Instance<TFormSGallery>().Show([&] { return new TFormSGallery(host, results); });
}

TFormTGallery& ShowFormTGallery(const TGalleryHost& host, dataset::TDataSet& trades) {
    if (TFormTGallery* open = FormTGallery()) open->SetTrades(trades);
    return Instance<TFormTGallery>().Show([&] { return new TFormTGallery(host, trades); });
}

TFormGallery* FormGallery() { return Instance<TFormGallery>().Get(); }
TFormSGallery* FormSGallery() { return Instance<TFormSGallery>().Get(); }
TFormTGallery* FormTGallery() { return Instance<TFormTGallery>().Get(); }

}  // namespace panelvault
