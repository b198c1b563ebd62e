#pragma once
// TValuesPage: the "Values" page of the issue editor. Its data-aware
// controls edit the issue's prices, grades and purchase; choosing a
// condition, typing a percentage or leaving the guide value recomputes the
// estimated worth and the high and low values (valuation.h) while the issue
// is edited or inserted, never while it is only browsed. A bar chart
// compares cover price, guide value and estimated worth.
//
// The page belongs to its parent; the data source is not owned.
#include <QChartView>
#include <QLabel>
#include <QWidget>

namespace dataset {
class TDataSet;
class TDataSource;
}  // namespace dataset

namespace ui {
class TDBComboBox;
class TDBDateEdit;
class TDBEdit;
class TDBSpinEdit;
}  // namespace ui

namespace panelvault {

class TValuesPage : public QWidget {
public:
    explicit TValuesPage(QWidget* parent = nullptr);

    void SetDataSource(dataset::TDataSource* source);

    // Handlers of the page's controls; tests call them as the controls do.
    void ComboCondChange();
    void SpinPercentChange();
    void EditBookValueExit();
    // The labels of the selected condition; with none selected nothing changes.
    void CaptionChange();
    void RefreshChart();
    // The index of the condition the combo holds; -1 for a typed text.
    int SelectedCondition() const;
    // Makes the percentage box wide enough for its largest value, 1000, in
    // its current font.
    void FitPercentBox();

    ui::TDBComboBox* ComboCond;
    ui::TDBEdit* EditCoverPrice;
    ui::TDBEdit* EditBookValue;  // Worth, the guide value
    ui::TDBEdit* EditWorth;      // BookValue, the estimated worth
    ui::TDBEdit* EditPurchPrice;
    ui::TDBEdit* EditHigh;
    ui::TDBEdit* EditLow;
    ui::TDBComboBox* EditPriceGuide;
    ui::TDBSpinEdit* SpinONE;
    ui::TDBSpinEdit* SpinOWL;
    ui::TDBDateEdit* EditPurchDate;
    // PercBookVal holds fractions (73.68...), so it is a number edit.
    ui::TDBEdit* SpinPercent;
    QLabel* LblHigh;
    QLabel* LblLow;
    QLabel* lblPercMT;
    QWidget* PanelCond;
    QLabel* lblCond;
    QLabel* lblONERec;
    QChartView* ChartCosts;

private:
    dataset::TDataSet* EditedIssue() const;
    double FieldValue(const char* name) const;

    dataset::TDataSource* source_ = nullptr;
};

}  // namespace panelvault
