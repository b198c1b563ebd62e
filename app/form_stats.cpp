/*
 * Shows collection figures and a pie or bar chart in a single, non-modal window. On creation it
 * connects the database if needed, opens three tables, and computes the sums and the
 * whole-collection chart rows through one live query under a busy indicator. Each activation then
 * refreshes the figure panels from the tables' record counts and those sums. Chart rows go from
 * QueryChartRows into rows_, SliceChartRows cuts them to the spin box's count into slices_, and
 * ShowSeries puts them on the pie series or, for accumulation only, on the bar series. Toolbar
 * modes rotate, scroll or zoom the view, and export writes the view's picture or the rows as CSV.
 */
#include "app/form_stats.h"

#include <QAction>
#include <QActionGroup>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolBar>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/collection_windows.h"
#include "app/dialog_keys.h"
#include "app/event_guard.h"
#include "app/options.h"
#include "app/quick_lists.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/busy_indicator.h"
#include "platform/ui/help_mode.h"
#include "platform/ui/prompts/prompts.h"
#include "platform/ui/windows/named_controls.h"
#include "platform/ui/windows/single_window.h"

namespace panelvault {

// The chart with the toolbar's modes: in "rotate" a drag turns the pie, in
// "move" it scrolls the plot, in "zoom" a dragged rectangle zooms in;
// "normal" undoes the zoom and the turn (the window draws the series again
// for the plot's place).
class TStatsChartView : public QChartView {
public:
    enum class TMode { Normal, Rotate, Move, Zoom };

    using QChartView::QChartView;

    // Switching to Normal resets the zoom and returns every pie series to a full circle starting
    // at 0 degrees; the other modes only change how later drags act.
    void SetMode(TMode mode) {
        mode_ = mode;
        setRubberBand(mode == TMode::Zoom ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
        if (mode != TMode::Normal || chart() == nullptr) return;
        chart()->zoomReset();
        for (QAbstractSeries* series : chart()->series())
            if (auto* pie = qobject_cast<QPieSeries*>(series)) {
                pie->setPieStartAngle(0);
                pie->setPieEndAngle(360);
            }
    }
    TMode Mode() const { return mode_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The press point is the origin for the first move's delta; without it, the first drag
        // step would jump by the distance from wherever the last drag ended.
        last_ = event->position();
        QChartView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // The delta runs from the previous move, not from the press, so each step turns or scrolls
        // by the travel since the last event; moving 5 px right in Rotate adds 5 degrees to the
        // start angle.
        const QPointF delta = event->position() - last_;
        last_ = event->position();
        if ((event->buttons() & Qt::LeftButton) && chart() != nullptr) {
            if (mode_ == TMode::Move) chart()->scroll(-delta.x(), delta.y());
            if (mode_ == TMode::Rotate)
                for (QAbstractSeries* series : chart()->series())
                    if (auto* pie = qobject_cast<QPieSeries*>(series)) {
                        // fmod keeps the start within (-360, 360) as drags add up, and the end is
                        // set 360 past it so the pie stays whole; a start of 350 plus a 20 px drag
                        // gives 10, with the end at 370.
                        const qreal start = std::fmod(pie->pieStartAngle() + delta.x(), 360.0);
                        pie->setPieStartAngle(start);
                        pie->setPieEndAngle(start + 360);
                    }
        }
        // The base handler still runs, so in Zoom the rubber band follows the drag.
        QChartView::mouseMoveEvent(event);
    }

private:
    TMode mode_ = TMode::Normal;
    QPointF last_;
};

namespace {

using ui::Named;

constexpr const char* kDatabaseName = "ComicData";
constexpr int kChartLeft = 272;

// A function-local static, so the holder is built on first use and shared by ShowFormStats and
// FormStats.
ui::TSingleWindow<TFormStats>& Instance() {
    static ui::TSingleWindow<TFormStats> instance;
    return instance;
}

QStringList Texts(const std::vector<std::string>& items) {
    QStringList texts;
    for (const std::string& item : items) texts << QString::fromStdString(item);
    return texts;
}

}  // namespace

TFormStats& ShowFormStats(const TStatsHost& host) {
    return Instance().Show([&host] { return new TFormStats(host); });
}

TFormStats* FormStats() { return Instance().Get(); }

TFormStats::TFormStats(const TStatsHost& host)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      host_(host),
      TableStatBooks_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      TableStatComics_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      TableStatTrades_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      QueryLive_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    setObjectName("FormStats");
    MarkUsesCollection(*this);
    setWindowTitle("Database Statistics");
    setProperty("helpContext", 140);
    // All three tables use the same database alias; FormCreate opens them and the destructor
    // closes them.
    const std::pair<vantrel::TVantrelTable*, const char*> tables[] = {
        {TableStatBooks_.get(), "books.DAT"}, {TableStatComics_.get(), "comic.DAT"}, {TableStatTrades_.get(), "trades.DAT"}};
    for (const auto& [table, name] : tables) {
        table->SetDatabaseName(kDatabaseName);
        table->SetTableName(name);
    }
    QueryLive_->SetDatabaseName(kDatabaseName);

