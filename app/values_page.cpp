#include "app/values_page.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QValueAxis>

#include <algorithm>
#include <iterator>
#include <QVBoxLayout>

#include "app/catalogue/valuation.h"
#include "platform/dataset/data_set/data_set.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/dataset/fields/field.h"
#include "platform/ui/data_controls/db_combo_box.h"
#include "platform/ui/data_controls/db_date_edit.h"
#include "platform/ui/data_controls/db_edit.h"
#include "platform/ui/data_controls/db_spin_edit.h"
#include "platform/ui/windows/named_controls.h"

namespace panelvault {
namespace {

using ui::Named;

// The chart's bars, left to right, and the fields they show.
const struct {
    const char* Label;
    Qt::GlobalColor Colour;
    const char* Field;
} kBars[] = {{"Cover", Qt::green, "CoverPrice"}, {"Guide", Qt::red, "Worth"}, {"Actual", Qt::yellow, "BookValue"}};

}  // namespace
namespace {

ui::TDBEdit* NewEdit(QWidget* parent, const char* name, const char* field) {
    auto* edit = Named(new ui::TDBEdit(parent), name);
    edit->SetDataField(field);
    return edit;
}

}  // namespace

TValuesPage::TValuesPage(QWidget* parent) : QWidget(parent) {
    setObjectName("PageValues");
    ComboCond = Named(new ui::TDBComboBox(ui::TComboStyle::DropDown, this), "ComboCond");
    ComboCond->SetDataField("Condition");
    // Every letter typed changes the values: the text completes to the
    // condition it starts, as the types' box finds its item.
    ComboCond->SetCompletesTyped(true);
    for (int i = 0; i < kConditionCount; ++i) ComboCond->addItem(ConditionRule(i).Name);
    ComboCond->setCurrentIndex(-1);
    EditCoverPrice = NewEdit(this, "EditCoverPrice", "CoverPrice");
    EditBookValue = NewEdit(this, "EditBookValue", "Worth");
    EditWorth = NewEdit(this, "EditWorth", "BookValue");
    EditWorth->SetReadOnly(true);
    EditPurchPrice = NewEdit(this, "EditPurchPrice", "PurchPrice");
    EditHigh = NewEdit(this, "EditHigh", "HighValue");
    EditLow = NewEdit(this, "EditLow", "LowValue");
    EditPriceGuide = Named(new ui::TDBComboBox(ui::TComboStyle::DropDown, this), "EditPriceGuide");
    EditPriceGuide->SetDataField("PriceGuide");
    EditPriceGuide->addItems({"Overstreet Annual", "Overstreet Fan", "Wizard"});
    EditPriceGuide->setCurrentIndex(-1);
    SpinONE = Named(new ui::TDBSpinEdit(this), "SpinONE");
    SpinONE->SetDataField("ONE");
    SpinONE->SetRange(1, 100);
    SpinOWL = Named(new ui::TDBSpinEdit(this), "SpinOWL");
    SpinOWL->SetDataField("OWL");
    SpinOWL->SetRange(1, 10);
    EditPurchDate = Named(new ui::TDBDateEdit(this), "EditPurchDate");
    EditPurchDate->SetDataField("PurchDate");
    SpinPercent = Named(new ui::TDBSpinEdit(this), "SpinPercent");
    SpinPercent->SetDataField("PercBookVal");
    SpinPercent->SetRange(0, 1000);
    LblHigh = Named(new QLabel(this), "LblHigh");
    LblLow = Named(new QLabel(this), "LblLow");
    lblPercMT = Named(new QLabel(this), "lblPercMT");
    PanelCond = Named(new QWidget(this), "PanelCond");
    lblCond = Named(new QLabel(PanelCond), "lblCond");
    (new QVBoxLayout(PanelCond))->addWidget(lblCond);
    lblONERec = Named(new QLabel(this), "lblONERec");

    auto* chart = new QChart;
    chart->legend()->hide();
    auto* series = new QBarSeries(chart);
    chart->addSeries(series);
    // The bars are made once and given new values on every refresh (new
    // bars each time cost more than the rest of a scroll). Hidden axes
    // place them: one category, and a value range set at each refresh.
    for (const auto& bar : kBars) {
        auto* set = new QBarSet(bar.Label);
        set->setColor(bar.Colour);
        *set << 0;
        series->append(set);
    }
    auto* category = new QBarCategoryAxis(chart);
    category->append(QString());
    category->setVisible(false);
    chart->addAxis(category, Qt::AlignBottom);
    series->attachAxis(category);
    auto* values = new QValueAxis(chart);
    values->setVisible(false);
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
    ChartCosts = Named(new QChartView(chart, this), "ChartCosts");
    ChartCosts->setMinimumSize(200, 150);

    auto* form = new QFormLayout;
    form->addRow("Condition", ComboCond);
    form->addRow("Cover Price", EditCoverPrice);
    form->addRow("Guide Value", EditBookValue);
    form->addRow("Actual Worth (Est)", EditWorth);
    form->addRow("Purchase Price", EditPurchPrice);
    form->addRow("High Value", EditHigh);
    form->addRow("Low Value", EditLow);
    form->addRow("Price Guide", EditPriceGuide);
    form->addRow("ONE Rating (1-100)", SpinONE);
    form->addRow("OWL Rating (1-10)", SpinOWL);
    form->addRow("Purchase Date", EditPurchDate);
    auto* percentages = new QGroupBox("Percentage Values", this);
    auto* percentForm = new QFormLayout(percentages);
    percentForm->addRow("Percentage of NM Value:", SpinPercent);
    percentForm->addRow(LblHigh);
    percentForm->addRow(LblLow);
    percentForm->addRow(lblPercMT);
    auto* grid = new QGridLayout(this);
    grid->addLayout(form, 0, 0, 3, 1);
    grid->addWidget(percentages, 0, 1);
    grid->addWidget(PanelCond, 1, 1);
    grid->addWidget(lblONERec, 2, 1);
    grid->addWidget(ChartCosts, 3, 0, 1, 2);

    ComboCond->OnChange = [this](QWidget&) { ComboCondChange(); };
    ComboCond->OnExit = [this](QWidget&) { ComboCondExit(); };
    SpinPercent->OnChange = [this](QWidget&) { SpinPercentChange(); };
    EditBookValue->OnExit = [this](QWidget&) { EditBookValueExit(); };
}

void TValuesPage::SetDataSource(dataset::TDataSource* source) {
    source_ = source;
    for (ui::TDataControl* control : std::initializer_list<ui::TDataControl*>{
             ComboCond, EditCoverPrice, EditBookValue, EditWorth, EditPurchPrice, EditHigh, EditLow, EditPriceGuide,
             SpinONE, SpinOWL, EditPurchDate, SpinPercent})
        control->SetDataSource(source);
}

int TValuesPage::SelectedCondition() const { return ConditionIndex(ComboCond->Text().toStdString()); }

dataset::TDataSet* TValuesPage::EditedIssue() const {
    dataset::TDataSet* issues = source_ != nullptr ? source_->DataSet() : nullptr;
    return issues != nullptr && dataset::IsEditMode(issues->State()) ? issues : nullptr;
}

double TValuesPage::FieldValue(const char* name) const {
    dataset::TDataSet* issues = source_ != nullptr ? source_->DataSet() : nullptr;
    if (issues == nullptr || !issues->Active()) return 0;
    const dataset::TField& field = issues->FieldByName(name);
    return field.IsNull() ? 0 : field.AsFloat();
}

void TValuesPage::ComboCondChange() {
    const QString typed = ComboCond->Text();
    // An emptied box waits for the letters that follow: the user retypes.
    condErased_ = typed.isEmpty();
    if (condErased_) return;
    // The text stands for the condition it names or abbreviates, whole or
    // begun; one that stands for none is Near Mint.
    int index = TypedCondition(typed.toStdString());
    if (index < 0) index = kNearMint;
    const QString name = ComboCond->itemText(index);
    if (typed != name) {
        ComboCond->setCurrentIndex(index);
        ComboCond->setEditText(name);
        // The box shows what it took, selected: the next letter starts a
        // new choice and Backspace empties the box.
        ComboCond->lineEdit()->selectAll();
        // The combo's value is the user's: it goes to Condition as one typed would.
        if (ComboCond->Link().Editing()) ComboCond->Link().Modified();
    }
    CaptionChange();
    dataset::TDataSet* issues = EditedIssue();
    if (issues == nullptr) return;
    ValueIssueByCondition(*issues, index);
    RefreshChart();
}

void TValuesPage::ComboCondExit() {
    // A box left empty ends as any text that names no condition does.
    if (!condErased_ || !ComboCond->Text().isEmpty() || EditedIssue() == nullptr) return;
    ComboCond->setEditText(ComboCond->itemText(kNearMint));
    ComboCond->UserChanged();
}

void TValuesPage::SpinPercentChange() {
    dataset::TDataSet* issues = EditedIssue();
    if (issues == nullptr) return;
    // The box's value reaches the field only when the box is left; the
    // worth follows it as it is typed. An empty box is no percentage.
    ValueIssueByPercent(*issues, SpinPercent->IsNull() ? 0 : SpinPercent->value());
    RefreshChart();
}

void TValuesPage::EditBookValueExit() {
    if (SelectedCondition() >= 0) ComboCondChange();
}

void TValuesPage::CaptionChange() {
    const int index = SelectedCondition();
    if (index < 0) return;
    const TConditionLabels labels = ConditionLabels(index);
    lblCond->setText(QString::fromStdString(labels.Cond));
    LblHigh->setText(QString::fromStdString(labels.High));
    LblLow->setText(QString::fromStdString(labels.Low));
    lblPercMT->setText(QString::fromStdString(labels.PercMT));
    lblONERec->setText(QString::fromStdString(labels.ONERec));
}

void TValuesPage::RefreshChart() {
    auto* series = static_cast<QBarSeries*>(ChartCosts->chart()->series().front());
    double low = 0;
    double high = 0;
    for (std::size_t i = 0; i < std::size(kBars); ++i) {
        const double value = FieldValue(kBars[i].Field);
        series->barSets()[static_cast<qsizetype>(i)]->replace(0, value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    if (high <= low) high = low + 1;  // all zero: an empty chart of some height
    ChartCosts->chart()->axes(Qt::Vertical).front()->setRange(low, high);
    ChartCosts->update();
}

}  // namespace panelvault
