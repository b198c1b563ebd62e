#pragma once
// TFormStats: totals, maximums and averages of the collection's cover
// prices and estimated worth, and a pie or bar chart of the issues grouped
// by a chosen field (counts, summed cover prices or worth, or the average
// accumulation), optionally within one title or publisher. A single
// instance, not modal.
#include <QWidget>

#include <string>
#include <vector>

#include "app/catalogue/statistics.h"
#include "engine/components/query/vantrel_query.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/components/vantrel_database.h"
#include "platform/dataset/component/component.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/screen_cursor.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolBar;

class QChart;
class QBarSeries;
class QPieSeries;

namespace panelvault {

class TStatsChartView;

// What the window needs of the program; neither is owned, both outlive it.
struct TStatsHost {
    settings::TRegIniFile& Settings;
    vantrel::TVantrelDatabase& ComicData;
};

class TFormStats : public QWidget {
public:
    explicit TFormStats(const TStatsHost& host);
    ~TFormStats() override;

    QComboBox* ComboData = nullptr;
    QComboBox* ComboGroup = nullptr;
    QLabel* ValLabel = nullptr;
    QComboBox* ValCombo = nullptr;
    QPushButton* CmdRun = nullptr;
    QSpinBox* SliceSpin = nullptr;
    QPushButton* CmdExport = nullptr;
    QPushButton* CmdClose = nullptr;
    QPushButton* CmdHelp = nullptr;
    QToolBar* ChartTools = nullptr;
    QWidget* PanelBottom = nullptr;
    TStatsChartView* DBChart1 = nullptr;
    QPieSeries* Series1 = nullptr;
    QBarSeries* Series2 = nullptr;

    // The text a figures panel shows, by its caption ("Total Cover:").
    QString PanelText(const QString& caption) const;
    // The chart's rows as the last statement gave them, largest first.
    const std::vector<TChartRow>& ChartRows() const { return rows_; }
    const TChartSlices& Slices() const { return slices_; }
    bool ShowsBars() const { return showBars_; }
    QChart* Chart() const { return chart_; }
    QStringList ChartTitleLines() const;

    void FormActivate();
    void SliceSpinChange();
    void CmdRunClick();
    void CmdExportClick();
    // Saves the chart by the file's extension: ".png", ".jpg"/".jpeg" or
    // ".bmp" its picture, ".csv" its data (one line per group).
    void SaveChart(const QString& path);
    void CmdHelpClick(bool down);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    void ApplyOptions();
    void ComboDataChange();
    void UpdateRunEnabled();
    void ShowSeries();

    TStatsHost host_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableStatBooks_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableStatComics_;
    dataset::TComponentPtr<vantrel::TVantrelTable> TableStatTrades_;
    dataset::TComponentPtr<vantrel::TVantrelQuery> QueryLive_;
    std::vector<QLabel*> panels_;  // the figures' texts in the panels' order
    QChart* chart_ = nullptr;
    TStatSums sums_;
    std::vector<TChartRow> rows_;
    TChartSlices slices_;
    bool showBars_ = false;
    bool drawn_ = false;  // the chart shows slices_ as the last statement asked
    TStatData titleData_ = TStatData::TotalCollection;
    int titleGroup_ = 0;
    ui::TCursor savedCursor_ = ui::TCursor::Default;
};

TFormStats& ShowFormStats(const TStatsHost& host);
TFormStats* FormStats();

}  // namespace panelvault