    // The figures.
    auto* figures = new QGroupBox("Figures");
    auto* figureGrid = new QGridLayout(figures);
    // StatPanelTexts is called with zero counts and empty sums only for its captions. panels_
    // keeps one value label per caption in that order, so FormActivate can fill them by index.
    for (const auto& [caption, text] : StatPanelTexts(0, 0, {})) {
        const int row = static_cast<int>(panels_.size());
        figureGrid->addWidget(new QLabel(QString::fromStdString(caption)), row, 0);
        auto* value = new QLabel;
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The caption is stored on the value label so that PanelText can find the label by
        // caption.
        value->setProperty("caption", QString::fromStdString(caption));
        figureGrid->addWidget(value, row, 1);
        panels_.push_back(value);
    }

    // The chart's choices.
    auto* charts = new QGroupBox("Charts...");
    auto* chartGrid = new QGridLayout(charts);
    ComboData = Named(new QComboBox, "ComboData");
    ComboData->addItems(Texts(StatDataItems()));
    ComboGroup = Named(new QComboBox, "ComboGroup");
    ComboGroup->addItems(Texts(StatGroupItems()));
    ValLabel = Named(new QLabel("Series"), "ValLabel");
    ValCombo = Named(new QComboBox, "ValCombo");
    ValCombo->setMinimumContentsLength(16);
    ValCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CmdRun = Named(new QPushButton("&Display"), "CmdRun");
    // Stays disabled until UpdateRunEnabled finds every shown choice made.
    CmdRun->setEnabled(false);
    SliceSpin = Named(new QSpinBox, "SliceSpin");
    // The minimum of 1 means SliceChartRows is asked for at least one bar or slice.
    SliceSpin->setRange(1, 9999);
    SliceSpin->setValue(10);
    chartGrid->addWidget(new QLabel("% of"), 0, 0);
    chartGrid->addWidget(ComboData, 0, 1);
    chartGrid->addWidget(new QLabel("Group by"), 1, 0);
    chartGrid->addWidget(ComboGroup, 1, 1);
    chartGrid->addWidget(ValLabel, 2, 0);
    chartGrid->addWidget(ValCombo, 2, 1);
    chartGrid->addWidget(new QLabel("Set the number\nof bars/slices..."), 3, 0);
    chartGrid->addWidget(SliceSpin, 3, 1);
    chartGrid->addWidget(CmdRun, 4, 0, 1, 2);
    // The value chooser appears only when ComboDataChange sees Series or Publisher picked.
    ValLabel->hide();
    ValCombo->hide();

    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(figures);
    leftColumn->addWidget(charts);
    leftColumn->addStretch();
    // The left column has a fixed place left of kChartLeft; only the toolbar, chart and bottom
    // panel are placed by FormResize.
    left->setGeometry(8, 8, kChartLeft - 16, 520);

