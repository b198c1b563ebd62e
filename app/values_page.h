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
    // Whole percentages, 0 to 1000: PercBookVal keeps the condition's
    // fraction (73.68...) until the user sets a percentage of his own.
    ui::TDBSpinEdit* SpinPercent;
    QLabel* LblHigh;
    QLabel* LblLow;
    QLabel* lblPercMT;
    QWidget* PanelCond;
    QLabel* lblCond;
    QLabel* lblONERec;
    QChartView* ChartCosts;

private:
    void ComboCondExit();
    dataset::TDataSet* EditedIssue() const;
    double FieldValue(const char* name) const;

    dataset::TDataSource* source_ = nullptr;
    // The user emptied the condition box and has typed nothing since.
    bool condErased_ = false;
};

}  // namespace panelvault
