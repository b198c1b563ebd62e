#include "platform/ui/reports/report_wizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

#include "platform/os/file_system.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_text.h"
#include "platform/ui/prompts/prompts.h"

namespace ui::reports {
namespace {

constexpr const char* kFilter = "Panelvault Report|*.pvr";

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string CellText(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item ? item->text().toStdString() : std::string();
}

std::string ComboText(const QTableWidget& grid, int row, int column) {
    const auto* combo = qobject_cast<QComboBox*>(grid.cellWidget(row, column));
    return combo ? combo->currentText().toStdString() : std::string();
}

QTableWidget* Grid(const QStringList& heads) {
    auto* grid = new QTableWidget(0, static_cast<int>(heads.size()));
    grid->setHorizontalHeaderLabels(heads);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    return grid;
}

// A page holding `grid` and the buttons that add and remove its rows.
QWidget* GridPage(QTableWidget* grid, const std::function<void()>& addRow) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(grid);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton("A&dd");
    auto* remove = new QPushButton("Re&move");
    QObject::connect(add, &QPushButton::clicked, page, addRow);
    QObject::connect(remove, &QPushButton::clicked, page, [grid] {
        if (grid->currentRow() >= 0) grid->removeRow(grid->currentRow());
    });
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

}  // namespace

TReportWizard::TReportWizard(const TReportModel& model, TPreview preview, std::string reportFolder, QWidget* parent)
    : QDialog(parent), model_(model), preview_(std::move(preview)), reportFolder_(std::move(reportFolder)) {
    setObjectName("srwReportDialog1");
    setWindowTitle("Panelvault Report Wizard");
    if (model_.HelpContext != 0) setProperty("helpContext", model_.HelpContext);
    setModal(true);
    resize(740, 480);
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    layout->addWidget(Pages);

    ColumnsGrid = Grid({"Show", "Column", "Caption", "Width", "Format"});
    ColumnsGrid->setObjectName("ColumnsGrid");
    Pages->addTab(ColumnsGrid, "&Query");
    CriteriaGrid = Grid({"Column", "Operator", "Value"});
    CriteriaGrid->setObjectName("CriteriaGrid");
    Pages->addTab(GridPage(CriteriaGrid, [this] { AddCriterionRow({model_.Columns.front().Name, "=", ""}); }),
                  "Crit&eria");
    SortGrid = Grid({"Column", "Descending"});
    SortGrid->setObjectName("SortGrid");
    Pages->addTab(GridPage(SortGrid, [this] { AddSortRow({model_.Columns.front().Name, false}); }), "So&rt");

    auto* group = new QWidget;
    auto* groupForm = new QFormLayout(group);
    GroupCombo = ColumnCombo("");
    GroupCombo->insertItem(0, "(none)");
    GroupCombo->setCurrentIndex(0);
    groupForm->addRow("Group rows by:", GroupCombo);
    Pages->addTab(group, "&Grouping");

    auto* page = new QWidget;
    auto* pageForm = new QFormLayout(page);
    TitleEdit = new QLineEdit;
    pageForm->addRow("Title:", TitleEdit);
    PaperCombo = new QComboBox;
    PaperCombo->addItems({"A4", "Letter"});
    pageForm->addRow("Paper:", PaperCombo);
    MarginEdit = new QDoubleSpinBox;
    MarginEdit->setRange(0, 4);
    MarginEdit->setDecimals(2);
    MarginEdit->setSingleStep(0.1);
    pageForm->addRow("Margins (inches):", MarginEdit);
    FontEdit = new QLineEdit;
    pageForm->addRow("Font:", FontEdit);
    FontSizeEdit = new QDoubleSpinBox;
    FontSizeEdit->setRange(4, 72);
    pageForm->addRow("Font size:", FontSizeEdit);
    Pages->addTab(page, "&Title and Page");

    auto* buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char* caption, void (TReportWizard::*handler)()) {
        auto* b = new QPushButton(caption);
        connect(b, &QPushButton::clicked, this, [this, handler] {
            try {
                (this->*handler)();
            } catch (const rtl::Exception& e) {
                Prompts().MessageDlg(e.Message(), TMsgDlgType::Error, TMsgDlgButtons::Ok);
            }
        });
        buttons->addWidget(b);
    };
    button("&Open...", &TReportWizard::OpenClick);
    button("&Preview", &TReportWizard::PreviewClick);
    button("&Save", &TReportWizard::SaveClick);
    button("Save &As...", &TReportWizard::SaveAsClick);
    buttons->addStretch();
    auto* close = new QPushButton("&Close");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

QComboBox* TReportWizard::ColumnCombo(const std::string& chosen) const {
    auto* combo = new QComboBox;
    for (const TModelColumn& column : model_.Columns) combo->addItem(Q(column.Name));
    combo->setCurrentText(Q(chosen));
    return combo;
}

void TReportWizard::AddCriterionRow(const TReportCriterion& criterion) {
    const int row = CriteriaGrid->rowCount();
    CriteriaGrid->insertRow(row);
    CriteriaGrid->setCellWidget(row, 0, ColumnCombo(criterion.Column));
    auto* op = new QComboBox;
    for (const char* known : kReportOperators) op->addItem(known);
    op->setCurrentText(Q(criterion.Operator));
    CriteriaGrid->setCellWidget(row, 1, op);
    CriteriaGrid->setItem(row, 2, new QTableWidgetItem(Q(criterion.Value)));
}

void TReportWizard::AddSortRow(const TReportSort& sort) {
    const int row = SortGrid->rowCount();
    SortGrid->insertRow(row);
    SortGrid->setCellWidget(row, 0, ColumnCombo(sort.Column));
    auto* descending = new QCheckBox;
    descending->setChecked(sort.Descending);
    SortGrid->setCellWidget(row, 1, descending);
}

void TReportWizard::SetDefinition(const TReportDefinition& definition, const std::string& path) {
    path_ = path;
    // The chosen columns first, in their order, then the model's others.
    ColumnsGrid->setRowCount(0);
    std::set<std::string> shown;
    const auto addColumn = [this](const TReportColumnChoice& choice, bool show) {
        const int row = ColumnsGrid->rowCount();
        ColumnsGrid->insertRow(row);
        auto* check = new QTableWidgetItem;
        check->setCheckState(show ? Qt::Checked : Qt::Unchecked);
        ColumnsGrid->setItem(row, 0, check);
        auto* name = new QTableWidgetItem(Q(choice.Column));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        ColumnsGrid->setItem(row, 1, name);
        ColumnsGrid->setItem(row, 2, new QTableWidgetItem(Q(choice.Caption)));
        ColumnsGrid->setItem(row, 3, new QTableWidgetItem(QString::number(choice.Width)));
        ColumnsGrid->setItem(row, 4, new QTableWidgetItem(Q(choice.Format)));
    };
    for (const TReportColumnChoice& choice : definition.Columns) {
        addColumn(choice, true);
        shown.insert(os::NameCaseKey(choice.Column));
    }
    for (const TModelColumn& column : model_.Columns)
        if (!shown.count(os::NameCaseKey(column.Name))) addColumn({column.Name, column.Name, 1, ""}, false);

    CriteriaGrid->setRowCount(0);
    for (const TReportCriterion& criterion : definition.Criteria) AddCriterionRow(criterion);
    SortGrid->setRowCount(0);
    for (const TReportSort& sort : definition.Sort) AddSortRow(sort);
    GroupCombo->setCurrentIndex(0);
    if (!definition.Group.empty()) GroupCombo->setCurrentText(Q(definition.Group));
    TitleEdit->setText(Q(definition.Title));
    PaperCombo->setCurrentIndex(definition.Paper == TPaper::Letter ? 1 : 0);
    MarginEdit->setValue(definition.Margins.Left / kPointsPerInch);
    FontEdit->setText(Q(definition.FontFace));
    FontSizeEdit->setValue(definition.FontSize);
    setWindowTitle(path.empty() ? "Panelvault Report Wizard"
                                : "Panelvault Report Wizard - " + QString::fromStdString(path));
    Pages->setCurrentIndex(0);
}

TReportDefinition TReportWizard::Definition() const {
    TReportDefinition definition;
    definition.Model = model_.Name;
    const char decimal = rtl::FormatSettings().DecimalSeparator;
    for (int row = 0; row < ColumnsGrid->rowCount(); ++row) {
        if (ColumnsGrid->item(row, 0)->checkState() != Qt::Checked) continue;
        double width = 0;
        const std::string widthText = CellText(*ColumnsGrid, row, 3);
        if (!rtl::TryStrToFloat(widthText, width, decimal) && !rtl::TryStrToFloat(widthText, width, '.'))
            throw rtl::Exception("'" + widthText + "' is not a valid width.");
        definition.Columns.push_back({CellText(*ColumnsGrid, row, 1), CellText(*ColumnsGrid, row, 2), width,
                                      CellText(*ColumnsGrid, row, 4)});
    }
    for (int row = 0; row < CriteriaGrid->rowCount(); ++row)
        definition.Criteria.push_back(
            {ComboText(*CriteriaGrid, row, 0), ComboText(*CriteriaGrid, row, 1), CellText(*CriteriaGrid, row, 2)});
    for (int row = 0; row < SortGrid->rowCount(); ++row) {
        const auto* descending = qobject_cast<QCheckBox*>(SortGrid->cellWidget(row, 1));
        definition.Sort.push_back({ComboText(*SortGrid, row, 0), descending && descending->isChecked()});
    }
    if (GroupCombo->currentIndex() > 0) definition.Group = GroupCombo->currentText().toStdString();
    definition.Title = TitleEdit->text().toStdString();
    definition.Paper = PaperCombo->currentIndex() == 1 ? TPaper::Letter : TPaper::A4;
    const double margin = MarginEdit->value() * kPointsPerInch;
    definition.Margins = {margin, margin, margin, margin};
    definition.FontFace = FontEdit->text().toStdString();
    definition.FontSize = FontSizeEdit->value();
    // What the file would refuse, the wizard refuses too.
    ParseReportDefinition(ReportDefinitionText(definition), model_, path_.empty() ? "the layout" : path_);
    return definition;
}

void TReportWizard::OpenClick() {
    TFileDialogOptions options;
    options.Title = "Load Panelvault Report...";
    options.Filter = kFilter;
    options.DefaultExt = "pvr";
    options.InitialDir = reportFolder_;
    options.FileMustExist = true;
    if (const std::optional<std::string> path = Prompts().OpenFile(options))
        SetDefinition(LoadReportFile(*path, model_), *path);
}

void TReportWizard::Save(const std::string& path) {
    SaveReportFile(Definition(), path);
    path_ = path;
}

void TReportWizard::SaveClick() {
    if (path_.empty()) return SaveAsClick();
    Save(path_);
}

void TReportWizard::SaveAsClick() {
    TFileDialogOptions options;
    options.Title = "Save Panelvault Report...";
    options.Filter = kFilter;
    options.DefaultExt = "pvr";
    options.InitialDir = reportFolder_;
    options.ConfirmOverwrite = false;  // asked below, whichever dialog ran
    const std::optional<std::string> path = Prompts().SaveFile(options);
    if (!path) return;
    if (os::FileExists(*path) &&
        Prompts().MessageDlg("Replace the existing '" + *path + "'?", TMsgDlgType::Confirmation,
                             TMsgDlgButtons::YesNo) != TModalResult::Yes)
        return;
    Save(*path);
}

void TReportWizard::PreviewClick() {
    if (preview_) preview_(Definition());
}

void RunReportWizard(const TReportModel& model, const TReportDefinition& definition, const std::string& path,
                     const std::string& reportFolder, TReportWizard::TPreview preview, QWidget* parent) {
    TReportWizard wizard(model, std::move(preview), reportFolder, parent);
    wizard.SetDefinition(definition, path);
    wizard.exec();
}

}  // namespace ui::reports