    // The chart, its toolbar and the bottom buttons, placed by FormResize.
    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignRight);
    // Both series are created off the chart and kept by the window. ShowSeries puts one of them on
    // the chart at a time, and the destructor deletes both.
    Series1 = new QPieSeries;
    Series1->setObjectName("Series1");
    Series2 = new QBarSeries;
    Series2->setObjectName("Series2");
    DBChart1 = Named(new TStatsChartView(chart_, this), "DBChart1");
    DBChart1->setRenderHint(QPainter::Antialiasing);
    ChartTools = Named(new QToolBar(this), "ChartTools");
    ChartTools->setOrientation(Qt::Vertical);
    ChartTools->setToolTip("Use this bar to control the chart! From top: normal mode, rotate, move, zoom, depth, and 3D.");
    // The action group is exclusive, so only one mode stays checked.
    auto* modes = new QActionGroup(ChartTools);
    const std::pair<const char*, TStatsChartView::TMode> tools[] = {{"Normal", TStatsChartView::TMode::Normal},
                                                                   {"Rotate", TStatsChartView::TMode::Rotate},
                                                                   {"Move", TStatsChartView::TMode::Move},
                                                                   {"Zoom", TStatsChartView::TMode::Zoom}};
    for (const auto& [caption, mode] : tools) {
        QAction* action = ChartTools->addAction(caption);
        action->setCheckable(true);
        action->setChecked(mode == TStatsChartView::TMode::Normal);
        modes->addAction(action);
        // The mode is copied by an init-capture because the loop's structured binding cannot be
        // captured directly.
        connect(action, &QAction::triggered, this, [this, m = mode] {
            DBChart1->SetMode(m);
            // A scrolled plot goes back with axes made afresh from its data.
            if (m == TStatsChartView::TMode::Normal) ShowSeries();
        });
    }
    // A flat chart has no depth and no third dimension: those two stay hidden.
    for (const char* caption : {"Depth", "3D"}) ChartTools->addAction(caption)->setVisible(false);

    PanelBottom = Named(new QWidget(this), "PanelBottom");
    auto* buttons = new QHBoxLayout(PanelBottom);
    CmdExport = Named(new QPushButton("&Export..."), "CmdExport");
    CmdClose = Named(new QPushButton("&Close"), "CmdClose");
    CmdHelp = Named(new QPushButton("&Help"), "CmdHelp");
    CmdHelp->setCheckable(true);
    for (QPushButton* button : {CmdExport, CmdClose, CmdHelp}) buttons->addWidget(button);
    // Sized to its buttons once, so FormResize can centre it by its width.
    PanelBottom->resize(PanelBottom->sizeHint());

    resize(920, 600);
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    // FormCreate runs before the connections below, so its setCurrentIndex calls reach no handler.
    FormCreate();

    connect(ComboData, &QComboBox::currentIndexChanged, this, [this] { RunHandler([this] { ComboDataChange(); }); });
    connect(ComboGroup, &QComboBox::currentIndexChanged, this, [this] { RunHandler([this] { UpdateRunEnabled(); }); });
    connect(ValCombo, &QComboBox::currentIndexChanged, this, [this] { RunHandler([this] { UpdateRunEnabled(); }); });
    connect(SliceSpin, &QSpinBox::valueChanged, this, [this] { RunHandler([this] { SliceSpinChange(); }); });
    connect(CmdRun, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdRunClick(); }); });
    connect(CmdExport, &QPushButton::clicked, this, [this] { RunHandler([this] { CmdExportClick(); }); });
    connect(CmdClose, &QPushButton::clicked, this, &QWidget::close);
    SetDialogKeys(*this, nullptr, CmdClose);
    connect(CmdHelp, &QPushButton::toggled, this, [this](bool down) { RunHandler([&] { CmdHelpClick(down); }); });
}

