#pragma once
// TFormPreview: the report preview window. A window that prints a report
// shows the one instance (ShowFormPreview), connects its report to the
// preview control's paint request and updates the preview; the toolbar
// saves the shown report as PDF, prints it, turns pages and zooms. Closing
// frees the window, so the next report gets a new one.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPrintPreviewWidget;
class QPrinter;
class QPushButton;
class QToolBar;

namespace panelvault {

class TFormPreview : public QWidget {
public:
    explicit TFormPreview(QWidget* parent = nullptr);
    ~TFormPreview() override;

    QToolBar* ToolBar = nullptr;
    QWidget* Panel1 = nullptr;
    QPrintPreviewWidget* srwPreview1 = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;  // has no handler of its own

    // The toolbar's "Open...": a layout file chosen in ReportFolder goes to
    // OnOpenReport (set by the window that showed the report), which shows
    // its report here. Without a handler the button is off.
    std::function<void(const std::string& path)> OnOpenReport;
    std::string ReportFolder;
    void OpenReportClick();

    void FormResize();
    void CmdCloseClick();
    // Writes the shown report to a PDF file the user chooses.
    void SaveToFile();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The printer the preview draws for and prints on; it outlives the
    // preview control, a child that goes with the window's widgets.
    std::unique_ptr<QPrinter> printer_;
};

TFormPreview& ShowFormPreview();
TFormPreview* FormPreview();

}  // namespace panelvault
