// The statistics window over a temporary collection: the panels, the rules
// of "&Display", the charts each data item shows, the spinner, the chart's
// title, the toolbar's modes and the exports.
#include "app/form_stats.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QPushButton>
#include <QMouseEvent>
#include <QSpinBox>
#include <QToolBar>
#include <QValueAxis>

#include "app/options.h"
#include "app/quick_lists.h"
#include "collection_fixture.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/busy_indicator.h"

namespace panelvault {
namespace {

// The fixture builds its own database over dir_. Title "A" has two issues (cover 1 and 2, worth 2
// and 4, writers Ann and Bo). kQuoted has one issue (cover 3, worth 6, writer Ann).
class StatsWindowTest : public CollectionTest {
protected:
    void SetUp() override {
        CollectionTest::SetUp();
        database_ = dataset::MakeComponent<vantrel::TVantrelDatabase>();
        database_->SetDatabaseName("ComicData");
        database_->SetDirectory(dir_.Dir());
        auto titles = OpenTable("books.dat", "Stats");
        for (const char* title : {"A", kQuoted}) AddRecord(*titles, {{"Books", title}});
        auto comics = OpenTable("comic.dat", "");
        AddRecord(*comics, {{"Books", "A"}, {"Publisher", "DC"}, {"CoverPrice", "1"}, {"Worth", "2"}, {"WrittenBy", "Ann"}});
        AddRecord(*comics, {{"Books", "A"}, {"Publisher", "DC"}, {"CoverPrice", "2"}, {"Worth", "4"}, {"WrittenBy", "Bo"}});
        AddRecord(*comics, {{"Books", kQuoted}, {"Publisher", "Kid's"}, {"CoverPrice", "3"}, {"Worth", "6"},
                            {"WrittenBy", "Ann"}});
        // The quick lists fill ValCombo when Series or Publisher is chosen, in the order added
        // here.
        for (const char* title : {"A", kQuoted}) AddQuickListEntry(ini_, "Series", title);
        for (const char* publisher : {"DC", "Kid's"}) AddQuickListEntry(ini_, "Publishers", publisher);
    }
    // The window is shown with *database_, so it is closed and destroyed before database_ is
    // reset.
    void TearDown() override {
        if (TFormStats* window = FormStats()) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        database_.reset();
        CollectionTest::TearDown();
    }

    TFormStats& Open() { return ShowFormStats(TStatsHost{ini_, *database_}); }

    // Each row becomes label=value with the value truncated to int, e.g. {"A", 2.0} gives "A=2".
    static std::vector<std::string> Rows(const std::vector<TChartRow>& rows) {
        std::vector<std::string> texts;
        for (const TChartRow& row : rows) texts.push_back(row.Label + "=" + std::to_string(static_cast<int>(row.Value)));
        return texts;
    }

    // Returns the file's first bytes as lowercase hex, for comparing against an expected prefix.
    static QString FileStart(const std::string& path, int bytes) {
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        return QString::fromLatin1(file.read(bytes).toHex());
    }

