#pragma once
// TReportWizard: "Panelvault Report Wizard", the modal dialog that edits a
// report layout over a model: the columns shown (captions, widths,
// formats), criteria, sort, grouping, title and page; it previews the
// layout through the caller and saves it by file name in the reports
// folder ("Save As" asks before replacing a file). It opens on its query
// page; F1 shows the model's help page. Each Alt+letter does one thing:
// the pages are Q, E, R, G and T, a page's rows D (add) and M (remove), the
// buttons O, P, S, A and C.
#include <QDialog>

#include <functional>
#include <string>

#include "platform/ui/reports/report_definition.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QTabWidget;
class QTableWidget;

namespace ui::reports {

class TReportWizard : public QDialog {
public:
    using TPreview = std::function<void(const TReportDefinition&)>;
    TReportWizard(const TReportModel& model, TPreview preview, std::string reportFolder, QWidget* parent = nullptr);

    // Shows `definition`, read from `path` (empty for a new layout).
    void SetDefinition(const TReportDefinition& definition, const std::string& path);
    // What the pages say now; raises rtl::Exception for a value that is no
    // number where one is needed.
    TReportDefinition Definition() const;
    const std::string& FilePath() const { return path_; }

    // The buttons' work; tests call them too.
    void OpenClick();
    void SaveClick();
    void SaveAsClick();
    void PreviewClick();

    QTabWidget* Pages = nullptr;
    QTableWidget* ColumnsGrid = nullptr;   // Show, Column, Caption, Width, Format
    QTableWidget* CriteriaGrid = nullptr;  // Column, Operator, Value
    QTableWidget* SortGrid = nullptr;      // Column, Descending
    QComboBox* GroupCombo = nullptr;
    QLineEdit* TitleEdit = nullptr;
    QComboBox* PaperCombo = nullptr;
    QDoubleSpinBox* MarginEdit = nullptr;  // inches, all four sides
    QLineEdit* FontEdit = nullptr;
    QDoubleSpinBox* FontSizeEdit = nullptr;

private:
    void Save(const std::string& path);
    void AddCriterionRow(const TReportCriterion& criterion);
    void AddSortRow(const TReportSort& sort);
    QComboBox* ColumnCombo(const std::string& chosen) const;

    const TReportModel& model_;
    TPreview preview_;
    std::string reportFolder_;
    std::string path_;
};

// Runs the wizard modally on `definition` read from `path`.
void RunReportWizard(const TReportModel& model, const TReportDefinition& definition, const std::string& path,
                     const std::string& reportFolder, TReportWizard::TPreview preview, QWidget* parent = nullptr);

}  // namespace ui::reports