TFormStats::~TFormStats() {
    // A series off the chart is the window's: both go here.
    for (QAbstractSeries* series : chart_->series()) chart_->removeSeries(series);
    // Deleting both after removal frees whichever one ShowSeries left on the chart.
    delete Series1;
    delete Series2;
    QueryLive_->Close();
    for (auto* table : {TableStatBooks_.get(), TableStatComics_.get(), TableStatTrades_.get()}) table->Close();
}

void TFormStats::FormCreate() {
    // The cursor in use at opening is kept, so leaving help mode here, from Help, or on close
    // restores it.
    savedCursor_ = ui::ScreenCursor();
    ui::LeaveHelpMode(savedCursor_);
    ApplyOptions();
    // The indexes are set before the try block, so the combos show their first choices even if the
    // database fails to open.
    ComboGroup->setCurrentIndex(0);
    ComboData->setCurrentIndex(0);
    try {
        // The shared database is opened only when not yet connected; neither this method nor the
        // destructor closes it.
        if (!host_.ComicData.Connected()) host_.ComicData.Open();
        for (auto* table : {TableStatBooks_.get(), TableStatComics_.get(), TableStatTrades_.get()}) table->Open();
        ui::TBusyScope busy("Calculating...");
        const auto progress = [&busy](int percent) { busy.SetProgress(percent); };
        sums_ = QueryStatSums(*QueryLive_, progress);
        // The starting chart is the whole collection grouped by the first group entry. This
        // matches the combos set above and the defaults of titleData_ and titleGroup_.
        rows_ = QueryChartRows(*QueryLive_, ChartStatement(TStatData::TotalCollection, 0), progress);
    } catch (...) {
        // The window opens with what it has; the engine's message is shown.
        rtl::HandleException(nullptr);
    }
    // drawn_ is still false, so this draws even empty rows left by a failure.
    SliceSpinChange();
    FillQuickListCombo(*ValCombo, host_.Settings, "Series");
    // No name is preselected; the chooser stays hidden until Series or Publisher is picked.
    ValCombo->setCurrentIndex(-1);
    // FormActivate calls SliceSpinChange again, which returns early now that drawn_ is set and the
    // slices are unchanged.
    FormActivate();
}

void TFormStats::ApplyOptions() { ApplyFontOptions(*this, host_.Settings, ui::ControlClasses<QComboBox, QSpinBox>()); }

void TFormStats::FormActivate() {
    rtl::FormatSettings().CurrencyString = "$";
    // A table that failed to open counts as zero records and is not queried.
    const auto count = [](vantrel::TVantrelTable& table) { return table.Active() ? table.RecordCount() : 0; };
    const auto texts = StatPanelTexts(count(*TableStatComics_), count(*TableStatBooks_), sums_);
    // Relies on StatPanelTexts returning the same number of entries, in the same order, as at
    // construction.
    for (std::size_t i = 0; i < panels_.size(); ++i) panels_[i]->setText(QString::fromStdString(texts[i].second));
    SliceSpinChange();
}

QString TFormStats::PanelText(const QString& caption) const {
    // Linear search over the panels; an unknown caption gives an empty string.
    for (QLabel* panel : panels_)
        if (panel->property("caption").toString() == caption) return panel->text();
    return {};
}

void TFormStats::SliceSpinChange() {
    // The slices are recomputed from rows_ on every call, and the comparison below relies on the
    // equality of TChartSlices.
    TChartSlices slices = SliceChartRows(rows_, SliceSpin->value());
    // Each activation runs this too: a chart of thousands of slices is not
    // drawn again when nothing changed.
    if (drawn_ && slices == slices_) return;
    slices_ = std::move(slices);
    ShowSeries();
    drawn_ = true;
}