    // The apostrophes and double quotes test quoting, both in the title filter and in the CSV
    // export.
    static constexpr const char* kQuoted = "O'Brien's \"Best\"";
    dataset::TComponentPtr<vantrel::TVantrelDatabase> database_;
    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
};

// Cover totals 1+2+3 = 6 and worth 2+4+6 = 12. The averages are 6/3 = 2 and 12/3 = 4, and
// accumulation is 12/6 = 200 %. Issues per title give A=2 and kQuoted=1.
TEST_F(StatsWindowTest, OpensWithThePanelsAndTheIssuesPerTitle) {
    TFormStats& window = Open();
    EXPECT_EQ(window.windowTitle(), "Database Statistics");
    const std::pair<const char*, const char*> panels[] = {
        {"Total Records:", "3"},      {"Number of Series:", "2"}, {"Total Cover:", "$6.00"},
        {"Total Worth (Est):", "$12.00"}, {"Max Cover:", "$3.00"}, {"Max Worth:", "$6.00"},
        {"Average Cover:", "$2.00"}, {"Average Worth:", "$4.00"}, {"% Accumulation:", "200.00 %"}};
    for (const auto& [caption, text] : panels) EXPECT_EQ(window.PanelText(caption), text) << caption;
    EXPECT_EQ(Rows(window.ChartRows()), (std::vector<std::string>{"A=2", std::string(kQuoted) + "=1"}));
    EXPECT_FALSE(window.ShowsBars());
    EXPECT_EQ(window.Series1->count(), 2);
    EXPECT_EQ(window.Chart()->series(), QList<QAbstractSeries*>{window.Series1});
    EXPECT_EQ(window.ChartTitleLines(), QStringList({"Total Collection", "by Series"}));
    // Display stays disabled until a choice changes.
    EXPECT_FALSE(window.CmdRun->isEnabled());
    EXPECT_FALSE(window.ValCombo->isVisibleTo(&window));
    EXPECT_EQ(window.SliceSpin->value(), 10);
    EXPECT_TRUE(errors_.empty());

    // Activating again leaves an unchanged chart alone; "&Display" draws it anew.
    window.Series1->slices().front()->setLabel("drawn before");
    window.FormActivate();
    EXPECT_EQ(window.Series1->slices().front()->label(), "drawn before");
    window.ComboData->setCurrentText("Total Cover");
    window.ComboData->setCurrentText("Total Collection");
    window.CmdRun->click();
    EXPECT_EQ(window.Series1->slices().front()->label(), "A");
}

// Totals enable Display at once. Series and Publisher show ValCombo and wait for a value, and
// changing the grouping alone does not enable it.
TEST_F(StatsWindowTest, DisplayWaitsForTheTitleOrPublisher) {
    TFormStats& window = Open();
    window.ComboData->setCurrentIndex(1);  // "Total Cover"
    EXPECT_TRUE(window.CmdRun->isEnabled());
    EXPECT_FALSE(window.ValCombo->isVisibleTo(&window));
    window.ComboData->setCurrentText("Series");
    EXPECT_TRUE(window.ValCombo->isVisibleTo(&window));
    EXPECT_EQ(window.ValLabel->text(), "Series");
    EXPECT_EQ(window.ValCombo->count(), 2);
    EXPECT_FALSE(window.CmdRun->isEnabled()) << "no title chosen yet";
    window.ComboGroup->setCurrentText("Writer");
    EXPECT_FALSE(window.CmdRun->isEnabled());
    window.ValCombo->setCurrentText(kQuoted);
    EXPECT_TRUE(window.CmdRun->isEnabled());
    window.CmdRun->click();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    // Filtering by the quoted title finds its single issue, by Ann.
    EXPECT_EQ(Rows(window.ChartRows()), std::vector<std::string>{"Ann=1"}) << "the quoted title's own issues";
    EXPECT_EQ(window.ChartTitleLines(), QStringList({"Series", "by Writer"}));

    window.ComboData->setCurrentText("Publisher");
    // The label reads the plural "Publishers", the quick list's name.
    EXPECT_EQ(window.ValLabel->text(), "Publishers");
    EXPECT_EQ(window.ValCombo->itemText(1), "Kid's");
    EXPECT_FALSE(window.CmdRun->isEnabled());
    window.ValCombo->setCurrentText("DC");
    window.CmdRun->click();
    // DC's issues are A's two, one by Ann and one by Bo.
    EXPECT_EQ(Rows(window.ChartRows()), (std::vector<std::string>{"Ann=1", "Bo=1"}));

    window.ComboData->setCurrentText("Total Worth");
    EXPECT_FALSE(window.ValCombo->isVisibleTo(&window));
    EXPECT_TRUE(window.CmdRun->isEnabled());
}

// Each publisher's accumulation is worth over cover: DC (2+4)/(1+2) = 200 and Kid's 6/3 = 200.
TEST_F(StatsWindowTest, AccumulationShowsBarsLargestFirstAndTheSpinnerCutsThem) {
    TFormStats& window = Open();
    window.ComboData->setCurrentText("Accumulation");
    window.ComboGroup->setCurrentText("Publishers");
    window.CmdRun->click();
    EXPECT_TRUE(window.ShowsBars());
    EXPECT_EQ(window.Chart()->series(), QList<QAbstractSeries*>{window.Series2}) << "the pie is hidden";
    ASSERT_EQ(window.Series2->count(), 1);
    const QBarSet* bars = window.Series2->barSets().front();
    ASSERT_EQ(bars->count(), 2);
    EXPECT_DOUBLE_EQ(bars->at(0), 200);
    EXPECT_DOUBLE_EQ(bars->at(1), 200);
    EXPECT_EQ(window.ChartTitleLines(), QStringList({"Accumulation", "by Publishers"}));

    // The spinner applies at once without Display: a limit of 1 keeps a single bar.
    window.SliceSpin->setValue(1);
    EXPECT_EQ(window.Series2->barSets().front()->count(), 1);

    window.ComboData->setCurrentText("Total Collection");
    window.ComboGroup->setCurrentText("Writer");
    window.CmdRun->click();
    EXPECT_FALSE(window.ShowsBars());
    EXPECT_EQ(window.Chart()->series(), QList<QAbstractSeries*>{window.Series1});
    // Ann 2, Bo 1 with one bar: the pie keeps Ann and the other slice Bo.
    ASSERT_EQ(window.Series1->count(), 2);
    EXPECT_EQ(window.Series1->slices()[1]->label(), "Other");
}

// The pie goes on the chart empty and gets its slices there; each slice must
// still look as in a pie given whole to a chart: the theme's colours by its
// place, its label's colour and font, a legend entry.
TEST_F(StatsWindowTest, PieSlicesLookAsInAPieGivenWholeToAChart) {
    // The reference chart gets copies of the window's slices with the same labels, values and
    // label visibility. Brush, pen, label brush and label font are compared slice by slice, on
    // opening and again after switching back from bars.
    TFormStats& window = Open();
    const auto expectAsGivenWhole = [&window](const char* when) {
        QChart reference;
        auto* pie = new QPieSeries;
        for (const QPieSlice* slice : window.Series1->slices()) {
            QPieSlice* copy = pie->append(slice->label(), slice->value());
            copy->setLabelVisible(slice->isLabelVisible());
        }
        reference.addSeries(pie);
        ASSERT_EQ(window.Series1->count(), pie->count()) << when;
        ASSERT_GE(pie->count(), 2) << when;
        for (int i = 0; i < pie->count(); ++i) {
            const QPieSlice* shown = window.Series1->slices()[i];
            const QPieSlice* whole = pie->slices()[i];
            EXPECT_EQ(shown->brush(), whole->brush()) << when << ", slice " << i;
            EXPECT_EQ(shown->pen(), whole->pen()) << when << ", slice " << i;
            EXPECT_EQ(shown->labelBrush(), whole->labelBrush()) << when << ", slice " << i;
            EXPECT_EQ(shown->labelFont(), whole->labelFont()) << when << ", slice " << i;
        }
        // The two slices must differ in brush, so theme colours are really assigned by place.
        EXPECT_NE(window.Series1->slices()[0]->brush(), window.Series1->slices()[1]->brush()) << when;
        EXPECT_EQ(window.Chart()->legend()->markers(window.Series1).size(), pie->count()) << when;
    };
    expectAsGivenWhole("opened");
    window.ComboData->setCurrentText("Accumulation");
    window.CmdRun->click();
    window.ComboData->setCurrentText("Total Collection");
    window.ComboGroup->setCurrentText("Writer");
    window.CmdRun->click();
    expectAsGivenWhole("after the bars");
}

// The toolbar's modes through the mouse: "Rotate" turns the pie, "Move"
// scrolls the bars, a zoom narrows them; "Normal" puts back each.
TEST_F(StatsWindowTest, NormalPutsBackTheTurnTheMoveAndTheZoom) {
    TFormStats& window = Open();
    // A real size and show give the chart view a viewport that mouse events can reach.
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents();
    auto* view = window.findChild<QChartView*>("DBChart1");
    ASSERT_NE(view, nullptr);
    const auto tool = [&window](const char* caption) {
        for (QAction* action : window.ChartTools->actions())
            if (action->text() == caption) return action;
        ADD_FAILURE() << caption;
        return static_cast<QAction*>(nullptr);
    };
    // Press, a move with the left button held and release are sent straight to the viewport, so
    // each event's button state is set exactly.
    const auto drag = [view](QPoint from, QPoint to) {
        QWidget* viewport = view->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
    };

    tool("Rotate")->trigger();
    // A 60-pixel horizontal drag turns the pie 60 degrees. Normal then returns it to 0 to 360.
    drag({200, 200}, {260, 200});
    EXPECT_DOUBLE_EQ(window.Series1->pieStartAngle(), 60);
    tool("Normal")->trigger();
    EXPECT_DOUBLE_EQ(window.Series1->pieStartAngle(), 0);
    EXPECT_DOUBLE_EQ(window.Series1->pieEndAngle(), 360);

    window.ComboData->setCurrentText("Accumulation");
    window.CmdRun->click();
    ASSERT_TRUE(window.ShowsBars());
    // Reads the vertical value axis range, or (-1, -1) when there is no value axis.
    const auto range = [&window] {
        const auto* values = qobject_cast<QValueAxis*>(window.Chart()->axes(Qt::Vertical).value(0));
        return values == nullptr ? std::pair<qreal, qreal>{-1, -1} : std::pair{values->min(), values->max()};
    };
    const std::pair<qreal, qreal> shown = range();
    tool("Move")->trigger();
    drag({200, 200}, {200, 260});
    EXPECT_NE(range(), shown);
    // A zoom and a further drag both change the range; Normal must restore the original range and
    // keep both bars.
    window.Chart()->zoomIn(QRectF(window.Chart()->plotArea().center(), QSizeF(40, 40)));
    drag({200, 200}, {200, 230});
    tool("Normal")->trigger();
    EXPECT_EQ(range(), shown);
    EXPECT_EQ(window.Series2->barSets().front()->count(), 2) << "the same bars";
}

TEST_F(StatsWindowTest, ExportsThePictureOrTheData) {
    TFormStats& window = Open();
    // The extension picks the format, matched regardless of case as ".JPG" shows. Each file's
    // leading bytes are compared in hex.
    window.SaveChart(QString::fromStdString(dir_.Path("chart.png")));
    EXPECT_EQ(FileStart(dir_.Path("chart.png"), 8), "89504e470d0a1a0a");
    window.SaveChart(QString::fromStdString(dir_.Path("chart.JPG")));
    EXPECT_EQ(FileStart(dir_.Path("chart.JPG"), 3), "ffd8ff");
    window.SaveChart(QString::fromStdString(dir_.Path("chart.bmp")));
    EXPECT_EQ(FileStart(dir_.Path("chart.bmp"), 2), "424d");
    window.SaveChart(QString::fromStdString(dir_.Path("chart.csv")));
    QFile csv(QString::fromStdString(dir_.Path("chart.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The CSV has a header and CRLF line ends. The quoted title is wrapped in quotes with its
    // inner quotes doubled.
    EXPECT_EQ(csv.readAll(), "Label,Value\r\nA,2\r\n\"O'Brien's \"\"Best\"\"\",1\r\n");
    // An unknown extension or a folder that does not exist throws std::runtime_error.
    EXPECT_THROW(window.SaveChart(QString::fromStdString(dir_.Path("chart.txt"))), std::runtime_error);
    EXPECT_THROW(window.SaveChart(QString::fromStdString(dir_.Path("missing/chart.csv"))), std::runtime_error);
}

TEST_F(StatsWindowTest, AnEngineErrorIsShownAndTheWindowStaysUsable) {
    // With no tables to open, showing the window reports exactly one error.
    database_->SetDirectory(dir_.Path("nothing-here"));  // no tables to open
    TFormStats& window = Open();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_FALSE(errors_.front().empty());
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr) << "the indicator goes also on failure";
    EXPECT_TRUE(window.ChartRows().empty());
    EXPECT_EQ(window.PanelText("Total Records:"), "0");
    // With no data the record count reads "0" and accumulation reads "n/a" instead of a
    // percentage.
    EXPECT_EQ(window.PanelText("% Accumulation:"), "n/a");
    window.ComboData->setCurrentText("Total Worth");
    window.CmdRun->click();
    // Display adds one more error and leaves the chart and its title as they were.
    EXPECT_EQ(errors_.size(), 2u);
    EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    EXPECT_EQ(window.ChartTitleLines(), QStringList({"Total Collection", "by Series"})) << "the chart stays as it was";
}

}  // namespace
}  // namespace panelvault
