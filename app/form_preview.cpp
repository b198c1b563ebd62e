#include "app/form_preview.h"

#include <QAction>

#include <algorithm>
#include <QCloseEvent>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>

#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/screen_cursor.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {
namespace {

ui::TSingleWindow<TFormPreview> gFormPreview;

// The window is made outside help mode, so the cursor to go back to is the
// plain one.
void LeaveHelp() { ui::LeaveHelpMode(ui::TCursor::Default); }

}  // namespace

TFormPreview::TFormPreview(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint) {
    setObjectName("FormPreview");
    setWindowTitle("Panelvault Report Preview");
    resize(800, 600);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    ToolBar = new QToolBar(Panel1);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setToolTip(
        "This is the control bar for the report - it allows to you open a report file, save the displayed report "
        "to a file, print the report, and control page and zoom options.");
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    srwPreview1 = new QPrintPreviewWidget(printer_.get(), Panel1);
    srwPreview1->setObjectName("srwPreview1");
    srwPreview1->setToolTip("This is what your printed report will look like on paper!");

    const auto add = [this](const char* text, auto handler) {
        QAction* action = ToolBar->addAction(text);
        connect(action, &QAction::triggered, this, [handler] { RunHandler(handler); });
    };
    add("Open...", [this] { OpenReportClick(); });
    add("Save...", [this] { SaveToFile(); });
    add("Print...", [this] {
        QPrintDialog dialog(printer_.get(), this);
        if (dialog.exec() == QDialog::Accepted) srwPreview1->print();
    });
    ToolBar->addSeparator();
    add("First", [this] { srwPreview1->setCurrentPage(1); });
    add("Previous", [this] { srwPreview1->setCurrentPage(srwPreview1->currentPage() - 1); });
    add("Next", [this] { srwPreview1->setCurrentPage(srwPreview1->currentPage() + 1); });
    add("Last", [this] { srwPreview1->setCurrentPage(srwPreview1->pageCount()); });
    ToolBar->addSeparator();
    add("Zoom In", [this] { srwPreview1->zoomIn(); });
    add("Zoom Out", [this] { srwPreview1->zoomOut(); });
    add("Whole Page", [this] { srwPreview1->fitInView(); });
    add("Page Width", [this] { srwPreview1->fitToWidth(); });
    add("Portrait", [this] { srwPreview1->setPortraitOrientation(); });
    add("Landscape", [this] { srwPreview1->setLandscapeOrientation(); });

    CmdClose = new QPushButton("&Close", this);
    CmdClose->setObjectName("CmdClose");
    SetDialogKeys(*this, nullptr, CmdClose);
    CmdClose->resize(129, 25);
    CmdHelp = new QPushButton("&Help", this);
    CmdHelp->setObjectName("CmdHelp");
    CmdHelp->resize(129, 25);
    connect(CmdClose, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdCloseClick(); }); });

    // FormCreate.
    LeaveHelp();
    FormResize();
}

TFormPreview::~TFormPreview() {
    // The preview control goes before the printer it draws for.
    delete srwPreview1;
}

void TFormPreview::FormResize() {
    const int width = Panel1->parentWidget()->width();
    const int height = Panel1->parentWidget()->height();
    Panel1->setGeometry(0, 0, width, height - 75);
    const int toolBarHeight = ToolBar->sizeHint().height();
    ToolBar->setGeometry(0, 0, width, toolBarHeight);
    srwPreview1->setGeometry(0, toolBarHeight, width, std::max(0, Panel1->height() - toolBarHeight));
    const int top = Panel1->y() + Panel1->height() + 8;
    CmdClose->move(width - 141, top);
    CmdHelp->move(width - 141 - 8 - CmdHelp->width(), top);
}

void TFormPreview::CmdCloseClick() { close(); }

void TFormPreview::OpenReportClick() {
    if (!OnOpenReport) return;
    ui::TFileDialogOptions options;
    options.Title = "Load Panelvault Report...";
    options.Filter = "Panelvault Report|*.pvr";
    options.DefaultExt = "pvr";
    options.InitialDir = ReportFolder;
    options.FileMustExist = true;
    if (const std::optional<std::string> path = ui::Prompts().OpenFile(options)) OnOpenReport(*path);
}

void TFormPreview::SaveToFile() {
    ui::TFileDialogOptions options;
    options.Title = "Save Report...";
    options.Filter = "PDF Files (*.pdf)|*.pdf";
    options.DefaultExt = "pdf";
    const std::optional<std::string> path = ui::Prompts().SaveFile(options);
    if (!path) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(*path));
    // The preview's paint request draws the report onto any printer given.
    emit srwPreview1->paintRequested(&printer);
}

void TFormPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormPreview::closeEvent(QCloseEvent* event) {
    LeaveHelp();
    QWidget::closeEvent(event);
}

TFormPreview& ShowFormPreview() {
    TFormPreview& preview = gFormPreview.Show([] { return new TFormPreview; });
    preview.showMaximized();
    return preview;
}

TFormPreview* FormPreview() { return gFormPreview.Get(); }

}  // namespace panelvault