// Puts the rows into the series shown and takes the other one off.
void TFormStats::ShowSeries() {
    // Old axes are deleted because the bar view builds new ones each time; the pie uses none.
    for (QAbstractAxis* axis : chart_->axes()) {
        chart_->removeAxis(axis);
        delete axis;
    }
    // Both series come off the chart and only the wanted one goes back, so switching between pie
    // and bars leaves no stale series.
    for (QAbstractSeries* series : chart_->series()) chart_->removeSeries(series);
    if (showBars_) {
        // Clearing deletes the previous bar set; a new one is built below.
        Series2->clear();
        // titleData_ indexes StatDataItems, the same list ComboData was filled from, so the set
        // carries the chosen item's text.
        auto* set = new QBarSet(QString::fromStdString(StatDataItems()[static_cast<std::size_t>(titleData_)]));
        QStringList labels;
        for (const TChartRow& row : slices_.Bars) {
            *set << row.Value;
            labels << QString::fromStdString(row.Label);
        }
        Series2->append(set);
        chart_->addSeries(Series2);
        auto* categories = new QBarCategoryAxis;
        categories->append(labels);
        auto* values = new QValueAxis;
        // The value axis shows whole numbers.
        values->setLabelFormat("%.0f");
        chart_->addAxis(categories, Qt::AlignBottom);
        chart_->addAxis(values, Qt::AlignLeft);
        Series2->attachAxis(categories);
        Series2->attachAxis(values);
        // A single bar set needs no legend.
        chart_->legend()->hide();
    } else {
        // Clearing deletes the old slices.
        Series1->clear();
        // One append for all slices: the series lays itself out again after each.
        QList<QPieSlice*> pie;
        for (const TChartRow& row : slices_.Pie) pie << new QPieSlice(QString::fromStdString(row.Label), row.Value);
        // When SliceChartRows returns a remainder beyond the spin box's count, it becomes one
        // "Other" slice.
        if (slices_.Other) pie << new QPieSlice("Other", *slices_.Other);
        const bool labelled = pie.size() <= 12;  // more labels than that overlap
        for (QPieSlice* slice : pie) slice->setLabelVisible(labelled);
        // The series goes on the chart empty and gets its slices there: the
        // theme's colours then reach each slice before the chart follows its
        // changes. Added full, every slice's colour change made the chart
        // look the slice up among all others' connections, which grows with
        // the square of the slices (a third of a second for 2,000).
        chart_->addSeries(Series1);
        Series1->append(pie);
        chart_->legend()->show();
    }
    chart_->setTitle(ChartTitleLines().join("<br>"));
}

QStringList TFormStats::ChartTitleLines() const { return Texts(panelvault::ChartTitleLines(titleData_, titleGroup_)); }

void TFormStats::ComboDataChange() {
    const int item = ComboData->currentIndex();
    // Only Series and Publisher need a value chosen; any other data item hides the chooser.
    const bool chooses = item == static_cast<int>(TStatData::Series) || item == static_cast<int>(TStatData::Publisher);
    if (chooses) {
        const bool series = item == static_cast<int>(TStatData::Series);
        FillQuickListCombo(*ValCombo, host_.Settings, series ? "Series" : "Publishers");
        // Refilling clears the choice, so Display stays off until a name is picked again.
        ValCombo->setCurrentIndex(-1);
        ValLabel->setText(series ? "Series" : "Publishers");
    }
    ValLabel->setVisible(chooses);
    ValCombo->setVisible(chooses);
    UpdateRunEnabled();
}

void TFormStats::UpdateRunEnabled() {
    bool ready = ComboData->currentIndex() >= 0 && ComboGroup->currentIndex() >= 0;
    // isHidden is used instead of isVisible so the check still holds before the window is shown.
    // While the chooser is hidden, its leftover text is ignored.
    if (!ValCombo->isHidden()) ready = ready && ValCombo->currentIndex() >= 0 && !ValCombo->currentText().isEmpty();
    CmdRun->setEnabled(ready);
}

