// The busy indicator through the windows' long jobs, on a collection where
// a job works for a while without its figure moving: a search whose term
// matches one issue in hundreds, and the report of a title of hundreds of
// issues, laid out after its query is done. The indicator is painted whole
// before the job's first step, and its animation moves on while the bar
// stands still. The program's clock moves a millisecond at each reading, so
// time passes as the job works, whatever the machine's load.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QComboBox>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/form_preview.h"
#include "app/form_search.h"
#include "app/main_form.h"
#include "app/options.h"
#include "app/tests/collection_fixture.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/busy_indicator.h"
#include "testing/stepped_clock.h"

namespace panelvault {
namespace {

constexpr int kIssues = 300;
constexpr const char* kLongRun = "Long Run";
constexpr int kStoryTitle = 1;  // the search's category "Story Title"

// What the busy indicator painted: which of its parts were painted when the
// job's query began to open, and each paint of its animation from then on
// with the frame shown and the bar's value.
class TBusyPaints : public QObject {
public:
    explicit TBusyPaints(vantrel::TVantrelQuery& job) : job_(job) {
        QApplication::instance()->installEventFilter(this);
        job_.BeforeOpen = [this](dataset::TDataSet&) {
            if (started_) return;
            started_ = true;
            PaintedAtStart = painted_;
            if (const ui::TBusyIndicator* shown = ui::ShownBusyIndicator())
                CaptionAtStart = shown->windowTitle().toStdString();
        };
    }
    ~TBusyPaints() override {
        job_.BeforeOpen = nullptr;
        QApplication::instance()->removeEventFilter(this);
    }
    TBusyPaints(const TBusyPaints&) = delete;
    TBusyPaints& operator=(const TBusyPaints&) = delete;

    std::set<std::string> PaintedAtStart;
    std::string CaptionAtStart;
    struct TPaint {
        int Frame;
        int Bar;
    };
    std::vector<TPaint> Paints;

    // The most frames painted while the bar stood at one value.
    std::size_t MostFramesAtOneFigure() const {
        std::map<int, std::set<int>> frames;
        for (const TPaint& paint : Paints) frames[paint.Bar].insert(paint.Frame);
        std::size_t most = 0;
        for (const auto& [bar, shown] : frames) most = std::max(most, shown.size());
        return most;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* indicator = widget != nullptr ? dynamic_cast<ui::TBusyIndicator*>(widget->window()) : nullptr;
        if (indicator == nullptr) return false;
        if (indicator != indicator_) painted_.clear();
        indicator_ = indicator;
        if (widget == indicator->Animation) {
            painted_.insert("animation");
            if (started_) Paints.push_back({indicator->Animation->Frame(), indicator->Bar->value()});
        } else if (widget == indicator->Label) {
            painted_.insert("label");
        } else if (widget == indicator->Bar) {
            painted_.insert("bar");
        }
        return false;
    }

private:
    vantrel::TVantrelQuery& job_;
    const ui::TBusyIndicator* indicator_ = nullptr;
    std::set<std::string> painted_;
    bool started_ = false;
};

class BusyJobsTest : public ComicDataTest {
public:
    void SetUp() override {
        ComicDataTest::SetUp();
        auto titles = OpenTable("books.dat", "Stats");
        for (const char* books : {kLongRun, "Miserables"}) AddRecord(*titles, {{"Books", books}, {"Volume", "1"}});
        titles->Close();
        auto issues = OpenTable("comic.dat", "BookIndex");
        for (int i = 1; i <= kIssues; ++i) {
            const std::string number = std::to_string(i);
            AddRecord(*issues, {{"Books", kLongRun}, {"IssueNoV", number}, {"IssueNo", number}, {"Type", "Issue"},
                                {"TypeL", "A"}, {"Title", "Story " + number}});
        }
        AddRecord(*issues, {{"Books", "Miserables"}, {"IssueNoV", "1"}, {"IssueNo", "1"}, {"Type", "Issue"},
                            {"TypeL", "A"}, {"Title", "Les Miserables"}});
        issues->Close();
    }
    void TearDown() override {
        if (TFormSearch* search = FormSearch()) search->close();
        if (TFormPreview* preview = FormPreview()) preview->close();
        main_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ComicDataTest::TearDown();
    }

    TFormSearch& Search() { return ShowFormSearch(TSearchHost{ini_, *database_, dir_.Path("program")}); }
    // The main window declares the collection's database itself.
    TMainForm& Main() {
        query_.reset();
        database_.reset();
        main_ = std::make_unique<TMainForm>();
        main_->ComicData().SetDirectory(dir_.Dir());
        main_->SetReportFolder(QString::fromStdString(dir_.Path("reports")));
        main_->OpenTables();
        return *main_;
    }

    settings::TSettingsStore store_;
    settings::TRegIniFile ini_{store_, kSettingsRoot};
    std::unique_ptr<TMainForm> main_;
};

TEST_F(BusyJobsTest, TheIndicatorIsPaintedBeforeTheWorkAndMovesWhileTheFigureStandsStill) {
    struct TJob {
        const char* Name;
        const char* Caption;
        // Opens the job's window and gives the query the job opens.
        std::function<vantrel::TVantrelQuery&(BusyJobsTest&)> Prepare;
        std::function<void(BusyJobsTest&)> Run;
    };
    // The search window the first job opens.
    static TFormSearch* search = nullptr;
    const TJob jobs[] = {
        {"a search that one issue in hundreds matches", "Searching...",
         [](BusyJobsTest& test) -> vantrel::TVantrelQuery& {
             search = &test.Search();
             search->ComboCat[0]->setCurrentIndex(kStoryTitle);
             search->EditSearch[0]->setText("Les");
             return search->QuerySearch();
         },
         [](BusyJobsTest&) { search->CmdSubmit->click(); }},
        {"the current title's report, laid out after its query", "Generating Report...",
         [](BusyJobsTest& test) -> vantrel::TVantrelQuery& {
             search->close();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             TMainForm& form = test.Main();
             EXPECT_TRUE(form.TableBooks().Locate("Books", rtl::Variant(std::string(kLongRun)), {}));
             return form.ReportQuery();
         },
         [](BusyJobsTest& test) {
             for (QAction* action : test.main_->MenuReports->actions())
                 if (action->text() == "&Current Title...") action->trigger();
         }},
    };
    for (const TJob& job : jobs) {
        SCOPED_TRACE(job.Name);
        vantrel::TVantrelQuery& query = job.Prepare(*this);
        const testing_support::TWorkingClock clock;
        const TBusyPaints paints(query);
        job.Run(*this);
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        EXPECT_TRUE(query.Active() || FormPreview() != nullptr) << "the job ran";
        EXPECT_EQ(paints.CaptionAtStart, job.Caption);
        EXPECT_EQ(paints.PaintedAtStart, (std::set<std::string>{"animation", "bar", "label"}))
            << "the indicator is drawn whole before the job's first step";
        EXPECT_GE(paints.MostFramesAtOneFigure(), 3u) << "the animation moves on while the bar stands still";
        EXPECT_EQ(ui::ShownBusyIndicator(), nullptr);
    }
}

}  // namespace
}  // namespace panelvault
