// The main window's CSV export and report commands. The statements and the
// file rules are the catalogue's; these handlers ask, show and report.
#include <QStandardPaths>

#include <functional>
#include <memory>

#include "app/catalogue/csv_export.h"
#include "app/catalogue/report_data.h"
#include "app/form_preview.h"
#include "app/form_progress.h"
#include "app/main_form.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/reports/report_painter.h"
#include "platform/ui/reports/report_wizard.h"

namespace panelvault {
namespace {

constexpr const char* kExportComplete = "Export complete!";
constexpr const char* kOverwriteDefault = "Overwrite the existing 'default.pvr'?";
constexpr const char* kGenerating = "Generating Report...";

// Closes the progress window however the export ends.
struct TProgressShown {
    ~TProgressShown() {
        if (TFormProgress* progress = FormProgress()) progress->close();
    }
};

// Shows a laid-out report in the preview window, whose "Open..." then
// shows a layout file's report through `openFile`.
void ShowReport(std::shared_ptr<const ui::reports::TLaidOutReport> report,
                std::function<void(const std::string&)> openFile, const std::string& reportFolder) {
    TFormPreview& preview = ShowFormPreview();
    ui::reports::ShowInPreview(*preview.srwPreview1, std::move(report));
    preview.OnOpenReport = std::move(openFile);
    preview.ReportFolder = reportFolder;
}

// The preview window modal or not; a shown window takes a new modality
// only when shown again.
void SetPreviewModal(bool modal) {
    TFormPreview* preview = FormPreview();
    const Qt::WindowModality wanted = modal ? Qt::ApplicationModal : Qt::NonModal;
    if (preview == nullptr || preview->windowModality() == wanted) return;
    const bool shown = preview->isVisible();
    preview->hide();
    preview->setWindowModality(wanted);
    if (shown) preview->show();
}

// The layout's report over `query`, under the busy indicator.
std::shared_ptr<const ui::reports::TLaidOutReport> RunDefinition(vantrel::TVantrelQuery& query,
                                                                  const ui::reports::TReportDefinition& definition) {
    ui::TBusyScope busy(kGenerating);
    busy.SetProgress(0);
    OpenReportQuery(query, definition, [&busy](int percent) { busy.SetProgress(percent); });
    return std::make_shared<const ui::reports::TLaidOutReport>(
        LayOutReportQuery(query, definition, ui::reports::CurrentReportContext()));
}

}  // namespace

void TMainForm::Export1Click() {
    ui::TFileDialogOptions options;
    options.Title = "Export data...";
    options.DefaultExt = ".csv";
    options.Filter = "Comma-separated values (*.CSV)|*.CSV;*.csv";
    options.InitialDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    const std::optional<std::string> path = ui::Prompts().SaveFile(options);
    if (!path) return;
    {
        // A failure leaves here for the error box, without the success
        // message; the file chosen is then as it was.
        TProgressShown shown;
        ShowFormProgress().setWindowTitle("Exporting data...");
        exportPercent_ = -1;
        ExportIssues(*TableCSV_, *path, [this](int row, int count) { CSVExportExportProgress(row, count); });
    }
    ui::Prompts().MessageDlg(kExportComplete, ui::TMsgDlgType::Information, ui::TMsgDlgButtons::Ok);
}

void TMainForm::CSVExportExportProgress(int rowIndex, int rowCount) {
    const int percent = ExportPercent(rowIndex, rowCount);
    if (percent == exportPercent_) return;  // repainted only when it moves
    exportPercent_ = percent;
    if (TFormProgress* progress = FormProgress()) progress->SetGauge(percent);
}

void TMainForm::ReportsDesign1Click() {
    ui::TFileDialogOptions options;
    options.Title = "Load Panelvault Report...";
    options.DefaultExt = ".pvr";
    options.Filter = "Panelvault Report|*.pvr";
    options.InitialDir = reportFolder_.toStdString();
    options.FileMustExist = true;
    const std::optional<std::string> path = ui::Prompts().OpenFile(options);
    if (!path) return;
    const ui::reports::TReportDefinition definition = ui::reports::LoadReportFile(*path, ComicDataModel());
    ui::reports::RunReportWizard(ComicDataModel(), definition, *path, reportFolder_.toStdString(),
                                 [this](const ui::reports::TReportDefinition& shown) {
                                     ShowReport(RunDefinition(*ReportQuery_, shown),
                                                [this](const std::string& file) { ShowReportFile(file); },
                                                reportFolder_.toStdString());
                                     // Over the modal wizard a modeless preview could be seen but not used.
                                     SetPreviewModal(true);
                                 },
                                 this);
    SetPreviewModal(false);
}

void TMainForm::ShowReportFile(const std::string& path) {
    const ui::reports::TReportDefinition definition = ui::reports::LoadReportFile(path, ComicDataModel());
    ShowReport(RunDefinition(*ReportQuery_, definition), [this](const std::string& file) { ShowReportFile(file); },
               reportFolder_.toStdString());
}

void TMainForm::ReportsCurrentIssue1Click() {
    std::shared_ptr<const ui::reports::TLaidOutReport> report;
    {
        ui::TBusyScope busy(kGenerating);
        busy.SetProgress(0);
        report = std::make_shared<const ui::reports::TLaidOutReport>(
            MakeTitleReport(*ReportQuery_, CurrentTitle(), ui::reports::CurrentReportContext(),
                            [&busy](int percent) { busy.SetProgress(percent); }));
    }
    ShowReport(std::move(report), [this](const std::string& file) { ShowReportFile(file); },
               reportFolder_.toStdString());
}

void TMainForm::ReportsRestoreDefaultReport1Click() {
    const TRestoreDefault done = RestoreDefaultReport(reportFolder_.toStdString(), [] {
        return ui::Prompts().MessageDlg(kOverwriteDefault, ui::TMsgDlgType::Confirmation,
                                        ui::TMsgDlgButtons::YesNo) == ui::TModalResult::Yes;
    });
    if (done == TRestoreDefault::Written)
        ui::Prompts().Information(DefaultReportRestored(reportFolder_.toStdString()));
}

}  // namespace panelvault