void TFormStats::CmdRunClick() {
    // The combo index is cast to TStatData, so ComboData's items must stay in the enum's order.
    const auto data = static_cast<TStatData>(ComboData->currentIndex());
    const int group = ComboGroup->currentIndex();
    const TChartStatement statement = ChartStatement(data, group, ValCombo->currentText().toStdString());
    {
        ui::TBusyScope busy("Calculating...");
        busy.SetProgress(0);
        rows_ = QueryChartRows(*QueryLive_, statement, [&busy](int percent) { busy.SetProgress(percent); });
    }
    ui::TCursorScope hourglass(ui::TCursor::HourGlass);
    // Only accumulation is drawn as bars; every other data item becomes a pie.
    showBars_ = data == TStatData::Accumulation;
    titleData_ = data;
    titleGroup_ = group;
    // Clearing drawn_ forces a redraw even when the new slices equal the old ones, so the new
    // title is shown.
    drawn_ = false;
    SliceSpinChange();
}

void TFormStats::CmdExportClick() {
    ui::TFileDialogOptions options;
    options.Title = "Export Chart";
    options.Filter = "PNG picture|*.png|JPEG picture|*.jpg;*.jpeg|Bitmap|*.bmp|Chart data as CSV|*.csv";
    options.DefaultExt = "png";
    // Cancelling the dialog gives no path, and nothing is written.
    const std::optional<std::string> path = ui::Prompts().SaveFile(options);
    if (path) SaveChart(QString::fromStdString(*path));
}

void TFormStats::SaveChart(const QString& path) {
    // The format follows the extension typed, not the filter chosen, and case is ignored, so
    // "CHART.PNG" saves as PNG.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "csv") {
        QFile file(path);
        // The CSV is built from all of rows_, not from the sliced chart, so groups merged into
        // "Other" are written out separately.
        const std::string csv = ChartRowsCsv(rows_);
        // A short write fails the same way as a failed open, and the exception carries the file's
        // error text.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()))
            throw std::runtime_error("Cannot write \"" + path.toStdString() + "\": " + file.errorString().toStdString());
        return;
    }
    // "report.jpeg" maps to JPEG; a name without an extension gives an empty suffix and throws
    // below.
    const char* format = suffix == "png" ? "PNG" : suffix == "jpg" || suffix == "jpeg" ? "JPEG" : suffix == "bmp" ? "BMP" : nullptr;
    if (format == nullptr)
        throw std::runtime_error("\"" + path.toStdString() + "\": choose a .png, .jpg, .bmp or .csv file.");
    // grab renders the view as it currently stands, including any zoom, scroll or rotation.
    if (!DBChart1->grab().save(path, format))
        throw std::runtime_error("Cannot write \"" + path.toStdString() + "\".");
}

void TFormStats::CmdHelpClick(bool down) {
    if (down)
        ui::EnterHelpMode();
    else
        ui::LeaveHelpMode(savedCursor_);
}

void TFormStats::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // FormActivate runs only when the window becomes active, not when it loses focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) RunHandler([this] { FormActivate(); });
}

void TFormStats::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TFormStats::FormResize() {
    // The toolbar sits at kChartLeft at its natural size, and the chart starts 4 px past it.
    const int toolsWidth = ChartTools->sizeHint().width();
    ChartTools->setGeometry(kChartLeft, 8, toolsWidth, ChartTools->sizeHint().height());
    const int chartLeft = kChartLeft + toolsWidth + 4;
    // With a width of 920 and a 300 px wide panel, x is 310; the panel rests on the bottom edge.
    PanelBottom->move(static_cast<int>(std::lround(width() / 2.0 - PanelBottom->width() / 2.0)),
                      height() - PanelBottom->height());
    // With a width of 920 and a 30 px toolbar, chartLeft is 306 and the chart is 606 px wide. Its
    // height leaves 8 px above it and 8 px above the panel.
    DBChart1->setGeometry(chartLeft, 8, width() - chartLeft - 8, height() - PanelBottom->height() - 8 - 8);
}

void TFormStats::closeEvent(QCloseEvent* event) {
    // Closing restores the cursor saved at creation even if Help is still pressed down.
    ui::LeaveHelpMode(savedCursor_);
    event->accept();
}

}  // namespace panelvault
